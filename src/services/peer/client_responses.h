// CClientResponseHandler: merges the answers of other clients on one worker: a contact's
// album list into AlbumInfo rows and the remote-album collection, an album's file list into
// FileInfo rows and the album's own collection. Windows that sent requests with an event of
// their own hand their answer lists to Post (this worker's queue) instead of merging on the
// user-interface thread, so two merges never run on one collection at once. Lists still
// queued when the worker stops are released unmerged.
//
// A relationship answer changes how a listed contact (the contacts of contacts.h) holds the
// user; an online-status answer stores the contact's status.
//
// An answer whose signature failed to verify (value 1) is logged and not merged. Answers of
// contacts whose key is not known (2) are merged as before.
//
// A contact's program may be hostile or broken, so an answer is merged only as the answer to
// the request the user sent that peer: of the kind asked and, for a file list, for the album
// asked. It changes only what belongs to that contact: album and picture records of his
// (owner and machine), new ones, and the views of his albums; never one of the user's own
// albums or pictures, a built-in album, or another member's. An album belongs to the member
// who lists it, whoever listed its id first: when another record holds the id he lists an
// album by, his album is kept under an id of its own (a new one), with the id he lists it by in
// its AI_AlbumI1, and his file lists and what the user asks of him about it are told apart by
// that. A picture whose id another record holds is kept the same way under an id of its own,
// the id he lists it by in a ListedFile row; what is sent to him names it by his id. The album
// type stored is his private or public ("0009", "0010") whatever he writes, the local flag is 0
// and a picture's folder is none. One answer merges at most kMaxContactAlbums albums or
// kMaxAlbumFiles pictures, and a member's albums hold kMaxContactFiles pictures in all (the
// rest are left out and logged); a picture an album no longer lists goes with its record
// once no album lists it, and a file list for an album he never listed is not merged. Pictures
// are stored in slices of kMergeSlice so that other reads of the database are served between
// them.
//
// Rows views read are never rewritten: a changed album or picture comes in a new live object
// that takes the old one's place in its collection (CLiveCollection::ChangeRecord, made from
// the row held at that moment, or Replace for one nobody held). Only what the contact lists is
// ever stored, and of a held row only the columns the list changed: what the user or another
// writer stored in the rest meanwhile (a view count, the size a download announced) stays. The
// user's looks at a contact's album are counted here too (PostAlbumView), between merges.
//
// Answer lists: [0 result code, 1 peer id (owned text), 2 request (peermsg::Message*),
// 3 reply (peermsg::Message*, may be null), 4 the peer's standing (PeerStanding)]; the list owns the
// documents.
//
// One contact's long merge never holds another's answers: between the slices of a file list
// the worker merges the answers of other contacts that came meanwhile (each contact's answers
// still in the order they came).
//
// Threading: Start and Stop on the user-interface thread (Stop never on the worker); the
// merges run on the worker and wait for the database thread.
// Ownership: the collections are not owned and must outlive the handler.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "core/listener_queue.h"
#include "core/live_collection.h"
#include "net/net_interfaces.h"

class CLiveEvent;
class CT_AlbumInfo;
namespace peermsg {
struct GetAlbumInfoListResponse;
struct GetAlbumFileInfoListResponse;
struct InformPeerTypeResponse;
struct Message;
}  // namespace peermsg

namespace services {

// A member's albums as one answer may list them (a member with more is a program gone wrong).
inline constexpr std::size_t kMaxContactAlbums = 1000;
// The pictures of one album as one answer may list them: a contact's album of 100,000
// pictures lists whole, as the user's own library holds that many.
inline constexpr std::size_t kMaxAlbumFiles = 100000;
// The pictures of all of a member's albums the user keeps records of: room for his largest
// album twice and a half; a list that would pass it merges what fits.
inline constexpr std::size_t kMaxContactFiles = 250000;
// Pictures stored per database command while a file list is merged.
inline constexpr std::size_t kMergeSlice = 500;

// One more look at a contact's album: a copy of its row with the view count one higher takes
// the live row's place in `remote_albums` and is stored. False, with nothing done, for an album
// the collection does not hold. Called by the client-response worker for the looks posted to
// it; a program without the worker calls it on its own thread.
bool CountRemoteAlbumView(CLiveCollection* remote_albums, const std::string& album_guid);

// The id a contact lists his album by: the one the user keeps it under, unless it has an id of
// its own (see the class comment).
std::string ListedIdOf(const CT_AlbumInfo& row);
// A copy of the row of the album in `remote_albums` that `owner` lists by `listed` (any owner's
// when `owner` is empty): the album kept under that id when it is his, else his album kept
// under an id of its own for it. False when he has none.
bool FindListedRemoteAlbum(CBaseCollection* remote_albums, const std::string& listed,
                           const std::string& owner, CT_AlbumInfo* row);

// The collection of that 32-character name, or a new self-managed one registered under it,
// with a reference for the caller (any thread); `existed` (may be null) says which. A new one
// keeps its first reference for its listing, which the user's shutdown retires.
CollectionRef<CLiveCollection> FindOrCreateCollection(const std::string& name, bool* existed);

class CClientResponseHandler {
  public:
    // `remote_albums`: the collection of every contact's albums; `contacts`: the contacts.
    CClientResponseHandler(CBaseCollection* remote_albums, CBaseCollection* contacts);
    ~CClientResponseHandler();

