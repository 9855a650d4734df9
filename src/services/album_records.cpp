#include "services/album_records.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "core/global_collections.h"
#include "core/live_cmd.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_generic_cmds.h"
#include "platform/random.h"
#include "platform/ui_dispatch.h"
#include "services/service_dialogs.h"

namespace services {
namespace {

bool TypeIs(const CT_AlbumInfo* row, const char* type) { return row && row->AI_AlbumTy.Value() == type; }
bool OfflineIs(const CT_AlbumInfo* row, const char* code) { return row && row->AI_Offline.Value() == code; }
bool RatingIs(const CT_AlbumInfo* row, const char* code) { return row && row->AI_AlbumRa.Value() == code; }

// The stamp of an album's change made `now`: later than the one it has. Contacts take an album
// whose stamp they hold already for unchanged, so a second change within the second of the
// last (a picture turned twice in a row) takes the second after it.
std::string ChangeStamp(const std::string& stored, const std::string& now) {
    if (stored < now) return now;
    std::tm parts{};
    if (std::sscanf(stored.c_str(), "%4d%2d%2d %2d:%2d:%2d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
        return now;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const std::string later = FormatTimestamp(static_cast<std::int64_t>(timegm(&parts)) + 1);
    return later.empty() ? now : later;
}

// A question the user can turn off: an option that cannot be read asks.
bool AskUnlessTurnedOff(const char* option, int string_id) {
    uint32_t ask = 1;
    if (g_userOptions.GetInt(option, &ask) && ask == 0) return true;
    return ServiceDialogs().AskYesNoWarning(LoadTarvoString(string_id), option);
}

}  // namespace

bool IsUserAlbum(const CT_AlbumInfo* row) { return IsSharedAlbum(row); }
bool IsAlbumOffline(const CT_AlbumInfo* row) { return OfflineIs(row, "0001"); }
bool IsAlbumOnline(const CT_AlbumInfo* row) { return OfflineIs(row, "0002"); }
bool IsPublicAlbum(const CT_AlbumInfo* row) { return TypeIs(row, "0002"); }
bool IsPrivateAlbum(const CT_AlbumInfo* row) { return TypeIs(row, "0003"); }
bool IsDefaultPrivateAlbum(const CT_AlbumInfo* row) { return TypeIs(row, "0007"); }
bool IsDefaultPublicAlbum(const CT_AlbumInfo* row) { return TypeIs(row, "0008"); }
bool IsDefaultAlbum(const CT_AlbumInfo* row) { return IsDefaultPrivateAlbum(row) || IsDefaultPublicAlbum(row); }
bool IsGeneralRatedAlbum(const CT_AlbumInfo* row) { return RatingIs(row, "0001"); }
bool IsAdultRatedAlbum(const CT_AlbumInfo* row) { return RatingIs(row, "9999"); }
bool IsSharedPublicAlbum(const CT_AlbumInfo* row) { return IsPublicAlbum(row) && IsAlbumOnline(row); }

bool AnyAlbum(const CBaseCollection* albums, const std::function<bool(const CT_AlbumInfo*)>& test) {
    if (!albums) return false;
    std::vector<CLiveObject*> objects;
    albums->GetObjects(&objects);
    bool found = false;
    for (CLiveObject* object : objects) {
        auto* container = dynamic_cast<CLiveContainerObject*>(object);
        if (test(container ? container->GetData<CT_AlbumInfo>() : nullptr)) {
            found = true;
            break;
        }
    }
    ReleaseLiveObjects(objects);
    return found;
}

bool HasSharedAlbums(const CBaseCollection* albums) {
    return AnyAlbum(albums, [](const CT_AlbumInfo* row) { return IsAlbumOnline(row) && !IsDefaultAlbum(row); });
}

bool HasSharedAlbums() { return HasSharedAlbums(g_pAlbumCollection); }

int GetAlbumFileCount(const std::string& album_guid) {
    CT_AlbumToFiles row;
    int count = DBCountDBMatches(&row, &row.AF_AlbumGU, album_guid);
    return count < 0 ? 0 : count;
}

int AlbumFileCountCache::Get(const std::string& album_guid) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Slot& slot : slots_) {
        if (slot.count > 0 && slot.guid == album_guid) return slot.count;
    }
    int count = counter_(album_guid);
    slots_[next_] = Slot{album_guid, count};
    next_ = 1 - next_;
    return count;
}

void AlbumFileCountCache::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[0] = Slot{};
    slots_[1] = Slot{};
    next_ = 0;
}

