// The folder browse dialogs' rules without their windows: when a new folder may be made in a
// folder, and the path of a new folder from its parent and the name the user typed.
//
// Threading: any thread (they touch the file system). Ownership: nothing kept.
#pragma once

#include <string>

namespace dialogs {

// Whether the New Folder button is enabled for `folder`: a folder is chosen and the user can
// make a sub-folder in it.
bool CanMakeFolderIn(const std::string& folder);

// The path of the new folder `name` in `parent`; false for a name that is empty or would
// leave the parent ("/", ".", "..").
bool NewFolderPath(const std::string& parent, const std::string& name, std::string* path);

// Makes the folder (not its parents); false when it exists already or cannot be made.
bool MakeNewFolder(const std::string& path);

}  // namespace dialogs
