#include "dialogs/model/pictures/chooser_model.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/guid_key.h"
#include "core/identity.h"
#include "core/live_cmd.h"
#include "core/time_format.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_generic_cmds.h"
#include "database/folder_row_stamps.h"
#include "database/live_db.h"
#include "database/picture_services.h"
#include "database/sql_statement.h"
#include "pictures/picture_info.h"
#include "platform/ui_dispatch.h"
#include "services/album_records.h"
#include "services/server/server_config.h"

namespace dialogs {

namespace {

// Adds new files (their LocalFile and FileInfo rows) in one transaction on the database thread,
// as the writes of `writer` (the read's own, which leave what it keeps standing).
class CAddFilesBatchCmd : public CLiveCmd {
  public:
    CAddFilesBatchCmd(const std::vector<const CT_FileInfo*>& rows, std::uint64_t writer)
        : rows_(rows), writer_(writer) {}
    int Execute() override {
        database::FolderRowWriter writer(writer_);
        const bool transaction = g_LiveDB.ExecSQL("BEGIN");
        int added = 0;
        for (const CT_FileInfo* row : rows_) {
            CT_LocalFiles local;
            local.LF_PathGUI.SetValue(row->FI_PathGUI.Value());
            local.LF_Filenam.SetValue(row->FI_Name.Value());
            local.LF_FileGUI.SetValue(row->FI_FileGUI.Value());
            if (g_LiveDB.InsertRow(&local) && g_LiveDB.InsertRow(row)) ++added;
        }
        if (transaction) g_LiveDB.ExecSQL("COMMIT");
        return added == static_cast<int>(rows_.size()) ? 1 : 0;
    }

  private:
    std::vector<const CT_FileInfo*> rows_;
    std::uint64_t writer_;
};

using RowsByName = std::unordered_map<std::string, std::unique_ptr<CT_FileInfo>>;

// Reads every stored row of a folder in one statement, keyed by file name; the rows are
// handed over whole, so an unchanged file's row becomes its record without a copy.
class CFetchFolderRowsCmd : public CDBReadCmd {
  public:
    CFetchFolderRowsCmd(std::string path_guid, RowsByName* rows) : path_guid_(std::move(path_guid)), rows_(rows) {}
    int Execute() override {
        std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
        CT_FileInfo scratch;
        if (!statement || !statement->SelectWhere(&scratch, &scratch.FI_PathGUI, path_guid_)) return 0;
        for (;;) {
            auto row = std::make_unique<CT_FileInfo>();
            bool end = false;
            if (!statement->FetchRow(row.get(), &end)) return 0;
            if (end) return 1;
            std::string name = row->FI_Name.Value();
            (*rows_)[std::move(name)] = std::move(row);
        }
    }

