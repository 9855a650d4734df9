/*
 * Copies or moves a list of pictures into one disk folder. CopyFilesToFolder sorts each item into
 * at_target, skipped or failed, and MoveFilesToFolder runs that copy first, then hands only the
 * at_target GUIDs to its callback. Being listed in at_target is therefore permission to delete the
 * source.
 */
#include "dialogs/model/pictures/copy_rules.h"

#include <sys/stat.h>
#include <unistd.h>

#include "dialogs/model/pictures/file_copies.h"
#include "dialogs/model/pictures/scan_worker.h"

namespace dialogs {

namespace {

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

std::string FolderCopyTarget(const std::string& folder, const std::string& source) {
    std::string target = folder;
    if (target.empty() || target.back() != '/') target += '/';
    // "/home/a/b.jpg" into "/mnt/x" gives "/mnt/x/b.jpg"; a source without a slash is used whole.
    const std::size_t slash = source.rfind('/');
    return target + (slash == std::string::npos ? source : source.substr(slash + 1));
}

// A missing source does not count: the copy skips it, so it would replace nothing.
bool AnyFolderTargetExists(const std::vector<FolderCopyItem>& items, const std::string& folder) {
    for (const FolderCopyItem& item : items)
        if (Exists(item.source) && Exists(FolderCopyTarget(folder, item.source))) return true;
    return false;
}

FolderCopyResult CopyFilesToFolder(const std::vector<FolderCopyItem>& items, const std::string& folder, int answer) {
    FolderCopyResult result;
    if (answer == kOverwriteCancel) return result;
    RemoveStaleCopies(folder);
    for (const FolderCopyItem& item : items) {
        const std::string target = FolderCopyTarget(folder, item.source);
        if (!Exists(item.source)) {
            result.skipped.push_back(item.file_guid);
            continue;
        }
        struct stat a {}, b {};
        // Device and inode together identify one file, even under two paths. This must come before
        // the copy: listed in at_target, the picture would lose its only file in a move.
        if (::stat(item.source.c_str(), &a) == 0 && ::stat(target.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
            a.st_ino == b.st_ino) {
            result.skipped.push_back(item.file_guid);  // the folder is the picture's own: nothing to do
            continue;
        }
        // kOverwriteNotAsked counts as "No" here, so a target made since the check, perhaps by an
        // earlier item with the same file name, is not replaced.
        if (Exists(target) && answer != kOverwriteYes) {
            // Left in place; the picture is at the target only when it is the same file.
            (IsSameFile(item.source, target) ? result.at_target : result.skipped).push_back(item.file_guid);
            continue;
        }
        (CopyThroughTemporary(item.source, target) ? result.at_target : result.failed).push_back(item.file_guid);
    }
    return result;
}

FolderCopyResult MoveFilesToFolder(const std::vector<FolderCopyItem>& items, const std::string& folder, int answer,
                                   const std::function<bool(const std::string& file_guid)>& remove) {
    FolderCopyResult result = CopyFilesToFolder(items, folder, answer);
    std::vector<std::string> moved;
    // A refused picture joins the failed ones although its copy stays in the folder.
    for (const std::string& guid : result.at_target) (remove(guid) ? moved : result.failed).push_back(guid);
    result.at_target = std::move(moved);
    return result;
}

std::string FolderCopyFailureText(const std::vector<std::string>& failed_names) {
    if (failed_names.empty()) return "";
    std::string text = "Tarvo could not copy these pictures, so they were left where they are:";
    for (const std::string& name : failed_names) text += "\n" + name;
    return text;
}

}  // namespace dialogs
