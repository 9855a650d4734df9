// The folder scan's rules without windows: album names (by folder, by month), the name as the
// album table stores it, copies-folder names, ignored folders, and what kind of drive a path
// lies on (the copy-first question is asked for removable, network and CD drives).
//
// Drives on Linux: a path lies on the file system of its longest mount point. A network file
// system counts as remote, iso9660/udf as a CD, a removable block device (sysfs) or a mount
// under /media or /run/media as removable. A mount point other than "/" stands for a drive
// root: its album is "Drive " followed by the mount point's last component.
//
// Threading: every function may be called from any thread; IMountTable implementations are
// called on whichever thread asks.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace dialogs {

// Album names are stored in a column of 40 characters.
inline constexpr std::size_t kAlbumNameColumnChars = 40;

// One line of /proc/self/mountinfo: mount point, file system type, mount source.
struct MountEntry {
    std::string mount_point;
    std::string fs_type;
    std::string source;
};

// Parses mountinfo text (octal escapes such as "\040" resolved); bad lines are skipped.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// The system's mount table and block devices, behind a seam so tests give fixture texts.
class IMountTable {
  public:
    virtual ~IMountTable() = default;
    // The text of /proc/self/mountinfo ("" when unreadable).
    virtual std::string MountInfoText() = 0;
    // True when the block device the mount source names (e.g. "/dev/sdb1") is removable.
    virtual bool IsRemovableDevice(const std::string& source) = 0;
};
// Reads /proc/self/mountinfo and /sys/class/block/<dev>/removable (a partition asks its disk).
std::shared_ptr<IMountTable> SystemMountTable();

enum class DriveKind { kFixed, kRemovable, kRemote, kCdRom };

// The mount whose point is the longest whole-component prefix of `path`; false without one.
bool FindMount(const std::vector<MountEntry>& mounts, const std::string& path, MountEntry* out);
DriveKind ClassifyMount(const MountEntry& mount, IMountTable& table);
DriveKind ClassifyPath(const std::string& path, IMountTable& table);
// Removable, remote or CD: pictures there are offered to be copied first.
bool IsCopyDrive(const std::string& path, IMountTable& table);

// The album a picture folder is named after: for a mount point other than "/", "Drive "
// and the mount point's last component; for "/" "Drive /"; otherwise the folder's last
// component. `folder` may end with "/".
std::string FolderAlbumName(const std::string& folder, const std::vector<MountEntry>& mounts);

// "2003 - 03 - March"; months 10-12 keep the blank after the number ("2003 - 12  - December").
// Month names are the C locale's, so a rescan under another language finds the album again.
std::string DateAlbumName(int year, int month);
// Year, month and day of an EXIF date ("YYYY:MM:DD hh:mm:ss"); false when missing or invalid.
bool ParseExifDate(const std::string& text, int* year, int* month, int* day);

// The name as the album table keeps it: at most 40 characters (UTF-8 sequences kept whole).
std::string StoredAlbumName(const std::string& name);

// A folder name for the copies of an album: the characters " * / : < > ? \ | and control
// characters become "_"; an empty name, "." and ".." take the date (first 8 characters of
// `timestamp`, "%Y%m%d ..."), so the copies never leave the copies root.
std::string SanitizeFolderName(const std::string& album_name, const std::string& timestamp);
// The copies folder: root + "/" + the sanitized name (root without its trailing "/").
std::string CopiesFolderPath(const std::string& root, const std::string& album_name, const std::string& timestamp);

// True when `folder` is one of the ignored folders or inside one (exact comparison on whole
// path components; both may end with "/").
bool IsIgnoredFolder(const std::string& folder, const std::vector<std::string>& ignored);

// What one scan did, as the builder tells it once the scan has ended.
struct ScanSummary {
    bool ended = false;  // a scan ran to its end (or was cancelled)
    bool cancelled = false;
    unsigned pictures = 0;  // pictures filed (new, changed or found again)
    unsigned new_albums = 0;
    std::string last_album;  // display name of the last album made
};
// One line for the builder: "Last scan: 12 pictures filed, 1 new album (Trip).", "..., 3 new
// albums (the last: Beach).", with "no new albums" or "no pictures found" as it was, and
// "(cancelled)" after a cancelled scan; "" before any scan ended.
std::string ScanSummaryText(const ScanSummary& summary);

}  // namespace dialogs
