// The thumbnail family's globals: one renderer of each style and the single-picture renderer,
// made once the toolkit is up and freed at exit; the current style (`ThumbStyle`, section
// Application, 2 when unset) that the main thumbnail view draws with; the sort orders
// applied to it; and the loader that gives the picture library the program's bitmaps for
// the album cards.
//
// Threading: UI thread only.
#pragma once

class CRenderBase;
class CPreRender;
class CThumbCtrlBase;

// A new renderer of style 1, 2, 3, 4, 5 or 7 (the caller owns it); null for other numbers.
CRenderBase* CreateThumbRenderer(int style);
CRenderBase* CreateCurrentThumbRenderer();

// The global renderers (made on first use, freed by DestroyThumbRenderers).
CRenderBase* GetCurrentThumbRenderer();
CPreRender* GetPreRenderer();
CRenderBase* GetAlbumRenderer();
int GetCurrentThumbStyle();
// Frees the global renderers and the decoded pictures and cells they keep; at exit, while
// the toolkit is still up.
void DestroyThumbRenderers();

// Stores `style` in the setting and as the current style; unless the main view draws with
// the single-picture renderer, the global renderer of that style becomes current (6 and
// unknown numbers leave the current renderer as it is).
void SetThumbStyle(int style);
// Reads `ThumbStyle` and applies it; once per user start.
void LoadThumbStyle();

// The main thumbnail view (the viewer registers itself); null when none exists.
void SetMainThumbView(CThumbCtrlBase* view);
CThumbCtrlBase* GetMainThumbView();
bool IsPreRenderActive();

// Sorts `ctrl` by sort order `sort_by` (1-6) when both are known.
void SortThumbCtrlBy(int sort_by, CThumbCtrlBase* ctrl,
                     bool keep_place = false);
// Sorts `ctrl` by the `SortBy` setting (section Application, 1 when unset).
void SortThumbCtrlBySetting(CThumbCtrlBase* ctrl, bool keep_place = false);
// Sorts the main view by the `SortBy` setting.
void ApplySortOrder(bool keep_place = false);
// Sorts the main view by search ranking.
void SortByRanking(bool keep_place = false);

// Gives the picture library the program's resource bitmaps (found by controls::FindResource,
// decoded by pictures::DecodeAny with their transparency), so album cards get their
// background and icons. Once at start-up, after the toolkit is up.
void RegisterThumbResourceLoader();
