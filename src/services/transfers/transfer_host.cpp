// The program's side effects of the transfer manager: the database, the picture library and
// the log.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/arg_list.h"
#include "core/guid_key.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/string_table.h"
#include "core/text_helpers.h"
#include "core/log_window.h"
#include "core/paths.h"
#include "database/db_albums.h"
#include "database/db_contacts.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_generic_cmds.h"
#include "database/db_transfers.h"
#include "database/live_db.h"
#include "database/record_helpers.h"
#include "pictures/data_pipe.h"
#include "pictures/picture_info.h"
#include "pictures/searches.h"
#include "pictures/sized_data.h"
#include "net/net_result.h"
#include "platform/ascii.h"
#include "services/contacts.h"
#include "services/transfers/transfer_manager.h"
#include "services/view_history.h"

namespace services {

DefaultTransferHost::DefaultTransferHost(RequestFn request, CompleteFn complete, RemoveFn remove_from_albums)
    : request_(std::move(request)),
      complete_(std::move(complete)),
      remove_(remove_from_albums ? std::move(remove_from_albums) : RemoveFn(pictures::RemoveFromOpenAlbums)) {}

int DefaultTransferHost::MaxDownloads() {
    std::uint32_t value = 0;
    if (!g_userOptions.GetInt("TrafficMaxDownloads", &value)) return 1;
    return value == 0 ? 1 : static_cast<int>(value);
}

void DefaultTransferHost::RequestFile(const std::string& file_id, const std::string& key,
                                      const std::string& peer_id) {
    if (request_) request_(file_id, key, peer_id);
}

void DefaultTransferHost::RecordAnnouncedSize(const std::string& file_id, std::int64_t size) {
    // The size alone: a whole record read here would put back what a merge of the contact's
    // list or the user stored between the read and the store. A picture without a record
    // has none to write.
    CT_FileInfo row;
    row.FI_FileGUI.SetValue(file_id);
    row.FI_Size.value = static_cast<std::int32_t>(size);
    if (DBUpdateColumns(row, RowColumns(row, {&row.FI_Size}), &row.FI_FileGUI)) DBWaitForQueue();
}

std::string DefaultTransferHost::ListedIdOf(const std::string& file_id, const std::string& peer_id) {
    return DBListedFileIds(peer_id, {file_id}).front();
}

namespace {

constexpr char kPartialPrefix[] = "tmp";
constexpr std::size_t kPartialNameLength = 9;  // the prefix and mkstemp's six characters

// The profile's folder of partial downloads; "" when there is no profile or the folder cannot
// be made ours.
std::string PartialDownloadFolder() {
    const std::string base = PrivateTempFolder();
    std::string profile;
    if (base.empty() || !g_userOptions.IsOpen() || !g_userOptions.GetString("LocalClientGUID", &profile)) return "";
    std::string err;
    if (!CheckGuidText(profile, &err)) return "";
    const std::string dir = base + "/downloads-" + platform::AsciiUpper(profile);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077))
        return "";
    return dir;
}

bool IsPartialDownloadName(const std::string& name) {
    return name.size() == kPartialNameLength && name.compare(0, 3, kPartialPrefix) == 0;
}

}  // namespace

bool DefaultTransferHost::MakeTempPath(std::string* path) {
    const std::string dir = PartialDownloadFolder();
    if (dir.empty()) return MakeTempFileName(path, kPartialPrefix);
    std::string pattern = dir + "/" + kPartialPrefix + "XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    ::close(fd);
    // The sink makes the file again exclusively: the name is free for it.
    ::unlink(pattern.c_str());
    *path = pattern;
    return true;
}

void DefaultTransferHost::RemoveLeftoverDownloads() {
    const std::string dir = PartialDownloadFolder();
    if (dir.empty()) return;
    DIR* folder = ::opendir(dir.c_str());
    if (!folder) return;
    int removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (!IsPartialDownloadName(name)) continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        // Only a plain file of ours: never a link, nor whatever else may sit there.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(folder);
    if (removed > 0) LogPrintf("Removed %d partial download(s) left by an earlier run.\n", removed);
}

CLiveDataSink* DefaultTransferHost::MakePipeSink(std::int64_t size) {
    auto* pipe = new pictures::PLDataSinkSrc();
    if (pipe->SetSize(size) != 0) {
        pipe->Release();
        return nullptr;
    }
    return pipe;
}

bool DefaultTransferHost::CompleteFileDownload(const std::string& file_id, const std::string& temp_path) {
    return complete_ && complete_(file_id, temp_path);
}

void DefaultTransferHost::TellOwnerDownloaded(const std::string& file_id, const std::string& peer_id) {
    NotifyFileDownloaded(file_id, peer_id);
}

void DefaultTransferHost::RemoveFromOpenAlbums(const std::string& file_id) {
    if (remove_) remove_(file_id);
}

std::string DefaultTransferHost::ContactName(const std::string& peer_id) {
    CT_ContactBaseInfo row;
    if (!ReadContactByUserGuid(peer_id, &row)) return peer_id;
    return GetContactDisplayName(&row);
}

void DefaultTransferHost::Log(const std::string& line) {
    LogPrintf("%s", line.c_str());
}

