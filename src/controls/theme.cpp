/*
 * Turns the fixed tables of colours and font recipes into toolkit objects once and then serves
 * them by index. The getters do no more than pass the index through CheckThemeIndex and read an
 * array. GetTheme creates the single instance on demand, and references taken from it hold only
 * until DestroyTheme.
 */
#include "controls/theme.h"

#include <wx/settings.h>

#include <memory>

#include "core/event_sounds.h"

using controls::CheckThemeIndex;
using controls::ThemeTable;

wxColour ColorRefToWx(COLORREF c) {
    const controls::Rgb rgb = controls::ColorRefToRgb(c);
    return wxColour(rgb.r, rgb.g, rgb.b);
}

CTheme::CTheme() {
    for (int i = 0; i < controls::kThemeColorCount; ++i) {
        colors_[i] = controls::kThemePalette[i];
        // Pen and brush share the colour's index, which is why GetPen and GetBrush check against
        // the colour table.
        pens_[i] = wxPen(ColorRefToWx(colors_[i]), 1, wxPENSTYLE_SOLID);
        brushes_[i] = wxBrush(ColorRefToWx(colors_[i]), wxBRUSHSTYLE_SOLID);
    }
    const wxFont gui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    for (int i = 0; i < controls::kThemeFontCount; ++i) {
        const controls::ThemeFontRecipe& r = controls::kThemeFonts[i];
        wxFont f = gui;
        // Sizes are stored in tenths of a point, so 85 gives 8.5. Other recipes keep the system
        // font's face and size.
        if (r.arial) {
            // fontconfig maps "Arial" to Liberation Sans.
            f = wxFont(wxFontInfo(r.tenths / 10.0).FaceName("Arial").Family(wxFONTFAMILY_SWISS));
        }
        // A weight of 0 leaves the base font's own weight.
        if (r.weight) f.SetNumericWeight(r.weight);
        if (r.underline) f.SetUnderlined(true);
        fonts_[i] = f;
    }
}

COLORREF CTheme::GetColor(int index) const {
    return colors_[CheckThemeIndex(ThemeTable::kColor, index)];
}
wxColour CTheme::GetWxColor(int index) const {
    return ColorRefToWx(GetColor(index));
}
const wxPen& CTheme::GetPen(int index) const {
    return pens_[CheckThemeIndex(ThemeTable::kColor, index)];
}
const wxBrush& CTheme::GetBrush(int index) const {
    return brushes_[CheckThemeIndex(ThemeTable::kColor, index)];
}
const wxFont& CTheme::GetFont(int index) const {
    return fonts_[CheckThemeIndex(ThemeTable::kFont, index)];
}
std::string CTheme::GetSoundName(int index) const {
    return core::kEventSoundNames[CheckThemeIndex(ThemeTable::kSound, index)];
}

namespace {
std::unique_ptr<CTheme>& ThemeSlot() {
    static std::unique_ptr<CTheme> theme;
    return theme;
}
}  // namespace

CTheme& GetTheme() {
    auto& slot = ThemeSlot();
    if (!slot) slot = std::make_unique<CTheme>();
    return *slot;
}

void DestroyTheme() {
    ThemeSlot().reset();
}
