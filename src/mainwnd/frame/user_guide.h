// The user guide shipped beside the program ("UserGuide.html": the README's part for the
// people who use Tarvo, made into a page when the program is built), opened in the browser by
// Help Topics of the main window and of the chat windows.
//
// Threading: UI thread (an error box names the file when it cannot be opened).
#pragma once

#include <string>

namespace mainwnd {

inline constexpr char kUserGuideFile[] = "UserGuide.html";

// Where the guide is: beside the program.
std::string UserGuidePath();
// Opens it; false, after the error box, when it is missing or no browser could be started.
bool OpenUserGuide();

}  // namespace mainwnd
