// What the look test checks in a window on screen, apart from how the window got there:
//  - BeyondScreen: a top-level window that does not lie wholly on the display's work area;
//  - CutLabels: controls whose label, measured in the control's own font, is wider or taller
//    than the control shows it (the label is then drawn cut or with an ellipsis);
//  - RowContrast: for every visible row of the program's owner-drawn trees, and for the title
//    and subtitle of every title strip, the contrast of the text against its background, read
//    from a screenshot of the whole screen.
//
// Threading: the UI thread (the checks read windows).
#pragma once

#include <string>
#include <vector>

class wxImage;
class wxWindow;

namespace look {

// One text per fault, naming the control.
std::vector<std::string> BeyondScreen(wxWindow* top);
std::vector<std::string> CutLabels(wxWindow* top);

struct RowContrast {
    std::string tree;  // the tree's name
    std::string text;  // the row's text
    double ratio = 0;
    unsigned background = 0;  // 0xRRGGBB, the colour the text stands on
};
// `screen` is the whole screen in device pixels (a doubled display gives twice the window
// units); every row of every owner-drawn tree under `top` that shows on screen.
std::vector<RowContrast> TreeRowContrasts(wxWindow* top, const wxImage& screen);
// The same for the title and the subtitle of every title strip under `top` that shows.
std::vector<RowContrast> TitleStripContrasts(wxWindow* top, const wxImage& screen);

// The whole screen as a PNG at `path`, read back into `image`; false when it could not be
// taken.
bool ShootScreen(const std::string& path, wxImage* image);

}  // namespace look
