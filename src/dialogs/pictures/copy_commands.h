// Copying and moving the user's pictures: into another album or a disk folder (the local
// picture menu's commands), and the question whether pictures on removable, network or CD
// drives are copied to the hard disk before they join an album.
//
// Threading: UI thread only (the copies run on a worker behind a progress dialog).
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
