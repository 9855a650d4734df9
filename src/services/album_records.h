// What the panes, dialogs and services share about the user's own album rows: the meaning
// of the type, shared-state and rating codes, counting an album's pictures (with a two-slot
// cache for list painting), creating an album, the confirmations before deleting albums or
// pictures, emptying a collection, and the address-book import of the contact dialogs.
//
// Album codes: AI_AlbumTy "0002" public, "0003" private, "0007" built-in private, "0008"
// built-in public, "0009"/"0010" a contact's private/public album; AI_Offline "0001" not
// shared, "0002" shared; AI_AlbumRa "0001" general audience, "9999" adult.
//
// Threading: the predicates are pure. The count cache has its own lock. CreateAlbum and the
// database counts wait for the database thread, so they are never called on it. The
// confirmations ask through services::ServiceDialogs() and run on the user-interface thread.
// Ownership: rows and collections stay the caller's.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database/db_albums.h"
#include "database/db_tables.h"

class CBaseCollection;
class CLiveObject;

namespace services {

// Each takes an album row; every one answers false for no row.
bool IsUserAlbum(const CT_AlbumInfo* row);          // "0002" or "0003"
bool IsAlbumOffline(const CT_AlbumInfo* row);       // AI_Offline exactly "0001"
bool IsAlbumOnline(const CT_AlbumInfo* row);        // AI_Offline exactly "0002"
bool IsPublicAlbum(const CT_AlbumInfo* row);        // "0002"
bool IsPrivateAlbum(const CT_AlbumInfo* row);       // "0003"
bool IsDefaultPrivateAlbum(const CT_AlbumInfo* row);  // "0007"
bool IsDefaultPublicAlbum(const CT_AlbumInfo* row);   // "0008"
bool IsDefaultAlbum(const CT_AlbumInfo* row);       // "0007" or "0008"
bool IsGeneralRatedAlbum(const CT_AlbumInfo* row);  // rating "0001"
bool IsAdultRatedAlbum(const CT_AlbumInfo* row);    // rating "9999"
bool IsSharedPublicAlbum(const CT_AlbumInfo* row);  // "0002" and shared

// Some album of `albums` (by default the user's albums collection) is shared and is not a
// built-in one. Asked before signing out at exit.
// True when one album row of the collection passes `test` (which may be given null rows).
bool AnyAlbum(const CBaseCollection* albums, const std::function<bool(const CT_AlbumInfo*)>& test);
bool HasSharedAlbums(const CBaseCollection* albums);
bool HasSharedAlbums();

// The album's album-file links, counted in the database (0 when it cannot be asked).
int GetAlbumFileCount(const std::string& album_guid);

// Two slots of (album, count), filled in turn. An empty album is never answered from the
// cache, so a picture added to it shows at once.
class AlbumFileCountCache {
  public:
    using Counter = std::function<int(const std::string& album_guid)>;
    explicit AlbumFileCountCache(Counter counter) : counter_(std::move(counter)) {}
    int Get(const std::string& album_guid);
    void Reset();

