/*
 * Splits, joins and normalises absolute folder paths and reads a folder's direct subfolders.
 * FolderIdParts does the splitting for the size, first and last helpers, so they all treat "/" and
 * a relative path alike, as having no parts. ListSubfolders gathers names and hands them to
 * SortForUser, while HasSubfolders stops at the first directory it meets.
 */
#include "controls/model/lists/folder_ids.h"

#include <algorithm>
#include <cstring>
#include <locale>
#include <system_error>

namespace fs = std::filesystem;

namespace controls {

std::vector<std::string> FolderIdParts(const fs::path& id) {
    std::vector<std::string> parts;
    if (!id.is_absolute()) return parts;
    for (const fs::path& p : id.lexically_normal().relative_path()) {
        // A trailing slash survives normalising and yields an empty last element, which would
        // otherwise count as a part: "/a/b/" has two parts, not three.
        if (!p.empty() && p != ".") parts.push_back(p.string());
    }
    return parts;
}

std::size_t FolderIdSize(const fs::path& id) { return FolderIdParts(id).size(); }

fs::path FolderIdFirst(const fs::path& id) {
    const auto parts = FolderIdParts(id);
    return parts.empty() ? fs::path("/") : fs::path("/") / parts.front();
}

std::string FolderIdLast(const fs::path& id) {
    const auto parts = FolderIdParts(id);
    return parts.empty() ? std::string("/") : parts.back();
}

fs::path FolderIdConcat(const fs::path& a, const fs::path& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    fs::path out = a;
    // Appending an absolute path with /= would replace `out`, so the root of `b` is dropped first:
    // "/a" and "/b" give "/a/b".
    for (const fs::path& p : b.relative_path()) out /= p;
    return out.lexically_normal();
}

bool FolderIdFromPath(const std::string& path, fs::path* id) {
    if (path.empty() || path.front() != '/') return false;
    fs::path p = fs::path(path).lexically_normal();
    std::string s = p.string();
    // Makes "/a/b/" and "/a/b" the same id; the size test spares "/" itself.
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    *id = s;
    return true;
}

void SortForUser(std::vector<std::string>* names) {
    std::locale loc;
    // std::locale("") throws when the environment names a locale the system does not have; the
    // classic order then stands in.
    try {
        loc = std::locale("");
    } catch (const std::exception&) {
        loc = std::locale::classic();
    }
    const auto& coll = std::use_facet<std::collate<char>>(loc);
    std::stable_sort(names->begin(), names->end(), [&](const std::string& a, const std::string& b) {
        const int c = coll.compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
        return c != 0 ? c < 0 : a < b;
    });
}

bool ListSubfolders(const fs::path& folder, std::vector<std::string>* names) {
    names->clear();
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // Kept apart from `ec`, so an entry whose type cannot be read is passed over without
        // ending the listing.
        std::error_code type_ec;
        if (it->is_directory(type_ec)) names->push_back(it->path().filename().string());
    }
    SortForUser(names);
    return true;
}

bool HasSubfolders(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        std::error_code type_ec;
        if (it->is_directory(type_ec)) return true;
    }
    return false;
}

}  // namespace controls
