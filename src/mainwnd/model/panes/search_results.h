// CPublicSearchResults: turns one answer of the service to a public search into result
// thumbnails (CLiveSearchResultObject) in the search's result collection, and makes every
// result's owner known as a live contact so that its pictures can be fetched.
//
// Results are dropped when they are adult-rated and the user does not show adult content,
// when they are the user's own (text search) or the query picture itself (alike search), when
// their owner is ignored, and when the same file was listed already. A result's FI_Date is the
// time it arrived. An owner who is not a contact is added to the contacts collection only (not
// to the database) as a user with no relationship either way, shown online.
//
// FillPublicSearchResults is the filler the main window registers with the server-response
// handler (services::SetPublicSearchFiller; MakePublicSearchFiller builds it).
//
// Threading: runs on the server-response worker; the collections carry their own locks and a
// known contact's row is changed under the contacts lock (services::ChangeContact). Nothing
// here touches a window. Ownership: the query picture is held (one reference) while the set
// lives.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "services/server/server_responses.h"

class CBaseCollection;
class CLiveThumbObject;
class CT_FileInfo;
namespace srvmsg {
struct SearchResult;
struct PublicSearchResponse;
}  // namespace srvmsg
namespace pictures {
class CLiveSearchResultObject;
struct SearchRequestContext;
}  // namespace pictures

namespace mainwnd {

// What a result set reads of the user and the database; empty members take the program's
// own (settings, IsContactBlocked, DBGetFileInfoAndWait, the current time stamp).
struct PublicSearchEnv {
    std::string client_guid;  // "" reads ClientGUID
    int show_adult = -1;      // -1 reads ShowAdultContent
    std::function<bool(const std::string& owner)> is_blocked;
    std::function<bool(const std::string& file_guid, CT_FileInfo* row)> read_local_row;
    std::function<std::string()> now_stamp;
};

class CPublicSearchResults {
  public:
    CPublicSearchResults(std::string search_id, bool find_alike, CLiveThumbObject* query, PublicSearchEnv env);
    ~CPublicSearchResults();
    CPublicSearchResults(const CPublicSearchResults&) = delete;
    CPublicSearchResults& operator=(const CPublicSearchResults&) = delete;

    // The query picture first (ranking -1000, before every real result).
    void AddQueryPicture(CBaseCollection* collection);
    // True when the record became a result in `collection`.
    bool AddResult(CBaseCollection* collection, const srvmsg::SearchResult& record);
    // A new result object (one reference for the caller: the collection's AddObject takes it).
    pictures::CLiveSearchResultObject* MakeResultObject(const srvmsg::SearchResult& record);
    // Makes the record's owner known in the contacts collection, once per owner and answer.
    void UpdateOwner(const srvmsg::SearchResult& record);

  private:
    bool IsOwn(const std::string& peer) const;

    std::string search_id_;
    bool find_alike_;
    CLiveThumbObject* query_;
    std::string query_guid_;
    PublicSearchEnv env_;
    std::set<std::string> owners_seen_;  // upper case
    std::set<std::string> files_seen_;   // upper case
};

// Adds an answer's results to the collection named by the search, the query picture of an
// alike search first. How many results were added; -1 when the collection is gone.
int FillPublicSearchResults(const pictures::SearchRequestContext& search, const srvmsg::PublicSearchResponse& answer,
                            const PublicSearchEnv& env = {});
// The filler to register with services::SetPublicSearchFiller.
services::PublicSearchFiller MakePublicSearchFiller();
// Registers it (when the main frame is made) and clears it (before the frame goes). The
// filler touches collections only; their views hear of it through posted notices.
void RegisterPublicSearchFiller();
void UnregisterPublicSearchFiller();

}  // namespace mainwnd