namespace {
AlbumFileCountCache& ProcessCountCache() {
    static AlbumFileCountCache cache(&GetAlbumFileCount);
    return cache;
}
}  // namespace

int GetAlbumFileCountCached(const std::string& album_guid) { return ProcessCountCache().Get(album_guid); }
void ResetAlbumFileCountCache() { ProcessCountCache().Reset(); }

bool CreateAlbum(const NewAlbum& album, CT_AlbumInfo* row, CBaseCollection* selection, CBaseCollection* albums) {
    if (!row) return false;
    FillNewAlbumRow({UserOptionString("LocalClientGUID"), UserOptionString("MachineGUID"), album}, row);

    // The album is stored with the pictures of the selection, which is emptied first: a new
    // album starts empty whatever was chosen before.
    std::unique_ptr<CSelfManagedCollection> scratch;
    if (!selection) {
        scratch.reset(CSelfManagedCollection::Create(platform::NewGuidString()));
        selection = scratch.get();
    }
    EmptyCollection(selection);
    if (!DBAddAlbumWithFiles(row, selection)) {
        LogPrintf("Could not store the new album \"%s\".\n", album.name.c_str());
        return false;
    }
    if (albums) {
        auto copy = std::make_unique<CT_AlbumInfo>();
        row->CopyTo(copy.get());
        auto* object = new CLiveAlbumObject(GuidKey::FromText(row->AI_AlbumGU.Value()));
        object->SetData(copy.release());
        if (albums->AddObject(object) < 0) delete object;
    }
    return true;
}

bool MarkAlbumsHoldingFileChanged(const std::string& file_guid) {
    CGuidCache holders;
    holders.Init();
    if (file_guid.empty() || !DBFetchAlbumsWithFile(file_guid, &holders)) return false;
    std::vector<std::string> albums;
    holders.GetKeys(&albums);
    const std::string now = GetCurrentTimestamp();
    bool online = false;
    for (const std::string& album : albums) {
        CT_AlbumInfo changed;
        DBChangeAlbum(
            g_pAlbumCollection, album,
            [&now](CT_AlbumInfo& row) {
                row.AI_ReadSta.SetValue("0001");
                row.AI_AlbumLa.SetValue(ChangeStamp(row.AI_AlbumLa.Value(), now));
                return true;
            },
            1, &changed);
        if (changed.AI_AlbumGU.Value().empty()) continue;  // a link to an album that is gone
        DBDeleteFileThumbnail(changed.AI_AlbumGU.Value());
        if (IsAlbumOnline(&changed)) online = true;
    }
    DBWaitForQueue();
    return online;
}

bool ConfirmAlbumDelete(bool several) {
    return AskUnlessTurnedOff("AlbumDeleteConfirm", several ? 6231 : 6528);
}
bool ConfirmFileDelete(bool several) {
    return AskUnlessTurnedOff("FileDeleteConfirm", several ? 6234 : 6233);
}

void EmptyCollection(CBaseCollection* collection) {
    if (!collection) return;
    collection->SetLive(false);
    // One pass: emptying the shown album (10,000 pictures) key by key held the UI thread for
    // tens of milliseconds when another album was shown.
    collection->RemoveEach();
}

namespace {

// Each slice is a turn of the user-interface thread: a thousand pictures let go at once took it
// over ten milliseconds on a busy machine.
constexpr std::size_t kReleaseSlice = 250;

// Objects still to let go; what is left when the last holder goes is let go then.
struct PendingReleases {
    std::vector<CLiveObject*> objects;
    CLiveCollection::RemovedEntries entries;  // the collection's bookkeeping of them
    std::size_t next = 0;
    ~PendingReleases() {
        for (; next < objects.size(); ++next) objects[next]->Release();
    }
};

void ReleaseSlice(const std::shared_ptr<PendingReleases>& pending) {
    const std::size_t end = std::min(pending->objects.size(), pending->next + kReleaseSlice);
    for (; pending->next < end; ++pending->next) pending->objects[pending->next]->Release();
    const bool freed = pending->entries.FreeSome(kReleaseSlice);
    if (pending->next < pending->objects.size() || !freed)
        platform::PostToUiThread([pending] { ReleaseSlice(pending); });
}

}  // namespace

