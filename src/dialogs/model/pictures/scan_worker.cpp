/*
 * Walks a folder on a worker thread and turns each accepted picture into a file record, an album
 * link and sometimes a preview. ScanJob::Run builds a Walk on its stack and calls Tree or Files.
 * These hand pictures one at a time to File, which copies if asked, finds or makes the album,
 * writes the record and then links the two. Database work is queued to another thread, so steps
 * that need its result wait for it, and a failed wait goes through StoreFailed, which ends the
 * walk. Walk belongs to the worker alone. Only pending_, the post flag and the target are shared,
 * under mutex_, and Publish fills what Deliver and TakeProgress hand out.
 */
#include "dialogs/model/pictures/scan_worker.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <map>
#include <set>

#include "core/global_collections.h"
#include "core/guid_key.h"
#include "core/identity.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "core/log_window.h"
#include "core/paths.h"
#include "core/string_table.h"
#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_folders.h"
#include "database/db_generic_cmds.h"
#include "database/db_tables.h"
#include "database/db_thumbs.h"
#include "database/guid_cache.h"
#include "database/picture_services.h"
#include "database/record_helpers.h"
#include "dialogs/model/pictures/file_copies.h"
#include "net/crypto.h"
#include "pictures/jpeg_codec.h"
#include "pictures/picture_info.h"
#include "pictures/picture_source.h"
#include "pictures/scan_renditions.h"
#include "pictures/sized_decoder.h"
#include "platform/ascii.h"
#include "platform/ui_dispatch.h"

namespace dialogs {

namespace {

// Reads a picture's stored thumbnail on the database thread.
class CReadStoredThumbCmd : public CLiveCmd {
  public:
    // `bytes` is borrowed, not owned: it must outlive the command's execution, so the sender has
    // to wait for the command before its buffer goes out of scope.
    CReadStoredThumbCmd(std::string file_guid, std::vector<std::uint8_t>* bytes)
        : file_guid_(std::move(file_guid)), bytes_(bytes) {}
    int Execute() override { return ReadStoredThumbnail(file_guid_, bytes_) ? 1 : 0; }

  private:
    std::string file_guid_;
    std::vector<std::uint8_t>* bytes_;
};

// The lookup is queued, so the wait must come before GetKeys or the cache could still be empty. A
// failed lookup gives an empty list, and the scan then ignores no folder. An entry whose path
// cannot be resolved is left out.
std::vector<std::string> StoredIgnoredFolders() {
    std::vector<std::string> out;
    CGuidCache cache;
    if (!cache.Init() || !DBGetAllIgnored(&cache) || !DBWaitForQueue()) return out;
    std::vector<std::string> guids;
    cache.GetKeys(&guids);
    for (const std::string& guid : guids) {
        std::string path;
        if (DBGetPathnameFromGuid(guid, &path) && !path.empty()) out.push_back(path);
    }
    return out;
}

// Sizes beyond the column's range are stored as 2147483647, so a 3 GB file gets that value. File
// compares the stored size with a size clamped the same way, so such a file still counts as
// unchanged on a rescan.
std::int32_t SizeColumn(off_t size) { return size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size); }

// Overwrites description, comment, rating, rotation, content, categories and type map along with
// the rest. For a record that exists already, the caller must save those values first and put them
// back afterwards, as File does.
void FillScannedDefaults(CT_FileInfo* row) {
    row->FI_Content.SetValue("0001");
    row->FI_Categor.SetValue(LoadTarvoString(8124));
    row->FI_TypeMap.SetValue(LoadTarvoString(8125));
    row->FP_Currenc.SetValue("0000");
    row->FP_RightsF.SetValue("0000");
    row->FP_Price.value = 0;
    row->FP_CurrDec.value = 0;
    row->FI_OwnRate.value = 0;
    row->FI_Rotate.value = 0;
    row->FI_IsLocal.value = 1;
    row->FI_Descrip.SetValue("");
    row->FI_OwnComm.SetValue("");
}

// The names of a folder's entries, sorted, without those starting with ".".
std::vector<std::string> ListNames(const std::string& folder) {
    // The whole list is read and the directory closed before the caller acts on it, so a deep
    // recursion keeps no directory handles open and files created meanwhile do not disturb the
    // loop. A folder that cannot be opened looks like an empty one. The order is by byte value:
    // "B.jpg" comes before "a.jpg".
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Example: "[SQLite]disk full (13)\nmore" loses its second line, then the 8 characters of the tag,
// then " (13)", which leaves "disk full" for the message.
std::string ScanStoreFailureText(const std::string& engine_words) {
    // The engine's first line, without the driver's tag and the code after it.
    std::string why = engine_words.substr(0, engine_words.find('\n'));
    // Blanks go first because the tag is only recognised at the very start. For a text of blanks
    // alone the search gives npos, which erases everything, and the general wording below takes
    // over.
    why.erase(0, why.find_first_not_of(" \t"));
    if (why.rfind("[SQLite]", 0) == 0) why.erase(0, 8);
    if (const std::size_t code = why.rfind(" ("); code != std::string::npos && why.back() == ')') why.erase(code);
    if (why.empty()) why = "the database could not be written";
    return "The folder scan stopped because Tarvo could not store what it found (" + why +
           ").\n\nThe albums and pictures it stored before are kept. Free some disk space and scan the folder "
           "again.";
}

// The sizes are compared first, so files of different length are told apart without reading either
// one. A file that cannot be read, or that yields an empty MD5, never counts as the same.
bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0 || sa.st_size != sb.st_size) return false;
    std::string ma, mb;
    return Md5HexOfFile(a, &ma) && Md5HexOfFile(b, &mb) && !ma.empty() && ma == mb;
}