  private:
    struct Slot {
        std::string guid;
        int count = -1;
    };
    Counter counter_;
    std::mutex mutex_;  // guards slots_ and next_
    Slot slots_[2];
    int next_ = 0;
};

// The process-wide cache over GetAlbumFileCount (the album dialog resets it when albums
// change).
int GetAlbumFileCountCached(const std::string& album_guid);
void ResetAlbumFileCountCache();

// What the user chooses for a new album (the database's one struct for it).
using ::NewAlbum;

// Fills `row` as a new album of this user and machine, empties `selection` (the shared
// picture-selection collection, left not live) and stores the album with it, so it starts
// empty. On success a new album object with a copy of the row joins `albums` (when given).
// False, adding nothing, when the database refused the album.
bool CreateAlbum(const NewAlbum& album, CT_AlbumInfo* row, CBaseCollection* selection, CBaseCollection* albums);

// Every album that holds the file is marked changed (AI_ReadSta "0001", stamped now, or a
// second past its stamp when that is now already, so that each change reads as one; stored;
// the album the albums collection holds changes with it, see DBChangeAlbum) and its stored
// card picture is dropped, to be drawn again from the changed picture. True when one of them
// is shared (the contacts are the caller's to tell). Waits for the database: never on its
// thread.
bool MarkAlbumsHoldingFileChanged(const std::string& file_guid);

// Asks before deleting albums (or pictures) unless the user turned the question off
// (AlbumDeleteConfirm / FileDeleteConfirm 0); true when the delete may go ahead.
bool ConfirmAlbumDelete(bool several);
bool ConfirmFileDelete(bool several);

// Switches the collection off and releases and removes every object; the collection is left
// not live.
void EmptyCollection(CBaseCollection* collection);
// As EmptyCollection: the collection is empty at once, but its objects
// (and its bookkeeping of them) are let go a slice at a time, each slice a turn of the user-interface thread
// of its own (at once where nothing runs that thread's turns). Letting a 10,000-picture album go in one piece
// held the window for tens of milliseconds. User-interface thread.
void EmptyCollectionInSlices(CBaseCollection* collection);

// An album's pictures as the database thread read them for FetchAlbumPicturesLater: new
// picture objects registered nowhere, for a collection to take with AddObject (a taken one is
// set to null here); those left are deleted with this. `changed`: reading them rewrote or
// deleted records (pictures changed or gone on disk, dead links), as DBFetchFilesInAlbum's
// out value says.
struct FetchedAlbumPictures {
    FetchedAlbumPictures() = default;
    ~FetchedAlbumPictures();
    FetchedAlbumPictures(const FetchedAlbumPictures&) = delete;
    FetchedAlbumPictures& operator=(const FetchedAlbumPictures&) = delete;

    std::vector<CLiveObject*> pictures;
    bool changed = false;
};

// Reads the album's pictures again (what DBFetchFilesInAlbum reads) without the caller
// waiting: the read is queued on the database thread behind everything posted before, and
// `done` is posted to the user-interface thread with what it read. Re-reading a large album
// while a folder scan keeps the database thread busy held the window for as long as the read
// waited and ran. False when nothing could be queued (`done` is never called then); when the
// post to the user-interface thread fails, the pictures are let go unseen.
bool FetchAlbumPicturesLater(const std::string& album_guid,
                             std::function<void(std::shared_ptr<FetchedAlbumPictures>)> done);

// Adds the pictures read to `collection` (those whose key it holds already are left to
// `fetched`), in their order, a slice at a time, each slice a turn of the user-interface
// thread of its own (all at once where nothing runs those turns); then runs `done`. Before each
// slice after the first `go_on` is asked: false stops the fill (the pictures not added go with
// `fetched`, `done` never runs). Adding a 2,000-picture album's objects in one piece held the
// window past a frame. User-interface thread; the collection must stay while `go_on` says yes.
void FillCollectionInSlices(CBaseCollection* collection, std::shared_ptr<FetchedAlbumPictures> fetched,
                            std::function<bool()> go_on, std::function<void()> done);

// One entry of an address book: the e-mail address is the map key.
struct AddressBookEntry {
    std::string display_name;
    std::string email;
    std::string nickname;
};
using AddressBookMap = std::map<std::string, AddressBookEntry>;
// Reads the address-book files the user named (vCard, CSV ...) into a map; registered by the
// contact dialogs, which own the readers. Returns whether it read anything.
using AddressBookReader = std::function<bool(const std::vector<std::string>& files, AddressBookMap* out)>;
void SetAddressBookReader(AddressBookReader reader);
// Fills `map` from the named files through the registered reader; true when the map holds
// at least one entry afterwards. A reader that throws gives false.
bool ImportAddressBook(const std::vector<std::string>& files, AddressBookMap* map);

}  // namespace services
