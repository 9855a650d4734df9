// Copying and moving the user's pictures: into another album or a disk folder (the local
// picture menu's commands), and the question whether pictures on removable, network or CD
// drives are copied to the hard disk before they join an album.
//
// The files copied into a disk folder are copied on the copy dialog's worker (CCopyDlg,
// "Copying file i of n" with Cancel); what could not be copied is named in one error box.
//
// Threading: UI thread only.
#pragma once

#include <string>
#include <vector>

class wxWindow;

namespace dialogs {

// 6 copy, 7 do not copy, 2 cancel: asked while ConfirmImageCopy is 1 (the answer may be
// remembered in DoImageCopy), else DoImageCopy decides.
int DecideImageCopy(wxWindow* parent);

// Copies (or moves) the pictures to an album or a disk folder; true when it was done.
bool CopyOrMovePictures(wxWindow* parent, const std::vector<std::string>& file_guids, bool move, bool to_folder);

}  // namespace dialogs