// `copied` is set only on success. A source ending in "/" has no file name and is refused.
bool CopyIntoFolder(const std::string& source, const std::string& folder, std::string* copied) {
    std::string dir = folder;
    AppendBackslash(&dir);
    const std::size_t slash = source.rfind('/');
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    if (name.empty()) return false;
    // The same picture copied before (under its name or a numbered one) is used again.
    const std::size_t dot = name.rfind('.');
    // Splits at the last dot: "a.b.jpg" gives "a.b" and ".jpg". A name without a dot, or with its
    // only dot in front, is all stem, so a number is added at its end.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = stem.size() == name.size() ? std::string() : name.substr(dot);
    // Tries "photo.jpg", "photo (2).jpg", "photo (3).jpg" and so on, and stops at the first name
    // not in use. This keeps a repeated scan from copying the same picture again, even when
    // another picture of that name came first.
    for (int n = 1;; ++n) {
        const std::string candidate = dir + (n == 1 ? name : stem + " (" + std::to_string(n) + ")" + ext);
        if (::access(candidate.c_str(), F_OK) != 0) break;
        if (IsSameFile(source, candidate)) {
            *copied = candidate;
            return true;
        }
    }
    std::string target = dir + name;
    // Reached with the plain name taken only when that file is a different picture, which must not
    // be overwritten.
    if (::access(target.c_str(), F_OK) == 0 && !MakeUniqueFileName(&target)) return false;
    // No reader (nor a scan) ever sees half a picture.
    if (!CopyThroughTemporary(source, target)) return false;
    *copied = target;
    return true;
}

ScanServices DefaultScanServices() {
    ScanServices s;
    s.read_identity = [](std::string* machine, std::string* client) {
        return ReadMachineAndLocalClientGuid(machine, client);
    };
    s.ignored_folders = StoredIgnoredFolders;
    // The global is read at each call, not when the services are made, so the scan sees the
    // collection as it is at that moment.
    s.albums = [] { return g_pAlbumCollection; };
    s.mounts = SystemMountTable();
    s.now = [] { return GetCurrentTimestamp(); };
    return s;
}

