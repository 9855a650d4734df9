// Searches and public-sharing notices.
//
// Every search shows its results in a result album: a temporary album (kind "0006") in the
// opened-albums collection with a collection of its own, named by the album's GUID, into
// which the results arrive. A search of the user's own albums is answered by the local
// database; a search of the whole network, by words or by picture likeness (the find-alike
// signature), goes to the central service, whose answer the server-response handler adds to
// the result collection it finds in the request's SearchRequestContext.
//
// The service learns which pictures can be found from public-sharing notices
// (PublishPublicShares): batches of at most 500 of the user's public pictures with their
// albums, descriptions and signatures, sent from the public-share thread.
//
// The picture library sits below the sharing services, so sending, the online state and the
// status text come through SearchServices; the application registers the real ones
// (services::SendServerRequestAsync on the server-response event, services::IsOnline).
//
// Threading: searches start on the UI thread and never make a signature there: the
// find-alike search computes it on a background thread (WaitForSearchWork joins those).
// PublishPublicShares runs on the public-share thread (StartPublicShareBuild,
// WaitForPublicShareBuild) and hands its status texts to the UI as copies, never waiting for
// the UI. The opened-albums functions may be called from any thread (the collections carry
// their own locks).
// Ownership: result albums belong to the opened-albums collection, and each holds the first
// reference of its result collection until CloseOpenAlbum retires it; the views that show it,
// the local search that fills it, the decodes and pulls that report to it and the answer being
// applied to it hold their own (core/live_collection.h), so it goes with the last of them. A
// SearchRequestContext names its collection (an answer for a closed album finds nothing) and
// holds one reference of its query picture.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/live_collection.h"
#include "database/live_thumb_object.h"

class CBaseCollection;
namespace srvmsg {
struct Message;
struct SharedFile;
struct SearchResult;
}  // namespace srvmsg

namespace pictures {

// What a network search hands to the server-response handler with its request.
struct SearchRequestContext {
    SearchRequestContext() = default;
    SearchRequestContext(const SearchRequestContext&) = delete;
    SearchRequestContext& operator=(const SearchRequestContext&) = delete;
    ~SearchRequestContext();

