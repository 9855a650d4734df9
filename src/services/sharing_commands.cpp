/*
 * Carries a contact's picture from a download request to a file in the user's library, and lets
 * the share commands go on only when signed in with an album shared. DownloadRemoteFile finds the
 * picture's row in the database or in an open remote album, keeps a copy when the database has
 * none, and queues the transfer through SharingLinks(). CompleteFileDownload later takes that copy
 * back, checks the received file against it, moves the file into the download folder and records
 * it. The two may run on different threads, so the links pointer is atomic and the kept rows have
 * a mutex.
 */
#include "services/sharing_commands.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/paths.h"
#include "core/registered_messages.h"
#include "core/string_table.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_search.h"
#include "database/live_thumb_object.h"
#include "core/text_chars.h"
#include "core/text_helpers.h"
#include "pictures/picture_info.h"
#include "platform/ascii.h"
#include "platform/random.h"
#include "services/album_records.h"
#include "services/service_dialogs.h"
#include "services/transfers/sharing_links.h"

namespace fs = std::filesystem;

namespace services {
namespace {

// Null object used until SetSharingLinks registers real links, so callers of SharingLinks() need
// no null check. Its empty file source makes DownloadRemoteFile give up before anything is queued.
class OfflineLinks : public ISharingLinks {
  public:
    bool IsOnline() override { return false; }
    bool IsSigningIn() override { return false; }
    std::string ResolveFileSource(const CT_FileInfo&) override { return ""; }
    bool QueueDownload(const std::string&, const std::string&, const std::string&) override { return false; }
    void GrantPrivateAccess(const std::string&, const std::string&, const std::string&) override {}
    void AddContactToList(const std::string&, const std::string&, const std::string&) override {}
    void AddViewInboxItem(const std::string&, const std::string&, const std::string&, const std::string&,
                          const std::string&, const std::string&) override {}
    void AddContactViewInboxItem(const std::string&, const std::string&, const std::string&) override {}
    void SetContactStatus(const std::string&, const std::string&) override {}
};

OfflineLinks g_offline;
std::atomic<ISharingLinks*> g_links{nullptr};

std::mutex g_open_mutex;  // guards g_open_albums
std::function<std::vector<std::string>()> g_open_albums;

// Pictures queued for download that have no record here (a public search result, a picture
// of an album shown only in a view): their rows as shown, kept until the download completes,
// so that the file is checked and named by them even once the view has moved on.
constexpr std::size_t kMaxQueuedRows = 1000;
std::mutex g_queued_mutex;  // guards g_queued_rows, g_queued_order
// Holds the same keys as g_queued_order, each once; a change to one must be made to the other
// under the same lock, or the size limit and ForgetQueuedRow go wrong.
std::map<std::string, std::unique_ptr<CT_FileInfo>> g_queued_rows;  // upper-case file GUID ->
std::deque<std::string> g_queued_order;                              // oldest first

// A repeated GUID replaces its row but keeps its old place in the order, so it does not get
// younger. With 1000 rows kept, a new one pushes out the oldest; that download can then be checked
// only by a database row or an open album.
void KeepQueuedRow(const std::string& file_guid, const CT_FileInfo& row) {
    auto copy = std::make_unique<CT_FileInfo>();
    row.CopyTo(copy.get());
    const std::string key = platform::AsciiUpper(file_guid);
    std::lock_guard<std::mutex> lock(g_queued_mutex);
    if (!g_queued_rows.count(key)) g_queued_order.push_back(key);
    g_queued_rows[key] = std::move(copy);
    while (g_queued_order.size() > kMaxQueuedRows) {
        g_queued_rows.erase(g_queued_order.front());
        g_queued_order.pop_front();
    }
}

bool QueuedRow(const std::string& file_guid, CT_FileInfo* row) {
    std::lock_guard<std::mutex> lock(g_queued_mutex);
    auto it = g_queued_rows.find(platform::AsciiUpper(file_guid));
    if (it == g_queued_rows.end()) return false;
    it->second->CopyTo(row);
    return true;
}

void ForgetQueuedRow(const std::string& file_guid) {
    const std::string key = platform::AsciiUpper(file_guid);
    std::lock_guard<std::mutex> lock(g_queued_mutex);
    // The order list is searched only when the map held the key: the find then surely succeeds,
    // where erasing end() would be undefined.
    if (g_queued_rows.erase(key)) g_queued_order.erase(std::find(g_queued_order.begin(), g_queued_order.end(), key));
}

bool ReadFileRow(const std::string& file_guid, CT_FileInfo* row) {
    return DBGetFileInfoAndWait(file_guid, row) && platform::EqualsNoCase(row->FI_FileGUI.Value(), file_guid);
}

bool IsPrivateType(const std::string& type) { return type == "0007" || type == "0003" || type == "0009"; }

}  // namespace

// The release store pairs with the acquire load in SharingLinks(), so a thread that sees the
// pointer also sees the object fully built. Null brings back the offline object.
void SetSharingLinks(ISharingLinks* links) { g_links.store(links, std::memory_order_release); }

ISharingLinks& SharingLinks() {
    ISharingLinks* links = g_links.load(std::memory_order_acquire);
    return links ? *links : g_offline;
}

bool ConfirmSignIn() { return ServiceDialogs().ConfirmSignIn(); }

bool EnsureOnline() {
    if (SharingLinks().IsOnline()) return true;
    if (ConfirmSignIn()) ServiceDialogs().StartSignIn(true);
    return false;
}

bool HasOnlineSharedAlbum(const CBaseCollection* albums) {
    return AnyAlbum(albums, IsOnlineSharedAlbum);
}

bool HasOnlineSharedAlbum() { return HasOnlineSharedAlbum(g_pAlbumCollection); }

void AddAlbumIndividually() {
    ServiceDialogs().AddAlbumIndividually(LoadTarvoString(8331), LoadTarvoString(8007));
    ServiceDialogs().SortAlbumRoots();
}

void RunInstantAlbumBuilder() {
    ServiceDialogs().RunInstantAlbumBuilder(LoadTarvoString(8228), LoadTarvoString(8227));
    ServiceDialogs().SortAlbumRoots();
    // The scan may have filed pictures into the album shown.
    ServiceDialogs().ShowSelectedAlbumAgain();
}

bool SuggestSharedAlbum() {
    switch (ServiceDialogs().SuggestAdd()) {
        case 1: AddAlbumIndividually(); break;
        case 2: RunInstantAlbumBuilder(); break;
        default: break;
    }
    return HasOnlineSharedAlbum();
}

void ShareSelection() {
    ISharingLinks& links = SharingLinks();
    // Tested before IsOnline(), because a sign-in still under way could otherwise fall through to
    // the offer to sign in again.
    if (links.IsSigningIn()) {
        ServiceDialogs().ShowError(LoadTarvoString(6290));
        return;
    }
    if (links.IsOnline()) {
        if (HasOnlineSharedAlbum() || SuggestSharedAlbum()) ServiceDialogs().OpenQuickShare();
        return;
    }
    if (ConfirmSignIn()) ServiceDialogs().StartSignIn(true);
}

// FindFileInOpenAlbums calls the provider with g_open_mutex held, so once this returns the
// previous provider is no longer running. The provider itself must not call back into either
// function.
void SetOpenRemoteAlbumsProvider(std::function<std::vector<std::string>()> provider) {
    std::lock_guard<std::mutex> lock(g_open_mutex);
    g_open_albums = std::move(provider);
}

bool FindFileInOpenAlbums(const std::string& file_guid, CT_FileInfo* row) {
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(g_open_mutex);
        if (g_open_albums) names = g_open_albums();
    }
    const GuidKey key = GuidKey::FromText(file_guid);
    for (const std::string& name : names) {
        // The names were copied, so the albums are searched without g_open_mutex. An album may
        // have closed since then; a null reference is passed over.
        const CollectionRef<CLiveCollection> collection = GetLiveCollectionManager()->FindCollectionRef(name);
        CLiveObject* object = nullptr;
        if (!collection || !collection->Lookup(key, &object) || !object) continue;
        auto* thumb = dynamic_cast<CLiveThumbObject*>(object);
        const CT_FileInfo* found = thumb ? thumb->GetFileInfo() : nullptr;
        if (found) found->CopyTo(row);
        // Lookup handed over a reference, given back only after the row was copied because `found`
        // points into the object. Afterwards `found` serves as a flag and is not followed.
        object->Release();
        if (found) return true;
    }
    return false;
}