// The state of one run, on the worker.
struct ScanJob::Walk {
    ScanJob& job;
    // Both are filled once by Run before the walk begins and are written into the records and new
    // albums.
    std::string machine, client;
    std::vector<std::string> ignored;
    std::vector<MountEntry> mounts;
    // stored name (a folder's album's with its folder) -> row, found or made this run
    std::map<std::string, std::unique_ptr<CT_AlbumInfo>> albums;
    // A name entered here is not tried again: later pictures for that album are filed without an
    // album link.
    std::map<std::string, bool> failed_names;    // albums (as `albums` keys them) that could not be made this run
    std::set<std::string> cleaned_folders;        // copies folders rid of leftovers this run
    unsigned new_albums = 0, pictures = 0;
    int slot = 0;
    std::string failure;  // why the database could not store the scan's work; it then stops

    const ScanParameters& p() const { return job.params_; }

    // A storage failure stops the loops just as a cancel does, but leaves job.cancel_ alone, so
    // IsCancelled still tells the two apart.
    bool Cancelled() const { return job.cancel_ || !failure.empty(); }
    // A first scan of 3 new pictures in one new folder counts 1 album + 3 records + 3 links = 7.
    // Scanning it again unchanged adds 0.
    void Changed(int n = 1) { job.change_count_ += n; }
    // After a wait that failed: true (and the scan stops) when it failed because work of the
    // scan could not be stored; everything after it would be lost the same way.
    bool StoreFailed() {
        // The first reason is kept and logged once. Later failures are taken as consequences of
        // it.
        if (!failure.empty()) return true;
        const std::string why = DBLastWorkFailure();
        if (why.empty()) return false;
        failure = ScanStoreFailureText(why);
        LogPrintf("The folder scan stopped: the database could not store its work.\n");
        return true;
    }