void EmptyCollectionInSlices(CBaseCollection* collection) {
    if (!collection) return;
    collection->SetLive(false);
    auto pending = std::make_shared<PendingReleases>();
    collection->RemoveEach(&pending->objects, &pending->entries);
    if (pending->objects.size() > kReleaseSlice) platform::PostToUiThread([pending] { ReleaseSlice(pending); });
}

namespace {

// As many pictures as a slice adds: a thousand at once took the window most of a frame on a
// busy machine.
constexpr std::size_t kFillSlice = 400;

struct PendingFill {
    CBaseCollection* collection = nullptr;
    std::shared_ptr<FetchedAlbumPictures> fetched;
    std::size_t next = 0;
    std::function<bool()> go_on;
    std::function<void()> done;
};

void FillSlice(const std::shared_ptr<PendingFill>& fill) {
    for (;;) {
        std::vector<CLiveObject*>& pictures = fill->fetched->pictures;
        const std::size_t end = std::min(pictures.size(), fill->next + kFillSlice);
        for (; fill->next < end; ++fill->next) {
            CLiveObject*& picture = pictures[fill->next];
            if (picture && fill->collection->FindIndex(picture->GetKey()) == 0 &&
                fill->collection->AddObject(picture) >= 0)
                picture = nullptr;
        }
        if (fill->next >= pictures.size()) {
            fill->done();
            return;
        }
        if (platform::PostToUiThread([fill] {
                if (fill->go_on()) FillSlice(fill);
            }))
            return;
        // Nothing runs the user-interface thread's turns: the rest now.
    }
}

}  // namespace

void FillCollectionInSlices(CBaseCollection* collection, std::shared_ptr<FetchedAlbumPictures> fetched,
                            std::function<bool()> go_on, std::function<void()> done) {
    if (!collection || !fetched || !go_on || !done) return;
    auto fill = std::make_shared<PendingFill>();
    fill->collection = collection;
    fill->fetched = std::move(fetched);
    fill->go_on = std::move(go_on);
    fill->done = std::move(done);
    FillSlice(fill);
}

FetchedAlbumPictures::~FetchedAlbumPictures() {
    // Taken from their reading collection's registry: their one reference is their end.
    ReleaseLiveObjects(pictures);
}

bool FetchAlbumPicturesLater(const std::string& album_guid,
                             std::function<void(std::shared_ptr<FetchedAlbumPictures>)> done) {
    if (album_guid.empty() || !done) return false;
    // What the read fills; it lives until the command after the read has handed its
    // pictures on, whichever thread lets it go last.
    struct Reading {
        std::unique_ptr<CSelfManagedCollection> pictures{CSelfManagedCollection::Create("AlbumPicturesRead")};
        int changed = 0;
    };
    auto reading = std::make_shared<Reading>();
    if (!DBFetchFilesInAlbum(album_guid, reading->pictures.get(), &reading->changed)) return false;
    const bool posted = g_DBDispatch.Post(new CLiveFunctionCmd([reading, done = std::move(done)] {
        auto fetched = std::make_shared<FetchedAlbumPictures>();
        reading->pictures->RemoveEach(&fetched->pictures);
        // Out of the reading collection's registry, so that the collection that takes them
        // registers them as its own and the registry's end does not take them along.
        if (const CLiveObjectManagerRef registry = reading->pictures->GetManager()) {
            for (CLiveObject* picture : fetched->pictures) registry->Unregister(picture);
        }
        fetched->changed = reading->changed != 0;
        reading->pictures.reset();
        platform::PostToUiThread([fetched, done] { done(fetched); });
    }));
    // Refused (the dispatcher is going): the read may still be running into the collection
    // held here.
    if (!posted) DBWaitForQueue();
    return posted;
}

namespace {
std::mutex g_reader_mutex;  // guards g_reader
AddressBookReader g_reader;
}  // namespace

void SetAddressBookReader(AddressBookReader reader) {
    std::lock_guard<std::mutex> lock(g_reader_mutex);
    g_reader = std::move(reader);
}

bool ImportAddressBook(const std::vector<std::string>& files, AddressBookMap* map) {
    if (!map) return false;
    AddressBookReader reader;
    {
        std::lock_guard<std::mutex> lock(g_reader_mutex);
        reader = g_reader;
    }
    if (!reader) return false;
    try {
        reader(files, map);
    } catch (const std::exception& e) {
        LogPrintf("The address book could not be read: %s\n", e.what());
        return false;
    } catch (...) {
        return false;
    }
    return !map->empty();
}

}  // namespace services