  private:
    std::string path_guid_;
    RowsByName* rows_;
};

std::int32_t SizeColumn(off_t size) { return size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size); }

using Listing = std::vector<std::pair<std::string, struct stat>>;

std::int64_t Nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// Records packed one after another, column by column in the row's order: an integer column as
// its four bytes, a text column as its length plus one (7 bits a byte) and its bytes, or as a
// 0 when it holds what the record before held (a folder's rows share their folder, owner and
// most codes).
class PackedRecords {
  public:
    // False when a column holds neither a text nor an integer: such records are not kept.
    bool Add(const CT_FileInfo& row) {
        const std::size_t mark = bytes_.size();
        last_.resize(static_cast<std::size_t>(row.GetColumnCount()));
        for (int i = 0; i < row.GetColumnCount(); ++i) {
            const CDBField* column = row.GetColumn(i);
            if (const std::int32_t* number = column->IntSlot()) {
                bytes_.append(reinterpret_cast<const char*>(number), sizeof *number);
            } else if (const std::string* text = column->TextSlot()) {
                std::string& last = last_[static_cast<std::size_t>(i)];
                if (count_ > 0 && *text == last) {
                    bytes_.push_back(0);
                    continue;
                }
                for (std::size_t n = text->size() + 1; ; n >>= 7) {
                    bytes_.push_back(static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0)));
                    if (n < 0x80) break;
                }
                bytes_ += *text;
                last = *text;
            } else {
                bytes_.resize(mark);
                return false;
            }
        }
        ++count_;
        return true;
    }
    void Done() {
        last_.clear();
        last_.shrink_to_fit();
        bytes_.shrink_to_fit();
    }
    std::size_t size() const { return count_; }

    // Unpacks the records in order, a batch at a time.
    class Reader {
      public:
        explicit Reader(const PackedRecords& packed) : packed_(packed) {}
        bool AtEnd() const { return read_ == packed_.count_; }
        std::unique_ptr<CT_FileInfo> Next() {
            auto row = std::make_unique<CT_FileInfo>();
            const std::string& bytes = packed_.bytes_;
            last_.resize(static_cast<std::size_t>(row->GetColumnCount()));
            for (int i = 0; i < row->GetColumnCount(); ++i) {
                CDBField* column = row->GetColumn(i);
                if (std::int32_t* number = column->IntSlot()) {
                    std::memcpy(number, bytes.data() + at_, sizeof *number);
                    at_ += sizeof *number;
                } else if (std::string* text = column->TextSlot()) {
                    std::size_t n = 0;
                    for (int shift = 0;; shift += 7) {
                        const unsigned char b = static_cast<unsigned char>(bytes[at_++]);
                        n |= static_cast<std::size_t>(b & 0x7F) << shift;
                        if (!(b & 0x80)) break;
                    }
                    std::string& last = last_[static_cast<std::size_t>(i)];
                    if (n > 0) {
                        last.assign(bytes, at_, n - 1);
                        at_ += n - 1;
                    }
                    *text = last;
                }
            }
            ++read_;
            return row;
        }

      private:
        const PackedRecords& packed_;
        std::size_t at_ = 0;
        std::size_t read_ = 0;
        std::vector<std::string> last_;
    };

  private:
    std::string bytes_;
    std::size_t count_ = 0;
    std::vector<std::string> last_;  // while adding
};

// What a kept folder's records were checked against: the folder itself and each file listed.
struct KeptFile {
    ino_t inode;
    off_t size;
    std::int64_t modified_ns;
    std::int64_t changed_ns;
};

KeptFile KeptFileOf(const struct stat& st) {
    return {st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

bool operator==(const KeptFile& a, const KeptFile& b) {
    return a.inode == b.inode && a.size == b.size && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

// The records of a folder read lately, as they stand in the database, with what they were
// checked against: the folder's and its files' identities and times, and the folder's row
// stamp once they were read or written. A later read of the same folder hands them over
// instead of reading every row again while nothing of that changed.
struct KeptFolder {
    std::string database;
    std::string folder;
    std::string folder_guid;
    dev_t device = 0;
    KeptFile itself{};
    std::string names;  // every file's name, each ended by a '\0', in name order
    std::vector<KeptFile> files;
    std::uint64_t stamp = 0;
    std::uint64_t writer = 0;  // the tag the read that kept them wrote under
    PackedRecords records;

    bool Lists(const struct stat& folder_st, const Listing& listing) const {
        if (device != folder_st.st_dev || !(itself == KeptFileOf(folder_st)) || files.size() != listing.size())
            return false;
        std::size_t at = 0;
        for (std::size_t i = 0; i < listing.size(); ++i) {
            const std::string& name = listing[i].first;
            if (names.compare(at, name.size(), name) != 0 || names[at + name.size()] != '\0' ||
                !(files[i] == KeptFileOf(listing[i].second)))
                return false;
            at += name.size() + 1;
        }
        return true;
    }
};

// The folders kept, the one used last first; they hold at most kKeptRecords records together.
constexpr std::size_t kKeptFolders = 4;
constexpr std::size_t kKeptRecords = 40000;
std::mutex g_kept_mutex;
std::vector<std::shared_ptr<const KeptFolder>> g_kept;  // guarded by g_kept_mutex; never changed once kept
std::atomic<std::uint64_t> g_kept_uses{0};

// Kept in place of any earlier records of the folder; the folders used longest ago go first.
void Keep(std::shared_ptr<const KeptFolder> folder) {
    std::vector<std::shared_ptr<const KeptFolder>> gone;  // freed outside the lock
    if (folder->records.size() > kKeptRecords) return;
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    for (auto it = g_kept.begin(); it != g_kept.end();) {
        if ((*it)->database == folder->database && (*it)->folder == folder->folder) {
            gone.push_back(std::move(*it));
            it = g_kept.erase(it);
        } else {
            ++it;
        }
    }
    g_kept.insert(g_kept.begin(), std::move(folder));
    std::size_t records = 0;
    for (const auto& kept : g_kept) records += kept->records.size();
    while (g_kept.size() > kKeptFolders || records > kKeptRecords) {
        records -= g_kept.back()->records.size();
        gone.push_back(std::move(g_kept.back()));
        g_kept.pop_back();
    }
}

// The kept records of `folder`, made the ones used last; null when there are none.
std::shared_ptr<const KeptFolder> FindKept(const std::string& database, const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
        if ((*it)->database != database || (*it)->folder != folder) continue;
        std::rotate(g_kept.begin(), it, it + 1);
        return g_kept.front();
    }
    return nullptr;
}

void LetGo(const std::shared_ptr<const KeptFolder>& kept) {
    std::shared_ptr<const KeptFolder> gone;  // freed outside the lock
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    const auto it = std::find(g_kept.begin(), g_kept.end(), kept);
    if (it == g_kept.end()) return;
    gone = std::move(*it);
    g_kept.erase(it);
}

std::vector<std::unique_ptr<CT_FileInfo>> CopyRecords(const std::vector<std::unique_ptr<CT_FileInfo>>& from,
                                                      std::size_t begin, std::size_t end) {
    std::vector<std::unique_ptr<CT_FileInfo>> copies;
    copies.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        auto copy = std::make_unique<CT_FileInfo>();
        from[i]->CopyTo(copy.get());
        copies.push_back(std::move(copy));
    }
    return copies;
}

}  // namespace