bool DownloadRemoteFile(const std::string& file_guid) {
    CT_FileInfo row;
    bool recorded = false;
    if (ReadFileRow(file_guid, &row)) {
        if (row.FI_IsLocal.value != 0) return false;  // already the user's own
        recorded = true;
    } else if (!FindFileInOpenAlbums(file_guid, &row)) {
        return false;
    }
    ISharingLinks& links = SharingLinks();
    const std::string contact = links.ResolveFileSource(row);
    if (contact.empty()) return false;
    // Kept before queueing, since the transfer may finish on another thread before QueueDownload
    // returns. A picture with a database row needs no copy: CompleteFileDownload reads that row
    // itself.
    if (!recorded) KeepQueuedRow(file_guid, row);
    if (!links.QueueDownload(file_guid, contact, row.FI_Name.Value())) {
        if (!recorded) ForgetQueuedRow(file_guid);
        return false;
    }
    // The owner hears of it once the picture has landed (the transfer manager tells him).
    return true;
}

// Collects the albums holding the picture into a temporary collection and looks at the type of
// each. One album of type "0007" among several public ones gives false; a picture in no album at
// all gives true, so CompleteFileDownload files it as public.
bool IsInNoPrivateAlbum(const std::string& file_guid) {
    std::unique_ptr<CSelfManagedCollection> albums(CSelfManagedCollection::Create(platform::NewGuidString()));
    // Unable to tell: the picture is kept private.
    if (!DBGetContainingAlbums(file_guid, albums.get()) || !DBWaitForQueue()) return false;
    std::vector<CLiveObject*> objects;
    albums->GetObjects(&objects);
    bool none = true;
    for (CLiveObject* object : objects) {
        auto* container = dynamic_cast<CLiveContainerObject*>(object);
        const CT_AlbumInfo* album = container ? container->GetData<CT_AlbumInfo>() : nullptr;
        if (album && IsPrivateType(album->AI_AlbumTy.Value())) none = false;
    }
    ReleaseLiveObjects(objects);
    return none;
}