    std::string collection_id;          // the result collection, 32 characters
    int find_alike = 0;                 // 0 words, 1 find-alike
    // Find-alike: the collection whose manager owns `item`, held until `item` is let go (the
    // view it came from may close while the search is out).
    CollectionRef<CLiveCollection> item_owner;
    CLiveThumbObject* item = nullptr;   // find-alike: the query picture, one reference held
};
// Frees a context handed over as a number (the cleanup of an asynchronous send).
void ReleaseSearchRequestContext(std::intptr_t context);

struct SearchServices {
    // Sends a server request without waiting; the answer goes to the server-response handler
    // with the context (null for notices). False when it could not be sent.
    std::function<bool(std::unique_ptr<srvmsg::Message> request, std::unique_ptr<SearchRequestContext> context)>
        send_server_request;
    std::function<bool()> is_online;
    // The main window's status text ("" clears it). Called on the public-share thread; it must
    // not wait for the UI: the default posts a copy to the UI thread for the receiver set with
    // SetStatusTextReceiver.
    std::function<void(const std::string& text)> show_status;
    // Runs work off the UI thread. The default: a thread of its own, joined by
    // WaitForSearchWork. Tests may run it in place.
    std::function<void(std::function<void()> work)> run_in_background;
    // A draw in 0 ... 32767 for the start of a partial publication.
    std::function<int()> random_15bit;
    // The user's settings (MaxPublicUpload, ShowAdultContent, IsFirewalled, ClientGUID,
    // MachineGUID); the default reads the user's store.
    std::function<bool(const std::string& name, std::uint32_t* value)> get_int;
    std::function<bool(const std::string& name, std::string* value)> get_string;
};
// Replaces the services (an empty member falls back to its default; without a sender nothing
// is sent and the searches that need one fail).
void SetSearchServices(SearchServices services);
// The UI-thread receiver of the status texts the default show_status posts (null: none).
void SetStatusTextReceiver(std::function<void(const std::string& text)> receiver);
// Shows a text in the main window's status bar through the services' show_status; any thread.
void ShowStatusText(const std::string& text);

// --- result albums ---------------------------------------------------------------------

// The opened albums: global collection 6 (albums from searches and share lists).
CBaseCollection* OpenedAlbums();
// A result album with the caption and its empty result collection (the album's reference:
// valid on the UI thread until the album is closed); null when the opened albums do not exist.
CBaseCollection* CreateSearchCollection(const std::string& caption);
// Shows a text in the view of a collection while it has no item.
void SetCollectionMessage(const std::string& collection_id, int string_id);
// Empties and retires the result collection of the opened album at `position` (0-based, in
// display order) and removes the album; false when there is none there.
bool CloseOpenAlbum(int position);
void CloseAllOpenAlbums();
// Takes the picture out of the collection of every opened album.
void RemoveFromOpenAlbums(const std::string& file_guid);

// --- searches --------------------------------------------------------------------------

// Searches the user's own albums (`local`) or the whole network for `text`; `type_map` picks
// content categories. The result collection, or null with `*error` set: no words, no sender,
// or a request that could not be sent (its album then stays with "Searching...").
CBaseCollection* StartSearch(bool local, const std::string& text, const std::string& type_map, std::string* error);
// The network search of `text` into `collection`; false when it could not be sent.
bool StartPublicSearch(const std::string& text, const std::string& type_map, CBaseCollection* collection,
                       std::string* error);
// Searches the network for pictures like `item`, a picture of `owner` (the shown collection,
// whose manager owns it; null for a picture of none). The signature is made (or read) on a
// background thread; with one, a result album is made and the search sent. Both are held until
// the answer has been handled. `done` (optional) is called there with "" on success or the
// reason why nothing was searched.
bool StartFindAlikeSearch(CLiveThumbObject* item, CLiveCollection* owner,
                          std::function<void(const std::string& error)> done = nullptr);
// Joins every background search job.
void WaitForSearchWork();
// True for a well-formed signature: 176 characters of Base64 holding the 132-byte record.
bool IsWellFormedSignature(const std::string& signature);

// --- public-sharing notices ------------------------------------------------------------

// A PublicShareFileNotify request without files.
std::unique_ptr<srvmsg::Message> NewPublicShareNotice();
// The public albums holding the file into the record's album texts ("name (description)"),
// and its rating: "9999" when one of them is rated so, else "0001". False when the albums
// could not be read.
bool ListContainingPublicAlbums(const std::string& file_guid, srvmsg::SharedFile* record);
// The album texts and the rating of a file, when the caller knows them already.
struct PublicShareFacts {
    std::string rating;
    std::vector<std::string> albums;
};
// Publishes the pictures of `files` (CLiveThumbObjects) to the service, starting at a random
// position when there are more than MaxPublicUpload, in notices of 500; stops when the user
// goes offline. `facts` (optional) gives albums and ratings by file GUID. Always true.
bool PublishPublicShares(CBaseCollection* files, const std::map<std::string, PublicShareFacts>* facts);
// The first position published of `count` files when at most `max` may go, from a draw in
// 0 ... 32767.
int PublicShareStart(int count, int max, int draw);
// Runs `build` on the public-share thread; false (nothing run) while one runs.
bool StartPublicShareBuild(std::function<void()> build);
// Waits until the public-share thread (if any) has ended.
void WaitForPublicShareBuild();

// A picture found by a network search: carries the service's record of the hit.
class CLiveSearchResultObject : public CLiveThumbObject {
  public:
    explicit CLiveSearchResultObject(const GuidKey& file_guid);
    ~CLiveSearchResultObject() override;
    // Attaches the record (owned; the one before is freed). As SetData: only while the object
    // is its maker's alone; refused once it is shared.
    void SetResult(std::unique_ptr<srvmsg::SearchResult> result);
    const srvmsg::SearchResult* GetResult() const { return result_.get(); }
    // Search result objects that exist now.
    static int GetInstanceCount();

  protected:
    // Drops the rendition and the record.
    void ReleaseData() override;

  private:
    std::unique_ptr<srvmsg::SearchResult> result_;
};

}  // namespace pictures
