// CWorkspacePane: the main window's middle column. Above the main container: the Search,
// Share and Settings buttons, the search strip (hidden until Search is pressed) and the title
// strip; below it: FindAlike, Download and Filter, which act on the pictures selected in the
// main container and are enabled at idle time (OnIdleUpdate, from the application's idle
// processing) by the rules of model/panes/workspace_buttons.h.
//
// Threading: UI thread only. Ownership: child windows belong to the pane.
#pragma once

#include <wx/panel.h>

#include <functional>
#include <string>

class CLiveButton;
class CMainContainerPane;
class CSearchPane;
class CSegmentedTitleWnd;
class wxBoxSizer;

namespace mainwnd {
// The toolkit takes window ids below 32767 only: the main window's ids (59xxx) name windows
// in the program's tables, and the windows themselves get an id of the toolkit's choosing.
inline int ToolkitId(int id) { return id >= 0 && id < 32767 ? id : -1; }
}  // namespace mainwnd

// The ids below name the workspace's windows; the toolkit's ids of the windows are its own.
class CWorkspacePane : public wxPanel {
  public:
    enum : int {
        kMainContainerId = 59661,
        kTitleId = 59660,
        kSearchStripId = 59662,
        kSearchId = 59663,
        kShareId = 59664,
        kSettingsId = 59665,
        kFindAlikeId = 59666,
        kDownloadId = 59668,
        kFilterId = 59669,
    };

    CWorkspacePane(wxWindow* parent, wxWindowID id);

    // The main container pane.
    CMainContainerPane* GetMainContainerPane() const { return container_; }
    CSearchPane* GetSearchPane() const { return search_; }
    CSegmentedTitleWnd* GetTitleStrip() const { return title_; }
    CLiveButton* GetButton(int id) const;

    // Re-evaluates the buttons; the application's idle processing calls it. Never asks for
    // more idle time.
    bool OnIdleUpdate(long idle_count);
    void UpdateButtons();
    // Shows or hides the search strip and renames the Search button (Search / Hide).
    void ToggleSearch();
    // Thumbnail style 1 small, 2 medium, 3 large, 4 largest or 7 detail: stored, made the
    // current renderer, the view reloaded with it (nothing while the view pre-renders a
    // content album's picture).
    void SetThumbStyle(int style);
    // Shows the thumbnails of the shown collection (the home page when there is none), the
    // title strip naming the collection again.
    void ShowThumbnailView();
    void SetTitle(const std::string& title, const std::string& subtitle = std::string());
    // A picture's title over the one set last, which RestoreTitle puts back.
    void ShowPictureTitle(const std::string& title);
    void RestoreTitle();
    // Whether the album pane shows a content-package album (those pictures cannot be searched
    // for); set by whoever owns the album pane.
    void SetContentAlbumQuery(std::function<bool()> query) { content_album_query_ = std::move(query); }
    // Whether the thumbnail view is pre-rendering (a style change then waits); set by the view.
    void SetPreRenderingQuery(std::function<bool()> query) { prerendering_query_ = std::move(query); }

    // The commands of the buttons and menus.
    void OnSettingsCommand(int command);
    void FindAlike();
    void Download();
    void OnFilterCommand(int command);

  private:
    // The workspace id of a button (0 for another window).
    int ButtonIdOf(const wxObject* button) const;
    void OnButton(wxCommandEvent& e);
    void OnSize(wxSizeEvent& e);
    void OnPaint(wxPaintEvent& e);
    void PlaceShareButton();
    int TrackSettingsMenu();

    CMainContainerPane* container_ = nullptr;
    CSegmentedTitleWnd* title_ = nullptr;
    std::string title_text_;     // what SetTitle set last (the album's or the page's)
    std::string subtitle_text_;
    CSearchPane* search_ = nullptr;
    CLiveButton* buttons_[6] = {};
    wxBoxSizer* search_row_ = nullptr;
    std::function<bool()> content_album_query_;
    std::function<bool()> prerendering_query_;
};