bool DefaultTransferHost::SaveDownloads(const std::vector<SavedDownload>& downloads) {
    bool all = true;
    for (const SavedDownload& download : downloads) {
        CT_TrafficQueueAndProgress row;
        // The transfer's state as a four-digit code; rows of an earlier version say "0001".
        row.TP_Traffic.SetValue(FormatFourDigits(download.state));
        row.TP_DnUploa.SetValue(download.file_id);
        row.TP_ToFromU.SetValue(download.peer_id);
        row.TP_FileNam.SetValue(download.name);
        row.TP_FileSiz.value = static_cast<std::int32_t>(download.bytes_total);
        if (DBAddNewTrafficQueueAndProgress(&row) != 1) all = false;
    }
    return all;
}

std::vector<SavedDownload> DefaultTransferHost::LoadSavedDownloads() {
    std::vector<SavedDownload> saved;
    std::unique_ptr<CSelfManagedCollection> rows(CSelfManagedCollection::Create("SavedTransfers"));
    if (!rows || DBGetAllTrafficQueueAndProgress(rows.get()) != 1) return saved;
    std::vector<CLiveObject*> objects;
    rows->GetObjects(&objects);
    for (CLiveObject* object : objects) {
        auto* container = dynamic_cast<CLiveContainerObject*>(object);
        const CT_TrafficQueueAndProgress* row =
            container ? container->GetData<CT_TrafficQueueAndProgress>() : nullptr;
        if (row) {
            const int state = std::atoi(row->TP_Traffic.Value().c_str());
            const bool finished = state == kTransferDone || state == kTransferFailed ||
                                  state == kTransferCancelled || state == kTransferNotResumed;
            saved.push_back({row->TP_DnUploa.Value(), row->TP_ToFromU.Value(), row->TP_FileNam.Value(),
                             finished ? state : kTransferQueued, row->TP_FileSiz.value});
        }
        object->Release();
    }
    return saved;
}

void DefaultTransferHost::DeleteSavedDownload(const std::string& file_id) {
    DBDeleteTrafficQueueAndProgress(file_id);
}

bool DefaultTransferHost::GetUploadFile(const std::string& file_id, UploadFileFacts* facts) {
    CT_FileInfo row;
    if (!DBGetFileInfoAndWait(file_id, &row)) return false;
    std::string path;
    if (!DBGetFilenameFromGuid(file_id, &path)) return false;
    facts->name = row.FI_Name.Value();
    facts->path = path;
    facts->date = row.FI_Date.Value();
    facts->res_x = row.FI_ResX.value;
    facts->res_y = row.FI_ResY.value;
    return true;
}

bool DefaultTransferHost::GetSizedJpeg(const std::string& file_id, int width, int height,
                                       const std::string& date, std::vector<std::uint8_t>* bytes,
                                       int* out_width, int* out_height) {
    pictures::SizedImageData data;
    // A peer's request: made at any size, kept on disk only at the sizes the program asks for.
    // Unturned: the peer turns the picture by the rotation the listing gave it, as the user's
    // own views turn theirs.
    if (!pictures::GetSizedImageDataForPeer(file_id, width, height, out_width, out_height, 0, date, &data))
        return false;
    if (!data.data() || data.size() == 0) return false;
    bytes->assign(data.data(), data.data() + data.size());
    return true;
}

bool DefaultTransferHost::IsReadablePicture(const std::string& path) {
    return pictures::IsReadablePicture(path);
}

bool DefaultTransferHost::IsPeerOnline(const std::string& peer_id) {
    // A member who is no contact (the owner of a public search result: no row, or one with no
    // relationship either way) has no status kept here: he is asked, and the network finds his
    // address through the service.
    CT_ContactBaseInfo row;
    if (!ReadContact(peer_id, &row) || !IsRelationshipActive(&row)) return true;
    return IsContactRecordOnline(&row);
}

namespace {
constexpr int kNotDownloadedText = 29201;  // "\"%s\" could not be downloaded from %s.\n\n%s"
constexpr int kContactNotOnlineText = 6280;
constexpr int kNotPlacedText = 29203;
constexpr int kBrokenOffText = 29204;
constexpr int kNoLongerSharedText = 29205;
}  // namespace

void DefaultTransferHost::ReportDownloadFailure(const std::string& name, const std::string& peer_id, int reason) {
    // The owner's own refusal of originals has its message already (REMOTE_DOWNLOAD_DISALLOW).
    if (reason == TNC_SizeTooLarge) return;
    std::string why;
    if (IsUnreachableResult(reason)) {
        why = LoadTarvoString(kContactNotOnlineText);
    } else if (reason == TNC_Declined) {
        // The owner answered and gives the picture out no more: its album went, turned private
        // or the user's access was withdrawn.
        why = LoadTarvoString(kNoLongerSharedText);
    } else if (reason == kFailureNotPlaced) {
        why = LoadTarvoString(kNotPlacedText);
    } else {
        // The result's code is for the log, not for the user.
        LogPrintf("Download of %s from %s failed: %s\n", name.c_str(), peer_id.c_str(), GetResultName(reason));
        why = LoadTarvoString(kBrokenOffText);
    }
    // The main window says it, together with the failures that come with it.
    ArgList list;
    list.PushOwnedText(name);
    list.PushOwnedText(GetContactNameById(peer_id));
    list.PushOwnedText(why);
    core::FireNamedEvent("UI_DOWNLOAD_FAILED", list);
}

}  // namespace services