ChooserButtonStates ComputeChooserButtons(int folder_items, int folder_selected, int album_items,
                                          int album_selected) {
    ChooserButtonStates s;
    s.view = s.add_selected = folder_selected > 0;
    s.add_all = folder_items > 0;
    s.remove_selected = album_selected > 0;
    s.remove_all = s.finish = album_items > 0;
    return s;
}

bool NeedsVerifying(const CT_FileInfo& row) {
    return row.FI_ResX.value < 0 || row.FI_ResY.value < 0 || row.FI_MD5.Value().size() != 32;
}

void ForgetKeptFolderRecords() {
    std::vector<std::shared_ptr<const KeptFolder>> kept;  // freed outside the lock
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    kept.swap(g_kept);
}

std::uint64_t TEST_KeptFolderUses() { return g_kept_uses.load(); }

bool VerifyPicture(CT_FileInfo* row) {
    const std::string guid = row->FI_FileGUI.Value();
    CT_FileInfo stored;
    if (DBGetFileInfoAndWait(guid, &stored) && stored.FI_FileGUI.Value() == guid && !NeedsVerifying(stored)) {
        stored.CopyTo(row);
        return true;
    }
    std::string path;
    if (!DBGetFilenameFromGuid(guid, &path) || path.empty()) return false;
    int w = 0, h = 0, bpp = 0;
    std::string date;
    if (!pictures::ReadPictureInfoAndExifDate(0, 0, path, &date, &w, &h, &bpp)) return false;
    row->FI_ResX.value = w;
    row->FI_ResY.value = h;
    row->FI_ColorDe.value = bpp;
    std::string md5;
    const database::PictureServices services = database::GetPictureServices();
    if (!services.md5_of_file || !services.md5_of_file(path, &md5)) md5.clear();
    row->FI_MD5.SetValue(md5);
    return DBUpdateFile(row) && DBWaitForQueue();
}

std::shared_ptr<FolderReadJob> FolderReadJob::Create(std::string folder, std::string type_map,
                                                     ChooserReadServices services) {
    return std::shared_ptr<FolderReadJob>(new FolderReadJob(std::move(folder), std::move(type_map), std::move(services)));
}

FolderReadJob::FolderReadJob(std::string folder, std::string type_map, ChooserReadServices services)
    : folder_(std::move(folder)), type_map_(std::move(type_map)), services_(std::move(services)) {
    if (!services_.read_identity)
        services_.read_identity = [](std::string* machine, std::string* client) {
            return ReadMachineAndLocalClientGuid(machine, client);
        };
}

FolderReadJob::~FolderReadJob() {
    // A window that lets go of a cancelled read may leave the worker the last holder: the job
    // then ends on the worker itself, which cannot join itself and ends right after.
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    Join();
}

void FolderReadJob::SetTarget(std::shared_ptr<platform::IWindowTarget> target, unsigned msg) {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = std::move(target);
    target_msg_ = msg;
}

