/*
 * Holds the rules of a picture scan: what kind of drive a path is on, how albums and copy folders
 * are named, which folders are ignored and how the result is worded. Drive questions flow from the
 * mount table's text through ParseMountInfo and FindMount to ClassifyMount. The table is reached
 * through IMountTable, so these rules also work on a table other than the system's. Path
 * comparisons share IsSameOrInside, which matches whole folder names.
 */
#include "dialogs/model/pictures/scan_rules.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace dialogs {

namespace {

// Turns a backslash and three octal digits into one byte: "/media/My\040Disk" becomes "/media/My
// Disk". A backslash without three such digits after it is kept as it is.
std::string UnescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                // Skips the three digits; the loop's own step passes the backslash.
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The root "/" stays, because the last character is not removed.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// "/media/usb/" gives "usb", while "/" gives an empty string, so callers that may get the root
// handle it themselves.
std::string LastComponent(const std::string& path) {
    const std::string p = WithoutTrailingSlash(path);
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// True when `prefix` is `path` or one of its parent folders.
bool IsSameOrInside(const std::string& path, const std::string& prefix) {
    const std::string p = WithoutTrailingSlash(path), q = WithoutTrailingSlash(prefix);
    // An empty prefix must match nothing; the last test below would accept it for every absolute
    // path.
    if (q.empty()) return false;
    // The root needs its own case, since the character after it in a path is not a slash.
    if (q == "/") return !p.empty() && p[0] == '/';
    // The slash test keeps "/media/usb2" from counting as inside "/media/usb".
    return p == q || (p.size() > q.size() && p.compare(0, q.size(), q) == 0 && p[q.size()] == '/');
}

// Types are compared whole; one that is not listed counts as local.
bool IsRemoteFs(const std::string& type) {
    static const char* const kRemote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph",
                                         "glusterfs", "davfs", "fuse.sshfs", "fuse.davfs2", "fuse.rclone",
                                         "ncpfs", "coda"};
    for (const char* r : kRemote)
        if (type == r) return true;
    return false;
}

// A file that cannot be opened reads as empty text, the same as an empty file. Reading to the end
// matters for files under /proc, which report a size of 0.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SystemMounts : public IMountTable {
  public:
    std::string MountInfoText() override { return ReadText("/proc/self/mountinfo"); }
    bool IsRemovableDevice(const std::string& source) override {
        if (source.rfind("/dev/", 0) != 0) return false;
        const std::string dev = LastComponent(source);
        if (dev.empty() || dev.find("..") != std::string::npos) return false;
        // A partition's own folder has no "removable"; its disk's folder (the parent) has.
        for (const std::string& file : {"/sys/class/block/" + dev + "/removable",
                                        "/sys/class/block/" + dev + "/../removable"}) {
            const std::string value = ReadText(file);
            if (!value.empty()) return value[0] == '1';
        }
        return false;
    }
};

}  // namespace

// In "40 28 8:17 / /media/usb rw shared:5 - vfat /dev/sdb1 rw" the dash is word 7, so the type is
// word 8 and the source word 9, counted from 0. Words are split before unescaping, as an unescaped
// space would break a path in two.
std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    std::vector<MountEntry> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string word;
        while (fields >> word) f.push_back(word);
        // id parent major:minor root mount-point options [optional...] - type source super
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") ++dash;
        // A line without the separator, or with nothing after it, is dropped, and the remaining
        // lines are still read.
        if (f.size() < 7 || dash + 1 >= f.size()) continue;
        MountEntry e;
        e.mount_point = UnescapeMountField(f[4]);
        e.fs_type = f[dash + 1];
        e.source = dash + 2 < f.size() ? UnescapeMountField(f[dash + 2]) : std::string();
        out.push_back(std::move(e));
    }
    return out;
}

std::shared_ptr<IMountTable> SystemMountTable() { return std::make_shared<SystemMounts>(); }

// Picks the deepest mount holding the path: with "/" and "/media/usb" mounted, "/media/usb/a"
// belongs to the second. Candidates are all parents of the path or the path itself, so the longer
// one is the deeper. `out` may be null and is left untouched when nothing matches.
bool FindMount(const std::vector<MountEntry>& mounts, const std::string& path, MountEntry* out) {
    const MountEntry* best = nullptr;
    for (const MountEntry& m : mounts) {
        if (!IsSameOrInside(path, m.mount_point)) continue;
        // A later mount over the same point hides the earlier one.
        if (!best || m.mount_point.size() >= best->mount_point.size()) best = &m;
    }
    if (!best) return false;
    if (out) *out = *best;
    return true;
}

// The order decides: a network share or a disc mounted under /media keeps its own kind, and the
// device is asked only when type and place settle nothing.
DriveKind ClassifyMount(const MountEntry& mount, IMountTable& table) {
    if (IsRemoteFs(mount.fs_type)) return DriveKind::kRemote;
    if (mount.fs_type == "iso9660" || mount.fs_type == "udf") return DriveKind::kCdRom;
    if (IsSameOrInside(mount.mount_point, "/media") || IsSameOrInside(mount.mount_point, "/run/media"))
        return DriveKind::kRemovable;
    if (table.IsRemovableDevice(mount.source)) return DriveKind::kRemovable;
    return DriveKind::kFixed;
}