// Cuts at the last separator of either kind, then rebuilds the name one code point at a time. The
// test for leading characters looks at what was kept so far, so a dropped control character cannot
// shield a dot: a control character followed by ".-a.jpg" ends as "a.jpg".
std::string SafeDownloadName(const std::string& peer_name) {
    const std::size_t cut = peer_name.find_last_of("/\\");
    const std::string base = peer_name.substr(cut == std::string::npos ? 0 : cut + 1);
    std::string name;
    for (std::size_t at = 0; at < base.size();) {
        char32_t cp = core::NextCodePoint(base, &at);
        // Control characters and line breaks (NEL among the first, the line and paragraph
        // separators) have no place in a file's name.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) continue;
        // A name that reorders itself ("holiday\u202Egpj.exe" shown as "holiday_exe.jpg", or
        // turns its dot around with a mark) shows the mark in its place, as every name from
        // outside does.
        if (core::IsDirectionControl(cp) || core::IsDirectionMark(cp)) cp = 0xFFFD;
        // Nothing starts with a dot (a hidden file) or a dash (read as an option).
        if (name.empty() && (cp == '.' || cp == '-' || cp == ' ')) continue;
        core::AppendUtf8(cp, &name);
    }
    // A file name holds at most 255 bytes; the end (the extension) is kept, the cut falls
    // between characters.
    constexpr std::size_t kMaxName = 255;
    if (name.size() > kMaxName) {
        // The tail from the last dot counts as the extension only when it has at most 16 bytes,
        // dot included. A 300-byte name ending in ".jpeg" keeps those 5 bytes and the first 250 of
        // the stem; Utf8CompleteLength may shorten the stem further so that no character is split.
        const std::size_t dot = name.rfind('.');
        std::string extension = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
        std::string stem = name.substr(0, kMaxName - extension.size());
        stem.resize(core::Utf8CompleteLength(stem));
        name = stem + extension;
    }
    return name;
}

bool MoveFileReplacing(const std::string& from, const std::string& to, std::string* err) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (ec != std::errc::cross_device_link) {
        if (err) *err = ec.message();
        return false;
    }
    // Another file system: the temporary folder often is one.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        if (err) *err = ec.message();
        std::error_code ignored;
        fs::remove(to, ignored);
        return false;
    }
    // By now the target is complete, so a source that cannot be removed does not turn the move
    // into a failure.
    fs::remove(from, ec);
    return true;
}