void FolderReadJob::SetListener(std::function<void(ChooserFolderBatch)> listener) { listener_ = std::move(listener); }

bool FolderReadJob::Start() {
    if (thread_.joinable()) return false;
    std::shared_ptr<FolderReadJob> self = shared_from_this();
    thread_ = std::thread([self] { self->Run(); });
    return true;
}

void FolderReadJob::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void FolderReadJob::Run() {
    std::string folder = folder_;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string folder_guid, machine, client;
    if (folder.empty() || !DBGetFolderGuid(folder, &folder_guid) || folder_guid.empty() ||
        !services_.read_identity(&machine, &client) || client.empty()) {
        Publish({}, true, true, folder_guid);
        return;
    }
    // The listing: regular picture files by name.
    Listing files;
    struct stat folder_st {};
    if (DIR* dir = ::opendir(folder.c_str())) {
        if (::fstat(::dirfd(dir), &folder_st) != 0) folder_st = {};
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string path = folder + entry->d_name;
            int type = 0;
            struct stat st {};
            if (!pictures::GetImageTypeFromExtension(path, &type) || ::stat(path.c_str(), &st) != 0 ||
                !S_ISREG(st.st_mode))
                continue;
            files.emplace_back(entry->d_name, st);
        }
        ::closedir(dir);
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (cancel_) return;
    const std::string database = g_LiveDB.GetDatabasePath();
    if (HandOverKept(database, folder, folder_guid, folder_st, files)) return;
    // What this read leaves in the database is kept for later reads of the folder when no other
    // write moved the folder's rows meanwhile: its stamp before anything is read, and the
    // writes of this read under a tag of its own.
    const std::uint64_t stamp_before = database::FolderRowStamp(folder_guid);
    const std::uint64_t writer = database::NewFolderRowWriterTag();

    auto make = [&](const std::string& name, const struct stat& st) {
        auto row = std::make_unique<CT_FileInfo>();
        int type = 0;
        pictures::GetImageTypeFromExtension(name, &type);
        row->FI_FileGUI.SetValue("<UNKNOWN>");
        row->FI_PathGUI.SetValue(folder_guid);
        row->FI_OwnCGui.SetValue(client);
        row->FI_OwnMGui.SetValue(machine);
        row->FI_Name.SetValue(name);
        row->FI_Type.SetValue(pictures::ImageTypeToCode(type));
        row->FI_Size.value = SizeColumn(st.st_size);
        row->FI_Date.SetValue(FormatTimestamp(static_cast<std::int64_t>(st.st_mtime)));
        row->FI_ResX.value = row->FI_ResY.value = row->FI_ColorDe.value = -1;
        row->FI_MD5.SetValue("");
        row->FI_Content.SetValue("0001");
        row->FI_TypeMap.SetValue(type_map_);
        row->FI_IsLocal.value = 1;
        row->FI_Rotate.value = 0;
        row->FP_Currenc.SetValue("0000");
        row->FP_RightsF.SetValue("0000");
        row->FP_Price.value = row->FP_CurrDec.value = row->FI_OwnRate.value = 0;
        row->FI_OwnComm.SetValue("");
        return row;
    };
    auto match = [](CT_FileInfo* row, const CT_FileInfo* known) {
        FileMatch state = FileMatch::kNew;
        if (known && !known->FI_FileGUI.Value().empty()) {
            row->FI_FileGUI.SetValue(known->FI_FileGUI.Value());
            if (known->FI_Date.Value() == row->FI_Date.Value()) {
                // Unchanged: the stored row is the truth (it may be verified already).
                known->CopyTo(row);
                state = FileMatch::kUnchanged;
            } else {
                state = FileMatch::kChanged;
            }
        } else {
            row->FI_FileGUI.SetValue(CGuid::Generate().Text());
        }
        row->FI_StatMar.value = static_cast<int>(state);
        return state;
    };
    std::vector<std::unique_ptr<CT_FileInfo>> records;
    std::vector<FileMatch> states;
    // The first screenful is matched file by file and shown at once; the rest is matched
    // against all the folder's rows fetched together.
    const std::size_t first = std::min(files.size(), kChooserFirstBatch);
    for (std::size_t i = 0; i < first; ++i) {
        auto row = make(files[i].first, files[i].second);
        std::string guid;
        CT_FileInfo known;
        const bool found = DBGetFileGuidIfKnown(folder_guid, files[i].first, &guid) && !guid.empty() &&
                           DBGetFileInfoAndWait(guid, &known);
        states.push_back(match(row.get(), found ? &known : nullptr));
        records.push_back(std::move(row));
    }
    Publish(CopyRecords(records, 0, first), first == files.size(), false, folder_guid);
    if (first < files.size()) {
        RowsByName stored;
        if (!database::PostAndWait(new CFetchFolderRowsCmd(folder_guid, &stored))) {
            Publish({}, true, true, folder_guid);
            return;
        }
        for (std::size_t i = first; i < files.size() && !cancel_; ++i) {
            auto it = stored.find(files[i].first);
            CT_FileInfo* known = it == stored.end() ? nullptr : it->second.get();
            if (known && !known->FI_FileGUI.Value().empty() &&
                known->FI_Date.Value() == FormatTimestamp(static_cast<std::int64_t>(files[i].second.st_mtime))) {
                // Unchanged: the stored row is the record as it stands.
                known->FI_StatMar.value = static_cast<int>(FileMatch::kUnchanged);
                states.push_back(FileMatch::kUnchanged);
                records.push_back(std::move(it->second));
                continue;
            }
            auto row = make(files[i].first, files[i].second);
            states.push_back(match(row.get(), known));
            records.push_back(std::move(row));
        }
    }
    if (services_.matched) services_.matched();
    if (cancel_) return;
    // What registration writes (new and changed rows) is copied; the records themselves go
    // to the UI.
    std::vector<std::unique_ptr<CT_FileInfo>> writes;
    std::vector<FileMatch> write_states;
    bool any_changed = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (states[i] != FileMatch::kNew && states[i] != FileMatch::kChanged) continue;
        any_changed = any_changed || states[i] == FileMatch::kChanged;
        auto copy = std::make_unique<CT_FileInfo>();
        records[i]->CopyTo(copy.get());
        writes.push_back(std::move(copy));
        write_states.push_back(states[i]);
    }
    // The records as the database will hold them once registered (a changed file's row is
    // rewritten by other calls, whose changes are not counted here: such a read keeps nothing).
    std::unique_ptr<KeptFolder> kept;
    if (!any_changed && records.size() <= kKeptRecords) {
        kept = std::make_unique<KeptFolder>();
        for (const auto& record : records) {
            if (!kept->records.Add(*record)) {
                kept.reset();
                break;
            }
        }
        if (kept) kept->records.Done();
    }
    for (std::size_t sent = first; sent < records.size() && !cancel_;) {
        const std::size_t next = std::min(records.size(), sent + kChooserBatch);
        Publish(std::vector<std::unique_ptr<CT_FileInfo>>(std::make_move_iterator(records.begin() + sent),
                                                          std::make_move_iterator(records.begin() + next)),
                next == records.size(), false, folder_guid);
        sent = next;
    }

    // Registration: new rows in batches, changed rows one by one (each also loses its stored
    // thumbnail, made of the old picture).
    std::vector<const CT_FileInfo*> fresh;
    bool written = true;
    auto flush = [&] {
        if (fresh.empty()) return;
        written = database::PostAndWait(new CAddFilesBatchCmd(fresh, writer)) && written;
        fresh.clear();
    };
    bool shared_album_changed = false;
    for (std::size_t i = 0; i < writes.size() && !cancel_; ++i) {
        if (write_states[i] == FileMatch::kNew) {
            fresh.push_back(writes[i].get());
            if (fresh.size() == kChooserBatch) flush();
        } else if (write_states[i] == FileMatch::kChanged) {
            DBUpdateFile(writes[i].get());
            if (services_.verify_changed) VerifyPicture(writes[i].get());  // unreadable: stays unverified
            DBDeleteFileThumbnail(writes[i]->FI_FileGUI.Value());
            if (IImageCache* cache = database::GetPictureServices().image_cache)
                cache->RemoveKey(writes[i]->FI_FileGUI.Value());
            if (services_.mark_changed_albums &&
                services::MarkAlbumsHoldingFileChanged(writes[i]->FI_FileGUI.Value()))
                shared_album_changed = true;
        }
    }
    if (!cancel_) flush();
    written = DBWaitForQueue() && written;
    if (shared_album_changed) services::BroadcastAlbumUpdate();
    std::uint64_t stamp_after = 0;
    if (kept && written && !cancel_ &&
        database::FolderRowsMovedOnlyBy(folder_guid, stamp_before, writer, &stamp_after)) {
        kept->database = database;
        kept->folder = folder;
        kept->folder_guid = folder_guid;
        kept->device = folder_st.st_dev;
        kept->itself = KeptFileOf(folder_st);
        kept->files.reserve(files.size());
        for (const auto& [name, st] : files) {
            kept->names.append(name).push_back('\0');
            kept->files.push_back(KeptFileOf(st));
        }
        kept->stamp = stamp_after;
        kept->writer = writer;
        Keep(std::move(kept));
    }
    Publish({}, true, !cancel_, folder_guid);
}

