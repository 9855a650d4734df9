/*
 * Computes the facts shown for viewed albums, pictures and viewers, and sorts those records for
 * the lists. Data comes in through the callbacks of ViewFactsSource and is stored in the records'
 * display fields, where a negative number means not computed yet. The Ensure functions fill such
 * fields one record at a time, and PrefetchPictureFacts fills many from a single fetch. The
 * comparisons only read these fields, so the facts have to be there before a sort by popularity or
 * latest view; SortedAlbums and SortedPictures see to that themselves.
 */
#include "dialogs/model/history/view_history_rules.h"

#include <strings.h>

#include <algorithm>

#include "core/time_format.h"
#include "database/db_contacts.h"
#include "services/contacts.h"
#include "services/peer/stranger_holds.h"

namespace dialogs::history {

namespace {

// Later first; 0 for equal texts.
int LaterFirst(const std::string& a, const std::string& b) {
    // Dates are compared as plain text, so this relies on stamps whose text order is their time
    // order. An empty date is less than any other text and therefore ends up last.
    if (a == b) return 0;
    return a > b ? -1 : 1;
}

int NameOrder(const std::string& a, const std::string& b) { return a.compare(b) < 0 ? -1 : a == b ? 0 : 1; }

int GreaterFirst(long long a, long long b) { return a == b ? 0 : (a > b ? -1 : 1); }

// Fetches the viewers of a record into a local cache: the count (0 when the fetch failed)
// and the latest date.
template <class Fetch, class Row>
void FetchViewerFacts(const Fetch& fetch, const Row* row, int* count, std::string* latest) {
    // The viewer list lives only for this call; just its size and latest date are kept.
    CViewerListPtrs viewers;
    if (fetch && fetch(row, &viewers)) {
        *count = viewers.GetCount();
        *latest = LatestViewDate(viewers);
    } else {
        *count = 0;
        latest->clear();
    }
}

// A negative result must not reach a record, where it would mean "not computed" and cause the same
// query at each later call.
int CountOrZero(int count) { return count < 0 ? 0 : count; }

// A viewer the user keeps no contact row for, whose inbox items name him nowhere: the names the
// service gave for his id lately, else the text for a member the program knows no name of.
int NamedViewers(int fetched, CViewerListPtrs* viewers) {
    // Passes the fetch result through unchanged, so a failed fetch stays a failure for the caller
    // and no names are looked up for it.
    if (!fetched || !viewers) return fetched;
    for (const auto& [key, viewer] : *viewers) {
        // A viewer with a contact row, or one that already has a display name, keeps what it has.
        if (viewer->contact_row || !GetContactDisplayName(viewer.get()).empty()) continue;
        StrangerName who;
        if (KnownStrangerName(viewer->CB_UserGUI.Value(), &who)) {
            viewer->CB_Usernam.SetValue(who.username);
            viewer->CB_Alias.SetValue(who.alias);
        }
        // Asked a second time because the remembered name may be missing or may itself give an
        // empty display name.
        if (GetContactDisplayName(viewer.get()).empty())
            viewer->CB_Usernam.SetValue(GetContactNameById(viewer->CB_UserGUI.Value()));
    }
    return fetched;
}

}  // namespace

ViewFactsSource DatabaseViewFacts() {
    ViewFactsSource s;
    // The fetch runs first, as the argument, and fills `viewers`; NamedViewers then completes the
    // names in that same list.
    s.fetch_album_viewers = [](const CT_AlbumInfo* album, CViewerListPtrs* viewers) {
        return NamedViewers(DBFetchAlbumViewersForAlbum(album, viewers), viewers);
    };
    s.fetch_picture_viewers = [](const CT_FileInfo* file, CViewerListPtrs* viewers) {
        return NamedViewers(DBFetchImageViewersForFile(file, viewers), viewers);
    };
    s.count_views = [](const CDBTable* file) { return DBCountPictureViews(file); };
    s.count_downloads = [](const CDBTable* file) { return DBCountPictureDownloads(file); };
    s.count_views_by = [](const CDBTable* file, const CT_ContactBaseInfo* contact) {
        return DBCountPictureViewsByContact(file, contact);
    };
    s.count_downloads_by = [](const CDBTable* file, const CT_ContactBaseInfo* contact) {
        return DBCountPictureDownloadsByContact(file, contact);
    };
    s.fetch_picture_facts = [](std::map<std::string, PictureViewFacts>* facts) {
        return DBFetchPictureViewFacts(facts);
    };
    return s;
}

std::string LatestViewDate(const CViewerListPtrs& viewers) {
    std::string latest;
    // Starting from the empty text makes the result empty when there are no viewers or none has a
    // date.
    for (const auto& [key, viewer] : viewers) latest = std::max(latest, viewer->activity.ACDate.Value());
    return latest;
}

void EnsureAlbumFacts(CViewed_CT_AlbumInfo* album, const ViewFactsSource& source) {
    // The number alone marks both facts as computed, which is why display_text is always written
    // along with it.
    if (!album || album->display_number >= 0) return;
    int count = 0;
    FetchViewerFacts(source.fetch_album_viewers, static_cast<const CT_AlbumInfo*>(album), &count,
                     &album->display_text);
    // Stored even when the fetch failed: the 0 stops further attempts.
    album->display_number = count;
}

void PrefetchPictureFacts(const CFileViewListPtrs& cache, const ViewFactsSource& source) {
    if (!source.fetch_picture_facts || cache.IsEmpty()) return;
    std::map<std::string, PictureViewFacts> facts;
    if (!source.fetch_picture_facts(&facts)) return;
    // Stands in for pictures the fetch did not return, so they too leave the "not computed" state
    // and are not queried one by one later.
    static const PictureViewFacts kNone;
    for (const auto& [key, picture] : cache) {
        // The cache and the fetched facts must use the same key for a picture, or it would be
        // taken for one without events.
        auto it = facts.find(key);
        const PictureViewFacts& f = it == facts.end() ? kNone : it->second;
        int* n = picture->display_numbers;
        // Each slot is tested separately, so facts a record has already computed are not
        // overwritten by the fetch.
        if (n[kPictureViews] < 0) n[kPictureViews] = f.views;
        if (n[kPictureDownloads] < 0) n[kPictureDownloads] = f.downloads;
        // The latest date belongs to the viewer count and is set only together with it.
        if (n[kPictureViewers] < 0) {
            n[kPictureViewers] = f.viewers;
            picture->display_text = f.latest;
        }
    }
}

void EnsurePictureFacts(CViewed_CT_FileInfo* picture, const ViewFactsSource& source) {
    if (!picture) return;
    int* n = picture->display_numbers;
    // A source without this callback counts as 0, which also marks the slot as computed.
    if (n[kPictureViews] < 0) n[kPictureViews] = CountOrZero(source.count_views ? source.count_views(picture) : 0);
    if (n[kPictureDownloads] < 0) {
        n[kPictureDownloads] = CountOrZero(source.count_downloads ? source.count_downloads(picture) : 0);
    }
    if (n[kPictureViewers] < 0) {
        FetchViewerFacts(source.fetch_picture_viewers, static_cast<const CT_FileInfo*>(picture), &n[kPictureViewers],
                         &picture->display_text);
    }
}

// The numbers belong to the pair of viewer and file, but the record does not note which file they
// were counted for. A viewer record must therefore not be reused for another file unless its slots
// are set back to -1.
void EnsureViewerFacts(CViewer_CT_ContactBaseInfo* viewer, const CT_FileInfo& file, const ViewFactsSource& source) {
    if (!viewer) return;
    int* n = viewer->display_numbers;
    if (n[kViewerViews] < 0) {
        n[kViewerViews] = CountOrZero(source.count_views_by ? source.count_views_by(&file, viewer) : 0);
    }
    if (n[kViewerDownloads] < 0) {
        n[kViewerDownloads] = CountOrZero(source.count_downloads_by ? source.count_downloads_by(&file, viewer) : 0);
    }
}

// The sizes are compared first, so a text that is merely the beginning of the other does not
// match.
bool SameGuid(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string CountsText(int views, int downloads) {
    return "Views: " + std::to_string(views) + " | Downloads: " + std::to_string(downloads);
}

std::string ViewDateText(const std::string& stamp) { return stamp.empty() ? std::string() : FormatLongDateTime(stamp); }

int CompareAlbums(int mode, const CViewed_CT_AlbumInfo& a, const CViewed_CT_AlbumInfo& b) {
    switch (mode) {
        // Any mode other than popularity and latest view falls to the default and sorts by name.
        case kSortByPopularity: return GreaterFirst(a.display_number, b.display_number);
        case kSortByLatestView: return LaterFirst(a.display_text, b.display_text);
        default: return NameOrder(a.AI_AlbumNa.Value(), b.AI_AlbumNa.Value());
    }
}

int ComparePictures(int mode, const CViewed_CT_FileInfo& a, const CViewed_CT_FileInfo& b) {
    switch (mode) {
        case kSortByPopularity: {
            auto sum = [](const CViewed_CT_FileInfo& r) {
                // Widened before adding, so two large counts cannot overflow an int.
                return static_cast<long long>(r.display_numbers[kPictureViews]) + r.display_numbers[kPictureDownloads];
            };
            return GreaterFirst(sum(a), sum(b));
        }
        case kSortByLatestView: return LaterFirst(a.display_text, b.display_text);
        default: return NameOrder(a.FI_Name.Value(), b.FI_Name.Value());
    }
}

int CompareViewers(int mode, const CViewer_CT_ContactBaseInfo& a, const CViewer_CT_ContactBaseInfo& b) {
    // Uses the date of the viewer's own event, which comes with the record, so no facts need
    // computing for this order.
    if (mode == kSortByLatestView) return LaterFirst(a.activity.ACDate.Value(), b.activity.ACDate.Value());
    return NameOrder(GetContactDisplayName(&a), GetContactDisplayName(&b));
}

std::vector<CViewed_CT_AlbumInfo*> SortedAlbums(const CAlbumViewListPtrs& cache, int mode,
                                                const ViewFactsSource& source) {
    std::vector<CViewed_CT_AlbumInfo*> order;
    for (const auto& [key, album] : cache) {
        // Done before the sort because the comparison takes const records and cannot compute
        // anything. Sorting by name skips it and costs no queries.
        if (mode != kSortByName) EnsureAlbumFacts(album.get(), source);
        order.push_back(album.get());
    }
    std::stable_sort(order.begin(), order.end(),
                     [mode](const auto* a, const auto* b) { return CompareAlbums(mode, *a, *b) < 0; });
    // The pointers are borrowed from the cache and are valid only as long as it keeps those
    // records.
    return order;
}

std::vector<CViewed_CT_FileInfo*> SortedPictures(const CFileViewListPtrs& cache, int mode,
                                                 const ViewFactsSource& source) {
    std::vector<CViewed_CT_FileInfo*> order;
    for (const auto& [key, picture] : cache) {
        // Slots that PrefetchPictureFacts has filled are skipped here, so calling it beforehand
        // saves the queries for each picture.
        if (mode != kSortByName) EnsurePictureFacts(picture.get(), source);
        order.push_back(picture.get());
    }
    std::stable_sort(order.begin(), order.end(),
                     [mode](const auto* a, const auto* b) { return ComparePictures(mode, *a, *b) < 0; });
    return order;
}

std::vector<CViewer_CT_ContactBaseInfo*> SortedViewers(const CViewerListPtrs& cache, int mode) {
    std::vector<CViewer_CT_ContactBaseInfo*> order;
    for (const auto& [key, viewer] : cache) order.push_back(viewer.get());
    std::stable_sort(order.begin(), order.end(),
                     [mode](const auto* a, const auto* b) { return CompareViewers(mode, *a, *b) < 0; });
    return order;
}

}  // namespace dialogs::history