bool CompleteFileDownload(const std::string& file_guid, const std::string& downloaded_path) {
    std::error_code ec;
    if (!fs::is_regular_file(downloaded_path, ec)) return true;
    // An error from file_size stays in ec and is tested below, together with the size, once the
    // row is known.
    const auto received = static_cast<std::int64_t>(fs::file_size(downloaded_path, ec));
    auto drop = [&](const char* why) {
        LogPrintf("Download of %s not kept: %s\n", file_guid.c_str(), why);
        std::error_code ignored;
        fs::remove(downloaded_path, ignored);
        return false;
    };

    CT_FileInfo row;
    const bool queued = QueuedRow(file_guid, &row);
    if (queued) ForgetQueuedRow(file_guid);
    if (!queued && !ReadFileRow(file_guid, &row) && !FindFileInOpenAlbums(file_guid, &row))
        return drop("the picture is not known");
    // The size listed before the download began, not what the peer announced with the data.
    if (ec || (row.FI_Size.value > 0 && row.FI_Size.value != received)) return drop("its size differs");

    // Only a picture this program reads is filed, under a name whose extension says what it is.
    const int type = pictures::ReadablePictureTypeOf(downloaded_path);
    if (type == 0) return drop("it is not a picture");
    std::string name = SafeDownloadName(row.FI_Name.Value());
    if (name.empty()) name = "Picture";
    const std::string extension = pictures::ExtensionOfType(type);
    int named_type = 0;
    const std::size_t dot = name.rfind('.');
    // A name whose ending maps to the detected type is left alone, as is one that ends in the
    // type's own extension in whatever case. With ".jpg" as that extension, "cat.JPG" stays and
    // "notes.txt" becomes "notes.txt.jpg".
    const bool named = (pictures::GetImageTypeFromExtension(name, &named_type) && named_type == type) ||
                       (dot != std::string::npos && platform::EqualsNoCase(name.substr(dot), extension));
    if (!named) name += extension;
    std::string target = UserOptionString("DownloadDirectory");
    AppendBackslash(&target);
    target += name;
    if (!MakeUniqueFileName(&target)) return drop("no name is free in the download folder");
    std::string err;
    if (!MoveFileReplacing(downloaded_path, target, &err)) {
        std::error_code ignored;
        fs::remove(target, ignored);
        return drop(err.c_str());
    }

    // The local copy becomes a picture of its own, with a new GUID and this user and machine as
    // owner. file_guid goes on naming the contact's picture and is needed below to find its
    // albums.
    row.FI_FileGUI.SetValue(platform::NewGuidString());
    std::string folder;
    DBGetFolderGuidOfPath(target, &folder);
    row.FI_PathGUI.SetValue(folder);
    row.FI_IsLocal.value = 1;
    row.FI_OwnCGui.SetValue(UserOptionString("LocalClientGUID"));
    row.FI_OwnMGui.SetValue(UserOptionString("MachineGUID"));
    row.FI_Size.value = static_cast<std::int32_t>(received);
    // Read back from the target, because MakeUniqueFileName may have changed the name.
    std::string kept_name;
    GetFileNamePart(target, &kept_name);
    row.FI_Name.SetValue(kept_name);
    if (!DBAddFile(&row, 1) || !DBWaitForQueue()) return false;

    const char* album = IsInNoPrivateAlbum(file_guid) ? PublicPicturesAlbumGuid : PrivatePicturesAlbumGuid;
    DBAddFileToAlbum(album, row.FI_FileGUI.Value());
    const CollectionRef<CLiveCollection> shown = GetLiveCollectionManager()->FindCollectionRef(album);
    if (auto* open = dynamic_cast<CBaseCollection*>(shown.get())) {
        auto copy = std::make_unique<CT_FileInfo>();
        row.CopyTo(copy.get());
        auto* thumb = new CLiveThumbObject(GuidKey::FromText(row.FI_FileGUI.Value()));
        thumb->SetFileInfo(copy.release());
        // The thumb already owns the copied row. A negative result means the collection did not
        // take the thumb, so it is deleted here.
        if (open->AddObject(thumb) < 0) delete thumb;
    }
    DBWaitForQueue();
    return true;
}

}  // namespace services