    bool Start();
    void Stop();
    bool IsRunning() const { return running_.load(); }
    CLiveEvent* GetEvent() const { return event_; }
    // Hands a popped answer list (layout above) to the worker, which releases it once merged.
    void Post(ArgListRef answer);
    // The user looked at a contact's album: the worker counts it (CountRemoteAlbumView) between
    // merges. Looks still queued when the worker stops are not counted.
    void PostAlbumView(const std::string& album_guid);

    // One answer, as the worker handles it.
    void ProcessResponse(const ArgList& answer);
    void DispatchResponse(const std::string& peer, const peermsg::Message& request, const peermsg::Message& reply,
                          PeerStanding standing);
    void MergeAlbumList(const std::string& peer, const peermsg::GetAlbumInfoListResponse& list);
    void MergeFileList(const std::string& peer, const peermsg::GetAlbumFileInfoListResponse& list);
    // Tests: smaller bounds than kMaxContactAlbums, kMaxAlbumFiles and kMaxContactFiles.
    void TEST_SetBounds(std::size_t albums, std::size_t album_files, std::size_t contact_files) {
        max_albums_ = albums;
        max_album_files_ = album_files;
        max_contact_files_ = contact_files;
    }
    // Tests: runs `hook` on the merging thread each time a long merge lets others in (also
    // off the worker, where it lets no one in).
    void TEST_SetYieldHook(std::function<void()> hook) { yield_hook_ = std::move(hook); }
    // The access a listed contact gives the user ("0002" private, "0003" listed without);
    // when it changed, the contact's album list is asked for again.
    void ApplyRelationship(const std::string& peer, const peermsg::InformPeerTypeResponse& answer);

  private:
    void Run();
    // Takes the next message off the queue (waiting for one when `wait`): an answer joins those
    // waiting to be merged, a look is counted at once, a quit is remembered. False when none
    // was there.
    bool TakeMessage(bool wait);
    void Merge(const ArgList& answer);
    // Between the slices of a long merge for `peer`: the answers of other contacts that came
    // meanwhile are merged now, so one contact's album of 100,000 pictures never holds another
    // contact's album list. The same contact's answers keep their order. Only on the worker,
    // and never from within a merge it runs while yielding.
    void YieldToOthers(const std::string& peer);
    void SendAlbumListRequest(const std::string& peer);
    // Whether the album may take what `peer` (on `machine`) lists for it: a well-formed id that
    // is none of the user's or built-in albums, and either has no record (`is_stored` false)
    // or a record of his; `stored` gets the record.
    bool IsContactsAlbum(const std::string& peer, const std::string& machine, const std::string& album,
                         CT_AlbumInfo* stored, bool* is_stored) const;
    static bool IsRowOf(const CT_AlbumInfo& row, const std::string& peer, const std::string& machine);
    // The id the user keeps the album `peer` lists by `listed` under: that id, unless another
    // record (the user's, another member's, or his under an id of its own) holds it; then the
    // id of its own he has, or a new one. False for an id no contact's album may have.
    bool PlaceListedAlbum(const std::string& peer, const std::string& machine, const std::string& listed,
                          std::string* local) const;
    // The id the user keeps `peer`'s album listed by `listed` under (`listed` itself unless it
    // has one of its own).
    std::string LocalAlbumOf(const std::string& peer, const std::string& listed) const;
    void HandleClientError(int code, const std::string& peer, const peermsg::Message* request,
                           const peermsg::Message* reply);
    // The contact's machine id from his record; false when the peer is no contact.
    bool MachineOf(const std::string& peer, std::string* machine) const;

    CBaseCollection* remote_albums_;
    CBaseCollection* contacts_;
    CLiveEvent* event_ = nullptr;
    CLiveListenerQueue queue_;
    std::thread worker_;
    // The worker's own: answers taken off the queue and not merged yet, in their order; whether
    // a quit came; whether it is merging other contacts' answers within a long merge.
    std::deque<ArgListRef> waiting_;
    bool quitting_ = false;
    bool yielding_ = false;
    std::atomic<std::thread::id> worker_id_{};  // set by the worker
    std::atomic<bool> running_{false};
    std::size_t max_albums_ = kMaxContactAlbums;
    std::size_t max_album_files_ = kMaxAlbumFiles;
    std::size_t max_contact_files_ = kMaxContactFiles;
    std::function<void()> yield_hook_;
};

}  // namespace services
