// The rules of the album and picture history windows without a window: the facts shown per
// record (last view date, viewer count, views and downloads), computed the first time they are
// needed and kept on the record, the orders of the three sort modes, and the texts of the
// cells.
//
// A record's facts start at -1 ("not computed"; db_history.h) and are computed once: a fetch
// or a count that fails leaves 0 (and an empty date), so a failing database is not asked again
// for every sort.
//
// Threading: the windows' thread; the facts source waits for the database thread.
// Ownership: records stay their caches'; the orders hold borrowed pointers.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/db_history.h"

namespace dialogs::history {

// The sort modes of both windows ("Album name"/"File name", "Most popular", "Latest view date").
enum HistorySort { kSortByName = 0, kSortByPopularity = 1, kSortByLatestView = 2 };

// The slots of a picture record's numbers and of a viewer record's numbers.
enum PictureFact { kPictureViews = 0, kPictureDownloads = 1, kPictureViewers = 2 };
enum ViewerFact { kViewerViews = 0, kViewerDownloads = 1 };

// Where the facts come from; the database by default (tests count the calls).
struct ViewFactsSource {
    std::function<int(const CT_AlbumInfo* album, CViewerListPtrs* viewers)> fetch_album_viewers;
    std::function<int(const CT_FileInfo* file, CViewerListPtrs* viewers)> fetch_picture_viewers;
    std::function<int(const CDBTable* file)> count_views;
    std::function<int(const CDBTable* file)> count_downloads;
    std::function<int(const CDBTable* file, const CT_ContactBaseInfo* contact)> count_views_by;
    std::function<int(const CDBTable* file, const CT_ContactBaseInfo* contact)> count_downloads_by;
    // Every picture's facts in one go (may be empty: then each record asks for its own).
    std::function<int(std::map<std::string, PictureViewFacts>* facts)> fetch_picture_facts;
};
// The database's. Its viewers are every member the totals count, contacts or not; one the user
// keeps no contact row for is named as his inbox items name him, else as the service named his
// id lately, else "(Unknown Contact)".
ViewFactsSource DatabaseViewFacts();

// The greatest ACDate among the viewers' events ("" for none; an empty date is below any).
std::string LatestViewDate(const CViewerListPtrs& viewers);

// Last view date (display_text) and viewer count (display_number) of an album, once.
void EnsureAlbumFacts(CViewed_CT_AlbumInfo* album, const ViewFactsSource& source);
// The facts of every picture of the cache not computed yet, from one fetch of all pictures'
// facts; a picture without events gets 0 and no date. Nothing when the fetch fails (each
// record then computes its own when needed).
void PrefetchPictureFacts(const CFileViewListPtrs& cache, const ViewFactsSource& source);
// Views, downloads, viewer count and last view date of a picture, once each.
void EnsurePictureFacts(CViewed_CT_FileInfo* picture, const ViewFactsSource& source);
// A viewer's views and downloads of `file`, once each.
void EnsureViewerFacts(CViewer_CT_ContactBaseInfo* viewer, const CT_FileInfo& file, const ViewFactsSource& source);

// Two GUID texts name the same object (letter case ignored).
bool SameGuid(const std::string& a, const std::string& b);

// "Views: 2 | Downloads: 1".
std::string CountsText(int views, int downloads);
// A stored date as the lists show it ("" for none).
std::string ViewDateText(const std::string& stamp);

// Negative when `a` is listed first. Name modes compare with case; "Most popular" puts the
// greater viewer count (albums) or views + downloads (pictures) first; "Latest view date" the
// later computed last view date, the one the date column shows. The facts must be computed.
int CompareAlbums(int mode, const CViewed_CT_AlbumInfo& a, const CViewed_CT_AlbumInfo& b);
int ComparePictures(int mode, const CViewed_CT_FileInfo& a, const CViewed_CT_FileInfo& b);
// Viewers: by display name in the first two modes, by their event's date (later first) in
// the third.
int CompareViewers(int mode, const CViewer_CT_ContactBaseInfo& a, const CViewer_CT_ContactBaseInfo& b);

// The records of a cache in the mode's order (stable: ties keep the cache's order); facts
// are computed on the way where the order needs them.
std::vector<CViewed_CT_AlbumInfo*> SortedAlbums(const CAlbumViewListPtrs& cache, int mode,
                                                const ViewFactsSource& source);
std::vector<CViewed_CT_FileInfo*> SortedPictures(const CFileViewListPtrs& cache, int mode,
                                                 const ViewFactsSource& source);
std::vector<CViewer_CT_ContactBaseInfo*> SortedViewers(const CViewerListPtrs& cache, int mode);

}  // namespace dialogs::history