// Reads the mount table anew on each call. A path under no known mount, such as a relative one,
// counts as fixed.
DriveKind ClassifyPath(const std::string& path, IMountTable& table) {
    MountEntry mount;
    if (!FindMount(ParseMountInfo(table.MountInfoText()), path, &mount)) return DriveKind::kFixed;
    return ClassifyMount(mount, table);
}

bool IsCopyDrive(const std::string& path, IMountTable& table) { return ClassifyPath(path, table) != DriveKind::kFixed; }

// A folder that is itself a mount point is named as a drive: "/media/usb/" gives "Drive usb", but
// "/media/usb/Trip" gives "Trip".
std::string FolderAlbumName(const std::string& folder, const std::vector<MountEntry>& mounts) {
    const std::string f = WithoutTrailingSlash(folder);
    if (f == "/") return "Drive /";
    for (const MountEntry& m : mounts)
        if (WithoutTrailingSlash(m.mount_point) == f) return "Drive " + LastComponent(f);
    return LastComponent(f);
}

// Year 2004 and month 3 give "2004 - 03 - March"; the zero keeps the early months in order when
// names are sorted as text. A month outside 1 to 12 leaves the year alone as the name.
std::string DateAlbumName(int year, int month) {
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    if (month < 1 || month > 12) return std::to_string(year);
    char head[32];
    if (month < 10)
        std::snprintf(head, sizeof head, "%u - 0%u", static_cast<unsigned>(year), static_cast<unsigned>(month));
    else
        std::snprintf(head, sizeof head, "%u - %u ", static_cast<unsigned>(year), static_cast<unsigned>(month));
    return std::string(head) + " - " + kMonths[month - 1];
}

// Reads digits at fixed places, so "2004:03:15 10:20:30" gives 2004, 3 and 15; the separators are
// not looked at. The outputs are written only on success.
bool ParseExifDate(const std::string& text, int* year, int* month, int* day) {
    if (text.size() < 10) return false;
    auto number = [&](std::size_t at, std::size_t len, int* out) {
        int v = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            v = v * 10 + (text[i] - '0');
        }
        *out = v;
        // Zero is refused, so a blank date of "0000:00:00" does not parse.
        return v > 0;
    };
    int y = 0, m = 0, d = 0;
    if (!number(0, 4, &y) || !number(5, 2, &m) || !number(8, 2, &d)) return false;
    if (m > 12 || d > 31) return false;
    *year = y;
    *month = m;
    *day = d;
    return true;
}

// Cuts the name to the column's length in characters, not bytes. The first byte of each UTF-8
// character tells its length, so the cut falls between characters of well-formed text.
std::string StoredAlbumName(const std::string& name) {
    std::size_t chars = 0, i = 0;
    while (i < name.size()) {
        // Tested only while text remains, so a name of exactly the limit is returned whole.
        if (chars == kAlbumNameColumnChars) return name.substr(0, i);
        std::size_t step = 1;
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0xF0) step = 4;
        else if (c >= 0xE0) step = 3;
        else if (c >= 0xC0) step = 2;
        i += step;
        ++chars;
    }
    return name;
}

// "Trip: May/June" becomes "Trip_ May_June". The cast to unsigned keeps UTF-8 bytes, which are
// negative where char is signed and would pass for control characters.
std::string SanitizeFolderName(const std::string& album_name, const std::string& timestamp) {
    std::string out = album_name;
    for (char& c : out) {
        if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos ||
            static_cast<unsigned char>(c) < 0x20)
            c = '_';
    }
    // These names would mean the root folder itself or its parent, so the start of the timestamp
    // is used instead.
    if (out.empty() || out == "." || out == "..") out = timestamp.substr(0, 8);
    return out;
}

std::string CopiesFolderPath(const std::string& root, const std::string& album_name, const std::string& timestamp) {
    std::string folder = root;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // For the root "/" no second slash is added.
    if (folder != "/") folder += '/';
    return folder + SanitizeFolderName(album_name, timestamp);
}

// A folder below an ignored one is ignored too; an empty entry in the list matches nothing.
bool IsIgnoredFolder(const std::string& folder, const std::vector<std::string>& ignored) {
    for (const std::string& i : ignored)
        if (IsSameOrInside(folder, i)) return true;
    return false;
}

// Twelve pictures and one new album "May" give "Last scan: 12 pictures filed, 1 new album (May).";
// with three albums the end reads "3 new albums (the last: May).". A scan that has not ended gives
// an empty text.
std::string ScanSummaryText(const ScanSummary& summary) {
    if (!summary.ended) return {};
    auto count = [](unsigned n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string text = "Last scan";
    if (summary.cancelled) text += " (cancelled)";
    text += ": ";
    if (summary.pictures == 0) {
        text += "no pictures found";
    } else {
        text += count(summary.pictures, "picture", "pictures") + " filed";
    }
    if (summary.new_albums == 0) {
        text += ", no new albums.";
    } else {
        text += ", " + count(summary.new_albums, "new album", "new albums");
        if (!summary.last_album.empty())
            text += (summary.new_albums == 1 ? " (" : " (the last: ") + summary.last_album + ")";
        text += ".";
    }
    return text;
}

}  // namespace dialogs
