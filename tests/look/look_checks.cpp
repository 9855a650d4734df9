/*
 * Measures windows that are already on screen and reports text that is cut, hard to read or out of
 * reach. The window checks share one walk over the shown children and ask each control for its
 * class, size and label. The contrast checks also need a screenshot taken while the window looks
 * as it does now, because they turn a text's rectangle into screenshot pixels and count the
 * colours there. Areas that cannot be measured come back with a ratio of 0 and are left out of the
 * results.
 */
#include "look/look_checks.h"

#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <cstdlib>
#include <map>

#include "controls/dialog/tarvo_dlg.h"
#include "controls/dialog/title_strips.h"
#include "controls/lists/owner_tree.h"
#include "controls/live_button.h"
#include "controls/look.h"
#include "controls/model/contrast.h"
#include "controls/theme.h"

namespace look {
namespace {

// Mnemonics are stripped so the name reads as on screen: a wxStaticText labelled "&Add" gives
// wxStaticText "Add".
std::string Name(wxWindow* w) {
    const wxString label = wxControl::RemoveMnemonics(w->GetLabel());
    return std::string(w->GetClassInfo() ? wxString(w->GetClassInfo()->GetClassName()).utf8_string() : "window") + " \"" +
           label.utf8_string() + "\"";
}

// Visits a parent before its children and never visits `w` itself. A hidden child or a nested
// top-level window is skipped with everything below it.
void Walk(wxWindow* w, const std::function<void(wxWindow*)>& visit) {
    for (wxWindow* c : w->GetChildren()) {
        if (c->IsTopLevel() || !c->IsShown()) continue;
        visit(c);
        Walk(c, visit);
    }
}

// Where a tree draws an item's text: its label rectangle, which trees keep to themselves.
struct LabelOf : controls::COwnerTree {
    // Naming the member through the derived struct satisfies the access check, and the resulting
    // pointer still applies to a plain COwnerTree. An item without a row rectangle gives an empty
    // rectangle, which the caller skips.
    static wxRect Rect(const controls::COwnerTree* tree, controls::TreeItemId item) {
        wxRect row;
        if (!tree->GetItemRect(item, &row)) return wxRect();
        return (tree->*(&LabelOf::GetLabelRect))(item, row);
    }
};

controls::Rgb At(const wxImage& image, int x, int y) {
    return controls::Rgb{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

// The contrast of the text in `shown` (client coordinates of `w`) as the screen shows it: the
// background is the colour most pixels have; the text is the pixel that stands out most against
// it (the core of a glyph's stroke). A ratio of 0 when the area is not on the screen.
RowContrast TextContrastIn(wxWindow* w, const wxRect& shown, const wxImage& screen) {
    // Window units become device pixels here: at a scale of 2, an 80x16 label at screen position
    // 100,50 is read as 160x32 pixels at 200,100.
    const double scale = w->GetContentScaleFactor();
    const wxPoint at = w->ClientToScreen(shown.GetPosition());
    const wxRect px(int(at.x * scale), int(at.y * scale), int(shown.width * scale),
                    int(shown.height * scale));
    // Clipping to the image keeps At from reading pixels outside it when a window hangs over the
    // screen's edge.
    const wxRect in = px.Intersect(wxRect(0, 0, screen.GetWidth(), screen.GetHeight()));
    if (in.IsEmpty()) return RowContrast{};
    std::map<std::uint32_t, int> counts;
    // GetBottom and GetRight are the last pixel inside the rectangle, hence the + 1 in both loops.
    for (int y = in.y; y < in.GetBottom() + 1; ++y)
        for (int x = in.x; x < in.GetRight() + 1; ++x) {
            const controls::Rgb p = At(screen, x, y);
            ++counts[(p.r << 16) | (p.g << 8) | p.b];
        }
    std::uint32_t most = 0;
    int best = -1;
    // The map is ordered and the comparison strict, so of two equally common colours the lower
    // 0xRRGGBB value becomes the background.
    for (const auto& [colour, n] : counts)
        if (n > best) best = n, most = colour;
    const controls::Rgb bg{std::uint8_t(most >> 16), std::uint8_t(most >> 8), std::uint8_t(most)};
    // Starting at 1 keeps a measured area apart from one off the screen: a single flat colour
    // yields at least 1 and is reported, not skipped as a 0 would be.
    double ratio = 1;
    for (const auto& [colour, n] : counts) {
        const controls::Rgb p{std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), std::uint8_t(colour)};
        ratio = std::max(ratio, controls::ContrastRatio(p, bg));
    }
    RowContrast out;
    out.ratio = ratio;
    out.background = most;
    return out;
}

}  // namespace

std::vector<std::string> BeyondScreen(wxWindow* top) {
    std::vector<std::string> out;
    const int index = wxDisplay::GetFromWindow(top);
    // A window that is on no display is compared with the first display's work area.
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
    const wxRect at = top->GetScreenRect();
    if (!area.Contains(at)) {
        out.push_back(Name(top) + " at " + std::to_string(at.x) + "," + std::to_string(at.y) + " size " +
                      std::to_string(at.width) + "x" + std::to_string(at.height) + " is beyond the work area " +
                      std::to_string(area.width) + "x" + std::to_string(area.height));
    }
    // The buttons that end the dialog can be reached: they show inside the screen.
    Walk(top, [&](wxWindow* c) {
        auto* b = dynamic_cast<CLiveButton*>(c);
        if (!b || (b->GetId() != IDOK && b->GetId() != IDCANCEL && b->GetId() != IDYES && b->GetId() != IDNO)) return;
        if (!area.Contains(b->GetScreenRect())) out.push_back(Name(b) + " lies outside the screen");
    });
    return out;
}

std::vector<std::string> CutLabels(wxWindow* top) {
    std::vector<std::string> out;
    Walk(top, [&](wxWindow* c) {
        if (!c->IsShownOnScreen()) return;
        const wxString label = wxControl::RemoveMnemonics(c->GetLabel());
        if (label.empty()) return;
        const wxSize size = c->GetSize();
        wxSize need;
        if (auto* b = dynamic_cast<CLiveButton*>(c)) {
            need = b->GetPreferredSize();
        } else if (dynamic_cast<CTitleButton*>(c)) {
            // The text is measured in theme font 3, passed in explicitly, so the window's current
            // font plays no part.
            const wxFont font = GetTheme().GetFont(3);
            c->GetTextExtent(label, &need.x, &need.y, nullptr, nullptr, &font);
        } else if (dynamic_cast<wxStaticText*>(c) || dynamic_cast<wxCheckBox*>(c) || dynamic_cast<wxRadioButton*>(c)) {
            need = c->GetBestSize();
        } else {
            // Other kinds of control are not judged, since no needed size is known for them here.
            return;
        }
        // One pixel of rounding either way. A button's text is centred on its face and may rise
        // into the face's margins: only its width can cut it (an ellipsis).
        const bool button = dynamic_cast<CLiveButton*>(c) != nullptr;
        // A static text 80 wide passes when it needs 81 and is reported at 82. A button 20 high
        // that needs 30 passes, as its height is not compared.
        if (need.x > size.x + 1 || (!button && need.y > size.y + 1)) {
            out.push_back(Name(c) + " needs " + std::to_string(need.x) + "x" + std::to_string(need.y) + " but has " +
                          std::to_string(size.x) + "x" + std::to_string(size.y));
        }
    });
    return out;
}

std::vector<RowContrast> TreeRowContrasts(wxWindow* top, const wxImage& screen) {
    std::vector<RowContrast> out;
    Walk(top, [&](wxWindow* c) {
        auto* tree = dynamic_cast<controls::COwnerTree*>(c);
        if (!tree || !tree->IsShownOnScreen()) return;
        for (controls::TreeItemId item : tree->Model().VisibleRows()) {
            const wxRect label = LabelOf::Rect(tree, item);
            if (label.IsEmpty() || tree->GetItemText(item).empty()) continue;
            // A row scrolled partly out of view is measured only where it shows; pixels beyond the
            // client area would belong to something else.
            const wxRect shown = label.Intersect(wxRect(tree->GetClientSize()));
            if (shown.IsEmpty()) continue;
            RowContrast row = TextContrastIn(tree, shown, screen);
            if (row.ratio == 0) continue;
            row.tree = tree->GetName().utf8_string();
            row.text = tree->GetItemText(item);
            out.push_back(row);
        }
    });
    return out;
}

std::vector<RowContrast> TitleStripContrasts(wxWindow* top, const wxImage& screen) {
    std::vector<RowContrast> out;
    Walk(top, [&](wxWindow* c) {
        auto* strip = dynamic_cast<CSegmentedTitleWnd*>(c);
        if (!strip || !strip->IsShownOnScreen()) return;
        // The title's line at the top, the subtitle's at the foot, each in its own font.
        const wxSize size = strip->GetClientSize();
        auto height_in = [strip](int font) {
            int w = 0, h = 0;
            strip->GetTextExtent("ABC", &w, &h, nullptr, nullptr, &GetTheme().GetFont(font));
            return h;
        };
        // Capping each line at half the height keeps the bands apart: in a strip 31 high both are
        // at most 15, so the title ends by row 14 and the subtitle starts at row 16 or below.
        const int title_h = std::min(height_in(9), size.y / 2),
                  subtitle_h = std::min(height_in(10), size.y / 2);
        const std::pair<std::string, wxRect> lines[] = {
            {strip->GetTitle(), wxRect(0, 0, size.x, title_h)},
            {strip->GetSubtitle(), wxRect(0, size.y - subtitle_h, size.x, subtitle_h)}};
        for (const auto& [text, rect] : lines) {
            if (text.empty()) continue;
            RowContrast line = TextContrastIn(strip, rect, screen);
            if (line.ratio == 0) continue;
            line.tree = "title strip";
            line.text = text;
            out.push_back(line);
        }
    });
    return out;
}

bool ShootScreen(const std::string& path, wxImage* image) {
    const std::string command = "import -window root '" + path + "' 2>/dev/null";
    // A failed command returns before the load, so an older picture at the same path is not taken
    // for a new one.
    if (std::system(command.c_str()) != 0) return false;
    // LoadFile needs a registered PNG handler. The lookup avoids adding a second one on later
    // calls, and wxImage owns the handler once added.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    return image->LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
}

}  // namespace look
