// Folders named by their absolute path: the small helpers of the folder tree (the first and
// the last part of a folder's path, joining, the number of parts, "/" as the top of
// everything) and reading one folder's subfolders for the tree: folders only, hidden ones
// included, in the user's collation order; a folder that cannot be read simply has none.
//
// Threading: plain functions, any thread (they read the file system).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace controls {

// The parts of an absolute path ("/a/b" -> "a", "b"); empty for "/" and for a relative path.
std::vector<std::string> FolderIdParts(const std::filesystem::path& id);
// The number of parts; 0 for "/".
std::size_t FolderIdSize(const std::filesystem::path& id);
// "/" followed by the first part ("/" for "/").
std::filesystem::path FolderIdFirst(const std::filesystem::path& id);
// The last part ("/" for "/").
std::string FolderIdLast(const std::filesystem::path& id);
// `a` with the parts of `b` after it; an empty side gives the other one.
std::filesystem::path FolderIdConcat(const std::filesystem::path& a, const std::filesystem::path& b);
// The absolute, lexically normal form of `path`; false for an empty or relative one.
bool FolderIdFromPath(const std::string& path, std::filesystem::path* id);

// The names of the subfolders of `folder`, sorted for the user (symbolic links to folders
// count). False when the folder cannot be read; `names` is then empty.
bool ListSubfolders(const std::filesystem::path& folder, std::vector<std::string>* names);
// True when `folder` has at least one subfolder it can list.
bool HasSubfolders(const std::filesystem::path& folder);
// Orders `names` by the user's collation (LC_COLLATE), bytes as a tie-break.
void SortForUser(std::vector<std::string>* names);

}  // namespace controls