bool FolderReadJob::HandOverKept(const std::string& database, const std::string& folder,
                                 const std::string& folder_guid, const struct stat& folder_st,
                                 const Listing& files) {
    const std::shared_ptr<const KeptFolder> kept = FindKept(database, folder);
    if (!kept) return false;
    std::uint64_t stamp = 0;
    // Its own registration may still have been committed after the read kept them.
    if (kept->folder_guid != folder_guid || !kept->Lists(folder_st, files) ||
        !database::FolderRowsMovedOnlyBy(folder_guid, kept->stamp, kept->writer, &stamp)) {
        // Something has changed since: the folder is read again (and kept anew).
        LetGo(kept);
        return false;
    }
    g_kept_uses.fetch_add(1);
    // As a read of the stored rows hands them over: in name order, each unchanged, the first
    // screenful first.
    PackedRecords::Reader reader(kept->records);
    for (std::size_t sent = 0; !reader.AtEnd();) {
        const std::size_t next =
            std::min(kept->records.size(), sent + (sent == 0 ? kChooserFirstBatch : kChooserBatch));
        std::vector<std::unique_ptr<CT_FileInfo>> batch;
        batch.reserve(next - sent);
        for (; sent < next; ++sent) {
            batch.push_back(reader.Next());
            batch.back()->FI_StatMar.value = static_cast<int>(FileMatch::kUnchanged);
        }
        const bool first = batch.size() == sent && sent > 0;
        Publish(std::move(batch), reader.AtEnd(), false, folder_guid);
        if (first && services_.matched) services_.matched();
        if (cancel_) return true;
    }
    Publish({}, true, true, folder_guid);
    return true;
}

