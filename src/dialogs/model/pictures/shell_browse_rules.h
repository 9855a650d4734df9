// The folder browse dialogs' rules without their windows: the roots of the folder tree (the
// home folder, the mounted drives, "/"), when a new folder may be made in a folder, and the
// path of a new folder from its parent and the name the user typed.
//
// Threading: any thread (they touch the file system). Ownership: nothing kept.
#pragma once

#include <string>
#include <vector>

namespace dialogs {

// Whether the New Folder button is enabled for `folder`: a folder is chosen and the user can
// make a sub-folder in it.
bool CanMakeFolderIn(const std::string& folder);

// The path of the new folder `name` in `parent`; false for a name that is empty or would
// leave the parent ("/", ".", "..").
bool NewFolderPath(const std::string& parent, const std::string& name, std::string* path);

// Makes the folder (not its parents); false when it exists already or cannot be made.
bool MakeNewFolder(const std::string& path);

// A root of the folder tree and what it shows.
struct FolderRoot {
    std::string path;
    std::string label;
};

// A drive's name: "Drive " and the last component of its mount point ("/" stays "/").
std::string DriveName(const std::string& mount_point);

// The roots of the folder tree: the home folder (`home`, when given), every drive the user
// mounted (a mount point under /media, /run/media or /mnt in the text of
// /proc/self/mountinfo, named by DriveName) and "/".
std::vector<FolderRoot> BrowseRoots(const std::string& mountinfo, const std::string& home);

// The text of /proc/self/mountinfo ("" when it cannot be read).
std::string ReadMountInfo();

}  // namespace dialogs