    // `folder` must end with "/", since names are simply appended to it. A folder's own pictures
    // are filed before its sub-folders are entered.
    void Tree(const std::string& folder) {
        Files(folder);
        if (Cancelled()) return;
        for (const std::string& name : ListNames(folder)) {
            if (Cancelled()) return;
            const std::string sub = folder + name + "/";
            struct stat st {};
            // lstat: a link to a folder is never followed (no loops, no scanning elsewhere).
            if (::lstat((folder + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            if (IsIgnoredFolder(sub, ignored)) continue;
            Tree(sub);
        }
    }

    // Also checks the ignored list itself, because Run may pass the start folder directly, without
    // Tree having tested it.
    void Files(const std::string& folder) {
        if (IsIgnoredFolder(folder, ignored)) return;
        job.Publish([&](ScanProgress& s) { s.folder = folder; });
        const std::string folder_album = FolderAlbumName(folder, mounts);
        for (const std::string& name : ListNames(folder)) {
            if (Cancelled()) return;
            const std::string path = folder + name;
            int type = 0;
            // The cheap test of the extension comes first, so other files are neither queried nor
            // opened.
            if (!pictures::GetImageTypeFromExtension(path, &type)) continue;
            struct stat st {};
            // Unlike Tree, this follows links, so a link to a regular file is accepted and a
            // folder named like a picture is not.
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            std::string exif;
            int w = 0, h = 0, bpp = 0;
            if (!pictures::ReadPictureInfoAndExifDate(p().size_code, p().colour_code, path, &exif, &w, &h, &bpp))
                continue;
            File(path, type, st, folder_album, exif, w, h, bpp);
        }
    }

    // The album of that name, found or made; null when there is none. A folder's album is the
    // one of its name that holds the folder's pictures already (`path_guid`, the folder's): an
    // album renamed to that name since is another album.
    CT_AlbumInfo* Album(const std::string& wanted, bool by_date, const std::string& path_guid) {
        const std::string name = StoredAlbumName(wanted);
        // The key uses the shortened name, so a 50-character folder name meets the row stored with
        // 40. The folder's GUID keeps two folders called "Trip" as separate entries, while months
        // need only their name.
        const std::string key = by_date ? name : name + "|" + path_guid;
        if (auto it = albums.find(key); it != albums.end()) return it->second.get();
        if (failed_names.count(key)) return nullptr;
        auto owned = std::make_unique<CT_AlbumInfo>();
        CT_AlbumInfo& row = *owned;
        // Another folder of the same name elsewhere fills the same album.
        auto named_alike = [name, mounts = mounts](const std::string& folder) {
            return platform::EqualsNoCase(StoredAlbumName(FolderAlbumName(folder, mounts)), name);
        };
        const bool asked = by_date ? DBGetNamedAlbumInfo(name, &row)
                                   : DBGetFolderAlbumInfo(name, path_guid, &row, named_alike);
        // The row is only to be relied on after the wait. A failure here is not entered in
        // failed_names, so if the scan goes on, the next picture of this album asks again.
        if (!asked || !DBWaitForQueue()) {
            StoreFailed();
            return nullptr;
        }
        // An empty album GUID in the row after a successful query means that no such album exists,
        // and one is made below.
        if (!row.AI_AlbumGU.Value().empty()) {
            // Found again: touched, once per run, as the albums collection holds it (a new row
            // in its place, stored).
            const std::string now = job.services_.now();
            CBaseCollection* held = job.services_.albums ? job.services_.albums() : nullptr;
            const bool touched = DBChangeAlbum(
                held, row.AI_AlbumGU.Value(),
                [&now](CT_AlbumInfo& album) {
                    album.AI_AlbumLa.SetValue(now);
                    album.AI_ReadSta.SetValue("0001");
                    return true;
                },
                1, &row);
            // If the touch fails for a reason other than storage, the album that was found is
            // still used.
            if (!touched && StoreFailed()) return nullptr;
            return albums.emplace(key, std::move(owned)).first->second.get();
        }
        FillNewAlbumRow({client, machine, name, "", LoadTarvoString(8125), p().private_album, p().offline, p().adult},
                        &row);
        // Month albums and folder albums are given different view types.
        row.AI_ViewTyp.SetValue(by_date ? "0001" : "0000");
        // Shown (in the collection and the counts) only once it is stored.
        if (!DBAddAlbumInfo(&row) || !DBWaitForQueue()) {
            StoreFailed();
            failed_names[key] = true;
            return nullptr;
        }
        Changed();
        ++new_albums;
        // The collection may be null. It gets its own copy of the row, since the original stays in
        // `albums`. When AddObjectIfAbsent does not take the object, it still belongs to this
        // method and has to be deleted here.
        if (CBaseCollection* collection = job.services_.albums ? job.services_.albums() : nullptr) {
            auto* object = new CLiveAlbumObject(GuidKey::FromText(row.AI_AlbumGU.Value()));
            auto* copy = new CT_AlbumInfo;
            row.CopyTo(copy);
            object->SetData(copy);
            if (collection->AddObjectIfAbsent(object) <= 0) delete object;
        }
        const std::string shown = FormatAlbumDisplayName(&row);
        const unsigned count = new_albums;
        job.Publish([&](ScanProgress& s) {
            s.last_album = shown;
            s.new_albums = count;
        });
        return albums.emplace(key, std::move(owned)).first->second.get();
    }

    // EXIF "2003:03:14 10:00:00" gives "2003 - 03 - March". Without a valid EXIF date the
    // last-write time decides, in local time; tm_year counts from 1900 and tm_mon from 0, so 103
    // and 2 become 2003 and 3.
    std::string DateName(const std::string& exif, const struct stat& st) const {
        int y = 0, m = 0, d = 0;
        if (!ParseExifDate(exif, &y, &m, &d)) {
            std::tm local{};
            const std::time_t t = st.st_mtime;
            localtime_r(&t, &local);
            y = local.tm_year + 1900;
            m = local.tm_mon + 1;
        }
        return DateAlbumName(y, m);
    }

    void File(std::string path, int type, struct stat st, const std::string& folder_album, const std::string& exif,
              int w, int h, int bpp) {
        // Copying comes before everything else because `path` and `st` are replaced by the copy's:
        // the record, its size and date and the album link then describe the copy, not the source.
        // When no copy can be made, the picture is skipped and the scan goes on.
        if (p().copy_first) {
            if (p().copies_root.empty()) return;
            const std::string copies = CopiesFolderPath(p().copies_root, folder_album, job.services_.now());
            std::string copy;
            // Makes only the last level, so the copies root must exist already. EEXIST is the
            // normal case from the second picture of a folder on.
            if (::mkdir(copies.c_str(), 0755) != 0 && errno != EEXIST) return;
            // What a killed copy left there goes, once a run.
            if (cleaned_folders.insert(copies).second) RemoveStaleCopies(copies);
            if (!CopyIntoFolder(path, copies, &copy)) return;
            path = copy;
            if (::stat(path.c_str(), &st) != 0) return;
        }
        std::string path_guid, file_guid;
        if (!DBGetFileGuidFromPath(path, &path_guid, &file_guid) || file_guid.empty()) {
            StoreFailed();
            return;
        }
        const bool by_date = !p().by_folder;
        // The album is settled before the file record is written. If making it stops the scan, or
        // a cancel arrives meanwhile, the next line leaves with no record written for this
        // picture.
        CT_AlbumInfo* album = Album(by_date ? DateName(exif, st) : folder_album, by_date, path_guid);
        if (Cancelled()) return;
        const std::string date = FormatTimestamp(static_cast<std::int64_t>(st.st_mtime));
        const std::int32_t size = SizeColumn(st.st_size);
        CT_FileInfo row;
        if (!DBGetFileInfoAndWait(file_guid, &row)) {
            StoreFailed();
            return;
        }
        // Without an owner or a file GUID the row holds no stored record, so there are no user
        // fields to keep.
        const bool is_new = row.FI_OwnCGui.Value().empty() || row.FI_FileGUI.Value().empty();
        const bool unchanged = !is_new && row.FI_Size.value == size && row.FI_Date.Value() == date;
        if (!unchanged) {
            database::PictureServices services = database::GetPictureServices();
            // Taken out before FillScannedDefaults resets them; they are put back below for a
            // changed file only.
            const std::string description = row.FI_Descrip.Value(), comment = row.FI_OwnComm.Value();
            const std::int32_t rating = row.FI_OwnRate.value, rotation = row.FI_Rotate.value;
            const std::string content = row.FI_Content.Value(), categories = row.FI_Categor.Value(),
                              type_map = row.FI_TypeMap.Value();
            row.FI_FileGUI.SetValue(file_guid);
            row.FI_PathGUI.SetValue(path_guid);
            row.FI_OwnCGui.SetValue(client);
            row.FI_OwnMGui.SetValue(machine);
            row.FI_Name.SetValue(path.substr(path.rfind('/') + 1));
            row.FI_Size.value = size;
            row.FI_Date.SetValue(date);
            row.FI_Type.SetValue(pictures::ImageTypeToCode(type));
            row.FI_ResX.value = w;
            row.FI_ResY.value = h;
            row.FI_ColorDe.value = bpp;
            // One read of the file serves the MD5 and the renditions.
            std::vector<std::uint8_t> bytes;
            // The file is read into memory only when thumbnails are wanted. Otherwise `read` is
            // false, the MD5 is taken from the path and no renditions are made.
            const bool read = p().make_thumbs && pictures::ReadFileBytes(path, &bytes, nullptr);
            std::string md5;
            const bool hashed =
                read && services.md5_of_data && services.md5_of_data(bytes.data(), bytes.size(), &md5);
            // Falls back to hashing by path when hashing the bytes was not possible. If that fails
            // too, the record is stored with an empty MD5 and the picture is still filed.
            if (!hashed && (!services.md5_of_file || !services.md5_of_file(path, &md5))) md5.clear();
            row.FI_MD5.SetValue(md5);
            FillScannedDefaults(&row);
            if (!is_new) {
                // A changed file keeps what the user gave it.
                row.FI_Descrip.SetValue(description);
                row.FI_OwnComm.SetValue(comment);
                row.FI_OwnRate.value = rating;
                row.FI_Rotate.value = rotation;
                row.FI_Content.SetValue(content);
                row.FI_Categor.SetValue(categories);
                row.FI_TypeMap.SetValue(type_map);
                // Both hold pictures of the old content under the same GUID, so they have to go
                // before the new content is shown.
                if (services.image_cache) services.image_cache->RemoveKey(file_guid);
                DBDeleteThumbnail(file_guid);
            }
            // The command is given the address of the local row, and waiting keeps that row alive
            // until the command has run. The change is counted only after this succeeds.
            if (!database::PostAndWait(new CUpdateOrAddFileCmd(&row, nullptr, 0))) {
                StoreFailed();
                return;
            }
            Changed();
            // Renditions come after the record is stored. If they fail, the picture stays filed
            // and just has no preview.
            if (read) {
                std::vector<std::uint8_t> thumb;
                if (pictures::MakeScanRenditions(bytes.data(), bytes.size(), row, &thumb)) Preview(thumb);
            }
        } else if (p().make_thumbs) {
            // An unchanged picture is shown from the thumbnail stored for it.
            std::vector<std::uint8_t> thumb;
            if (database::PostAndWait(new CReadStoredThumbCmd(file_guid, &thumb)) && !thumb.empty()) Preview(thumb);
        }
        // Done for unchanged pictures too: scanning by month after a scan by folder writes no
        // records but adds each picture to its month's album. Asking first keeps a repeated scan
        // from adding or counting a link twice.
        if (album) {
            const std::string album_guid = album->AI_AlbumGU.Value();
            if (!DBIsFileInAlbum(album_guid, file_guid)) {
                if (StoreFailed()) return;
                // A link that was not stored is neither counted nor the picture filed.
                if (!DBAddFileToAlbum(album_guid, file_guid) || !DBWaitForQueue()) {
                    StoreFailed();
                    return;
                }
                Changed();
            }
        }
        // Counts each picture that gets this far, unchanged ones and those without an album
        // included.
        const unsigned count = ++pictures;
        job.Publish([&](ScanProgress& s) { s.pictures = count; });
        // Called after Publish has released mutex_, so the callback may call Cancel or
        // TakeProgress without blocking itself.
        if (job.services_.filed) job.services_.filed(path);
    }

    // Slots run 0 to 7 and start over, so the ninth preview takes slot 0 again and replaces one
    // still undelivered there. At most 8 bitmaps therefore wait, however slow the UI is. The slot
    // is used up even when decoding fails. Decoding happens before Publish, outside the lock.
    void Preview(const std::vector<std::uint8_t>& jpeg) {
        ScanProgress::Preview preview;
        preview.slot = slot;
        slot = (slot + 1) % 8;
        pictures::MemorySource source(jpeg.data(), jpeg.size());
        if (!pictures::DecodeJpeg(&source, 1, &preview.bitmap, nullptr)) return;
        job.Publish([&](ScanProgress& s) {
            // Only the newest picture of each slot is worth drawing.
            std::erase_if(s.previews, [&](const ScanProgress::Preview& q) { return q.slot == preview.slot; });
            s.previews.push_back(std::move(preview));
        });
    }
};

// The constructor is private so that a job is always held by a shared_ptr, which Start and Publish
// need for shared_from_this and weak_from_this.
std::shared_ptr<ScanJob> ScanJob::Create(ScanParameters params, ScanServices services) {
    return std::shared_ptr<ScanJob>(new ScanJob(std::move(params), std::move(services)));
}

// Services left empty are filled in one by one, so a caller may replace just some of them. `filed`
// has no default and is tested before each call.
ScanJob::ScanJob(ScanParameters params, ScanServices services)
    : params_(std::move(params)), services_(std::move(services)) {
    const ScanServices d = DefaultScanServices();
    if (!services_.read_identity) services_.read_identity = d.read_identity;
    if (!services_.ignored_folders) services_.ignored_folders = d.ignored_folders;
    if (!services_.albums) services_.albums = d.albums;
    if (!services_.mounts) services_.mounts = d.mounts;
    if (!services_.now) services_.now = d.now;
}

ScanJob::~ScanJob() { Join(); }

// Under the lock because Publish reads both values on the worker.
void ScanJob::SetTarget(std::shared_ptr<platform::IWindowTarget> target, unsigned msg) {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = std::move(target);
    target_msg_ = msg;
}

void ScanJob::SetListener(std::function<void(ScanProgress)> listener) { listener_ = std::move(listener); }

// Returns false while an earlier thread has not been joined, even if its scan has ended. The
// worker's own reference keeps the job alive while Run is working.
bool ScanJob::Start() {
    if (thread_.joinable()) return false;
    std::shared_ptr<ScanJob> self = shared_from_this();
    thread_ = std::thread([self] { self->Run(); });
    return true;
}

void ScanJob::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

int ScanJob::Run() {
    Walk walk{*this};
    std::string folder = params_.folder;
    AppendBackslash(&folder);
    // Without an identity or a folder nothing is walked, yet the final update below is still
    // published, so a waiting UI sees the end.
    if (services_.read_identity(&walk.machine, &walk.client) && !walk.client.empty() && !folder.empty()) {
        walk.ignored = services_.ignored_folders();
        walk.mounts = ParseMountInfo(services_.mounts->MountInfoText());
        if (params_.sub_dirs)
            walk.Tree(folder);
        else
            walk.Files(folder);
    }
    // Waits for work still in the queue, so that a late storage failure gets into the last update
    // instead of being lost.
    if (!DBWaitForQueue()) walk.StoreFailed();
    const int changes = change_count_;
    Publish([&](ScanProgress& s) {
        s.finished = true;
        s.change_count = changes;
        s.error = walk.failure;
    });
    return changes;
}

// `change` runs with mutex_ held, so it must be short and must not call Publish or TakeProgress,
// which would lock it again. While a post is outstanding the change is only merged into pending_,
// and that post will deliver it.
void ScanJob::Publish(const std::function<void(ScanProgress&)>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(pending_);
    if (post_pending_) return;
    if (target_) {
        // Posted under the lock: a Deliver that starts at once waits until the flag is set and
        // then clears it. Otherwise the flag could stay true and no further update would be
        // posted. A refused post leaves it false, so the next Publish tries again.
        post_pending_ = target_->Post(target_msg_, 0, 0);
        return;
    }
    // A weak reference, so a queued post neither keeps the job alive nor touches one that is gone.
    std::weak_ptr<ScanJob> weak = weak_from_this();
    post_pending_ = platform::PostToUiThread([weak] {
        if (std::shared_ptr<ScanJob> job = weak.lock()) job->Deliver();
    });
}

void ScanJob::Deliver() {
    ScanProgress progress;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared before the listener runs, so that progress made meanwhile causes a new post.
        post_pending_ = false;
        if (!listener_) return;  // kept for TakeProgress
        // Copied, not moved: the folder, album name and counts must stay for the next update. Only
        // the previews are cleared, so each is delivered once.
        progress = pending_;
        pending_.previews.clear();
    }
    // Outside the lock, so a slow listener does not hold up the worker and may itself call
    // TakeProgress.
    listener_(std::move(progress));
}

// Leaves post_pending_ alone: a post already under way still arrives, with the same texts and
// counts but without the previews taken here.
ScanProgress ScanJob::TakeProgress() {
    std::lock_guard<std::mutex> lock(mutex_);
    ScanProgress progress = pending_;
    pending_.previews.clear();
    return progress;
}

}  // namespace dialogs
