// Copying and moving pictures into a disk folder, without windows: which targets exist
// already (the overwrite question is asked once), what is copied for each answer, and which
// sources a move may delete: only those whose copy is at the target (copied now, or an
// existing target that is the same file), so a move never loses a picture it skipped or
// failed to copy. Copies are written under a temporary name and renamed when complete
// (file_copies.h); what killed copies left in the target folder is removed first.
//
// Threading: any thread but the UI thread for CopyFilesToFolder (it reads and writes files).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dialogs {

struct FolderCopyItem {
    std::string file_guid;
    std::string source;  // the picture's whole path
};

// The answers of the overwrite question (and 1: no target existed, nothing was asked).
inline constexpr int kOverwriteYes = 6;
inline constexpr int kOverwriteNo = 7;
inline constexpr int kOverwriteCancel = 2;
inline constexpr int kOverwriteNotAsked = 1;

// The target of a source in `folder` (its file name there).
std::string FolderCopyTarget(const std::string& folder, const std::string& source);
// True when some existing source's target exists already.
bool AnyFolderTargetExists(const std::vector<FolderCopyItem>& items, const std::string& folder);

struct FolderCopyResult {
    std::vector<std::string> at_target;  // GUIDs whose copy is at the target (a move may delete these)
    std::vector<std::string> skipped;    // kept by "No", or the source is missing
    std::vector<std::string> failed;     // the copy failed
};
// Copies each existing source to the folder: a free target always, an existing one only with
// kOverwriteYes (replaced through a temporary name). Nothing for kOverwriteCancel.
FolderCopyResult CopyFilesToFolder(const std::vector<FolderCopyItem>& items, const std::string& folder, int answer);

// A move: the copy, then `remove` (the picture off the disk and out of every album) for each
// picture whose copy is at the target; those `remove` refuses join `failed`.
FolderCopyResult MoveFilesToFolder(const std::vector<FolderCopyItem>& items, const std::string& folder, int answer,
                                   const std::function<bool(const std::string& file_guid)>& remove);

// The one message naming the pictures that could not be copied ("" for none).
std::string FolderCopyFailureText(const std::vector<std::string>& failed_names);

}  // namespace dialogs