void FolderReadJob::Publish(std::vector<std::unique_ptr<CT_FileInfo>> records, bool listed, bool registered,
                            const std::string& folder_guid) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& r : records) pending_.records.push_back(std::move(r));
    pending_.listed = pending_.listed || listed;
    pending_.registered = pending_.registered || registered;
    pending_.folder_guid = folder_guid;
    if (!post_pending_) PostLocked();
}

void FolderReadJob::PostLocked() {
    if (target_) {
        post_pending_ = target_->Post(target_msg_, 0, 0);
        return;
    }
    std::weak_ptr<FolderReadJob> weak = weak_from_this();
    post_pending_ = platform::PostToUiThread([weak] {
        if (std::shared_ptr<FolderReadJob> job = weak.lock()) job->Deliver();
    });
}

void FolderReadJob::Deliver() {
    ChooserFolderBatch batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        post_pending_ = false;
        if (!listener_) return;
        // At most one batch at a time, so the UI never takes a whole folder in one go; the
        // rest follows in the next post.
        auto& pending = pending_.records;
        const std::size_t take = std::min(pending.size(), kChooserUiBatch);
        batch.records.assign(std::make_move_iterator(pending.begin()),
                             std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(take)));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(take));
        const bool all = pending.empty();
        batch.listed = all && pending_.listed;
        batch.registered = all && pending_.registered;
        batch.folder_guid = pending_.folder_guid;
        if (!all) PostLocked();
    }
    listener_(std::move(batch));
}

ChooserFolderBatch FolderReadJob::TakeBatch() {
    std::lock_guard<std::mutex> lock(mutex_);
    ChooserFolderBatch batch;
    batch.records = std::move(pending_.records);
    pending_.records.clear();
    batch.listed = pending_.listed;
    batch.registered = pending_.registered;
    batch.folder_guid = pending_.folder_guid;
    return batch;
}

}  // namespace dialogs
