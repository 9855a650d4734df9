/*
 * Keeps renditions as files in one folder with the whole key in the file name, so a lookup builds
 * a path and opens it, while a listing parses the names back. A write goes through a temporary
 * file and a rename, then adds to a running byte count that decides when the folder is listed and
 * trimmed. SetFolder comes first: without a folder, reads and writes fail and listings are empty,
 * and the folder string has no lock of its own. The free functions at the end reach the manager
 * through one global atomic pointer and report false while it is null.
 */
#include "pictures/file_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

namespace pictures {
namespace {

namespace fs = std::filesystem;

// GUID, width, height, rotation, date and extension: 63 characters. The fixed offsets in ParseName
// (32, 37, 42, 45) follow from these widths and must change with them.
constexpr std::size_t kNameLength = 32 + 5 + 5 + 3 + 14 + 4;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// The caller makes sure that `at + n` lies within the string.
bool IsDigits(const std::string& s, std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Upper-casing gives one picture one name however its identifier was spelled. Since only hex
// digits pass, no path separator can enter the name from here.
bool UpperGuid(const std::string& guid, std::string* out) {
    if (guid.size() != 32 || !std::all_of(guid.begin(), guid.end(), IsHex)) return false;
    *out = guid;
    for (char& c : *out)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return true;
}

// Characters [at, at + n) of the date text, padded with blanks on the left to n.
std::string Field(const std::string& date, std::size_t at, std::size_t n) {
    // A date that is too short leaves blanks in the name, which ParseName refuses, so such a file
    // is not listed.
    std::string part = at < date.size() ? date.substr(at, n) : std::string();
    return std::string(n - part.size(), ' ') + part;
}

std::atomic<CFileCacheMgr*> g_manager{nullptr};

}  // namespace

bool CFileCacheMgr::SetFolder(const std::string& folder) {
    // MakeFileName adds its own slash, so trailing ones go; a bare "/" is kept.
    folder_ = folder;
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    std::error_code ec;
    // The error_code overload does not throw; a folder that could not be made shows later as
    // failing writes.
    fs::create_directories(folder_, ec);
    return true;
}

bool CFileCacheMgr::MakeName(const std::string& file_guid, int width, int height, int rotation,
                             const std::string& date, std::string* name) {
    std::string guid;
    // A sixth digit would widen the field and shift everything after it.
    if (!UpperGuid(file_guid, &guid) || width < 0 || height < 0 || width > 99999 || height > 99999) return false;
    // -90 still fits three characters and stays as it is; -180 becomes (-180 + 360) % 360 = 180,
    // and 1000 becomes 280.
    if (rotation < -99 || rotation > 999) rotation = ((rotation % 360) + 360) % 360;
    char sizes[32];
    // 800 x 600 at 90 gives "0080000600090". The date offsets below step over the blank at 8 and
    // the colons at 11 and 14.
    std::snprintf(sizes, sizeof sizes, "%05d%05d%03d", width, height, rotation);
    *name = guid + sizes + Field(date, 0, 4) + Field(date, 4, 2) + Field(date, 6, 2) + Field(date, 9, 2) +
            Field(date, 12, 2) + Field(date, 15, 2) + ".JPG";
    return true;
}

bool CFileCacheMgr::ParseName(const std::string& name, Entry* entry) {
    // The length is checked first because everything below indexes at fixed positions. `entry` is
    // written only after all checks pass, and the digit checks keep std::stoi from throwing.
    if (name.size() != kNameLength || name.compare(kNameLength - 4, 4, ".JPG") != 0) return false;
    if (!std::all_of(name.begin(), name.begin() + 32, IsHex)) return false;
    if (!IsDigits(name, 32, 10) || !IsDigits(name, 45, 14)) return false;
    const std::string rotation = name.substr(42, 3);
    if (!(IsDigits(rotation, 0, 3) || (rotation[0] == '-' && IsDigits(rotation, 1, 2)))) return false;
    entry->file_guid = name.substr(0, 32);
    entry->width = std::stoi(name.substr(32, 5));
    entry->height = std::stoi(name.substr(37, 5));
    entry->rotation = std::stoi(rotation);
    const std::string d = name.substr(45, 14);
    entry->time = d.substr(0, 8) + " " + d.substr(8, 2) + ":" + d.substr(10, 2) + ":" + d.substr(12, 2);
    return true;
}

bool CFileCacheMgr::MakeFileName(const std::string& file_guid, int width, int height, int rotation,
                                 const std::string& date, std::string* path) const {
    std::string name;
    if (folder_.empty() || !MakeName(file_guid, width, height, rotation, date, &name)) return false;
    *path = folder_ + "/" + name;
    return true;
}

bool CFileCacheMgr::ReadFile(const std::string& file_guid, int width, int height, int rotation,
                             const std::string& date, std::vector<std::uint8_t>* bytes) const {
    std::string path;
    bytes->clear();
    if (!MakeFileName(file_guid, width, height, rotation, date, &path)) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    struct stat st;
    // The size is taken from the open handle, so it belongs to the file being read even if a
    // writer renames a new one into place meanwhile. The upper bound, 256 MiB, limits the
    // allocation below.
    if (!f || fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        st.st_size > (256 << 20))
        return false;
    bytes->resize(static_cast<std::size_t>(st.st_size));
    if (std::fread(bytes->data(), 1, bytes->size(), f.get()) != bytes->size()) {
        bytes->clear();
        return false;
    }
    return true;
}

bool CFileCacheMgr::WriteFile(const std::string& file_guid, int width, int height, int rotation,
                              const std::string& date, const std::uint8_t* bytes, std::size_t length) const {
    std::string path;
    if (!bytes || length == 0 || !MakeFileName(file_guid, width, height, rotation, date, &path)) return false;
    // The temporary file sits in the same folder so that the rename stays within one file system.
    // Its longer name fails ParseName, so listings pass over it.
    std::string temp = path + ".tmpXXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < length) {
        // A write may take fewer bytes than asked; the loop resumes at `done`, and an error leaves
        // `done` short, which counts as failure.
        const ssize_t n = ::write(fd, bytes + done, length - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool written = done == length && fchmod(fd, 0600) == 0;
    // The close comes first so that the descriptor is released even after a failed write. On
    // failure the temporary file goes and an earlier rendition of that name stays as it was.
    if (::close(fd) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    // Accounting follows the rename so that a listing sees the new file. Replacing a file adds its
    // full length again, which leaves the count high until the next listing.
    Account(length);
    return true;
}

void CFileCacheMgr::SetLimit(std::uint64_t max_bytes) {
    limit_.store(max_bytes);
    // Forgetting the count makes the next write list the folder and judge it against the new
    // limit.
    held_.store(-1);
}

void CFileCacheMgr::Account(std::size_t length) const {
    const std::uint64_t limit = limit_.load();
    if (limit == 0) return;
    const std::int64_t before = held_.load();
    if (before >= 0) {
        // fetch_add returns the old value, hence the second addition. With a limit of 1000 and 900
        // held, a write of 200 gives 1100 and leads to a trim down to 750.
        const std::int64_t held = held_.fetch_add(static_cast<std::int64_t>(length)) + static_cast<std::int64_t>(length);
        if (static_cast<std::uint64_t>(held) <= limit) return;
    }
    std::unique_lock<std::mutex> lock(trim_mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;  // another writer is trimming already
    // The first write only learns the folder's size (trimming when it is over); later ones
    // trim to three quarters so that the next listings are some writes away.
    const std::uint64_t keep = before < 0 ? limit : limit / 4 * 3;
    std::uint64_t left = TrimTo(keep);
    // Still over the limit here means that some files could not be deleted; a fresh listing tries
    // once more.
    if (left > limit) left = TrimTo(limit / 4 * 3);
    held_.store(static_cast<std::int64_t>(left));
}

std::uint64_t CFileCacheMgr::TrimTo(std::uint64_t keep_bytes) const {
    std::vector<Entry> entries;
    ListAll(&entries);
    std::uint64_t total = 0;
    for (const Entry& e : entries) total += e.bytes;
    if (total <= keep_bytes) return total;
    // Oldest first, with the path settling equal times so that the order is fixed.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.written_ns != b.written_ns ? a.written_ns < b.written_ns : a.path < b.path;
    });
    for (const Entry& e : entries) {
        if (total <= keep_bytes) break;
        // A file that cannot be removed still counts, so the loop moves on to the next oldest.
        if (std::remove(e.path.c_str()) == 0) total -= e.bytes;
    }
    return total;
}

void CFileCacheMgr::FindFiles(const std::string& file_guid, std::vector<Entry>* entries) const {
    entries->clear();
    std::string guid;
    if (folder_.empty() || !UpperGuid(file_guid, &guid)) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        Entry entry;
        // The prefix test spares parsing other pictures' names. Entries from here carry no size or
        // write time, as nothing is stat'ed.
        if (name.compare(0, 32, guid) != 0 || !ParseName(name, &entry)) continue;
        entry.path = it->path().string();
        entries->push_back(std::move(entry));
    }
}

void CFileCacheMgr::ListAll(std::vector<Entry>* entries) const {
    entries->clear();
    if (folder_.empty()) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        Entry entry;
        if (!ParseName(it->path().filename().string(), &entry)) continue;
        struct stat st;
        entry.path = it->path().string();
        // The file may have been deleted since the directory was read; it is left out.
        if (stat(entry.path.c_str(), &st) != 0) continue;
        entry.bytes = static_cast<std::uint64_t>(st.st_size);
        entry.written_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        std::tm local{};
        localtime_r(&st.st_mtime, &local);
        char text[32];
        std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", local.tm_year + 1900u, local.tm_mon + 1u,
                      static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                      static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
        // Replaces the date parsed from the name. Fixed-width digits, largest unit first, let
        // Purge compare the texts directly.
        entry.time = text;
        entries->push_back(std::move(entry));
    }
}

void CFileCacheMgr::Purge() const {
    std::vector<Entry> entries;
    ListAll(&entries);
    if (entries.size() <= 100) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time > b.time; });
    // With 101 entries this deletes indexes 50 to 100 and keeps the 50 newest. The running count
    // is not lowered.
    for (std::size_t i = entries.size() / 2; i < entries.size(); ++i) std::remove(entries[i].path.c_str());
}

bool CFileCacheMgr::FindFiles(const std::string& file_guid, std::vector<std::string>* paths) {
    std::vector<Entry> entries;
    FindFiles(file_guid, &entries);
    paths->clear();
    for (Entry& e : entries) paths->push_back(std::move(e.path));
    return !paths->empty();
}

CFileCacheMgr* GetFileCacheMgr() { return g_manager.load(); }
// The pointer is not owned: the manager must outlive its registration and any call still using it.
void SetFileCacheMgr(CFileCacheMgr* manager) { g_manager.store(manager); }

bool ReadCachedRendition(const std::string& file_guid, int width, int height, int rotation, const std::string& date,
                         std::vector<std::uint8_t>* bytes) {
    // Loaded once, so the null check and the call use the same pointer.
    CFileCacheMgr* m = GetFileCacheMgr();
    return m && m->ReadFile(file_guid, width, height, rotation, date, bytes);
}

bool WriteCachedRendition(const std::string& file_guid, int width, int height, int rotation,
                          const std::string& date, const std::uint8_t* bytes, std::size_t length) {
    CFileCacheMgr* m = GetFileCacheMgr();
    return m && m->WriteFile(file_guid, width, height, rotation, date, bytes, length);
}

}  // namespace pictures
