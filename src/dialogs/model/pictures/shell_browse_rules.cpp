#include "dialogs/model/pictures/shell_browse_rules.h"

#include <system_error>
#include <filesystem>

#include "core/paths.h"

namespace dialogs {

bool CanMakeFolderIn(const std::string& folder) { return !folder.empty() && IsFolderWritable(folder); }

bool NewFolderPath(const std::string& parent, const std::string& name, std::string* path) {
    // The typed name names one folder inside the parent, never a path of its own.
    if (parent.empty() || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    *path = parent;
    if (path->back() != '/') *path += '/';
    *path += name;
    return true;
}

bool MakeNewFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::create_directory(path, error) && !error;
}

}  // namespace dialogs
