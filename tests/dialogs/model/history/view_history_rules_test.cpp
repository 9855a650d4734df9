// The history windows' rules without a window: facts computed once per record, the orders of
// the three sort modes, the cells' texts.
#include "dialogs/model/history/view_history_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace view_history_rules_test {

using namespace dialogs::history;

// A facts source that answers from tables and counts every question.
struct CountingFacts {
    // Reading a count with [] inserts a zero entry, so a check of calls.empty() has to come before
    // the first such read.
    std::map<std::string, int> calls;
    std::map<std::string, std::vector<std::string>> viewer_dates;  // object GUID -> dates
    bool fail = false;

    ViewFactsSource Source() {
        ViewFactsSource s;
        auto viewers = [this](const std::string& guid, CViewerListPtrs* out) {
            // Counted before the failure check, so a question that fails is counted too.
            ++calls["viewers " + guid];
            if (fail) return 0;
            int n = 0;
            // A GUID without an entry gives an empty list and success, which is a picture nobody
            // viewed and not an error.
            for (const std::string& date : viewer_dates[guid]) {
                auto v = std::make_unique<CViewer_CT_ContactBaseInfo>();
                v->activity.ACDate.SetValue(date);
                // The keys C0, C1 and so on are distinct, so each date becomes a viewer of its
                // own, even an empty date.
                out->SetAt("C" + std::to_string(n++), std::move(v));
            }
            return 1;
        };
        // Copies the viewers lambda, which holds this. The source may thus outlive this function's
        // locals, but not the CountingFacts object.
        s.fetch_album_viewers = [viewers](const CT_AlbumInfo* a, CViewerListPtrs* out) {
            return viewers(a->AI_AlbumGU.Value(), out);
        };
        s.fetch_picture_viewers = [viewers](const CT_FileInfo* f, CViewerListPtrs* out) {
            return viewers(f->FI_FileGUI.Value(), out);
        };
        // The comma operator counts the question first and then gives the answer, -1 for a
        // failure. The two counts per viewer below do not look at fail.
        s.count_views = [this](const CDBTable*) { return ++calls["views"], fail ? -1 : 2; };
        s.count_downloads = [this](const CDBTable*) { return ++calls["downloads"], fail ? -1 : 1; };
        s.count_views_by = [this](const CDBTable*, const CT_ContactBaseInfo*) { return ++calls["views by"], 2; };
        s.count_downloads_by = [this](const CDBTable*, const CT_ContactBaseInfo*) {
            return ++calls["downloads by"], 1;
        };
        return s;
    }
};

std::unique_ptr<CViewed_CT_FileInfo> Picture(const char* guid, const char* name, int views = -1, int downloads = -1,
                                            const char* latest = "") {
    auto p = std::make_unique<CViewed_CT_FileInfo>();
    p->FI_FileGUI.SetValue(guid);
    p->FI_Name.SetValue(name);
    // -1 stands for not computed yet. With the defaults the picture starts with no facts and the
    // Ensure functions have to ask; with counts given they find everything present.
    p->display_numbers[kPictureViews] = views;
    p->display_numbers[kPictureDownloads] = downloads;
    p->display_numbers[kPictureViewers] = views < 0 ? -1 : 1;  // with counts given, the date is known too
    p->display_text = latest;
    return p;
}

TEST(ViewHistoryFacts, AreComputedOnceAndAFailureIsNotAskedAgain) {
    CountingFacts facts;
    // Out of order and with one empty date: the empty one still counts as a viewer, so there are
    // 4, but the latest date is the greatest text, 20240301.
    facts.viewer_dates["P1"] = {"20240105 10:00:00", "", "20240301 09:00:00", "20240201 23:59:59"};
    const ViewFactsSource source = facts.Source();
    auto picture = Picture("P1", "a.jpg");
    for (int i = 0; i < 3; ++i) EnsurePictureFacts(picture.get(), source);
    EXPECT_EQ(2, picture->display_numbers[kPictureViews]);
    EXPECT_EQ(1, picture->display_numbers[kPictureDownloads]);
    EXPECT_EQ(4, picture->display_numbers[kPictureViewers]);
    EXPECT_EQ("20240301 09:00:00", picture->display_text);
    EXPECT_EQ(1, facts.calls["views"]);
    EXPECT_EQ(1, facts.calls["downloads"]);
    EXPECT_EQ(1, facts.calls["viewers P1"]);

    CViewed_CT_AlbumInfo album;
    album.AI_AlbumGU.SetValue("A1");
    facts.viewer_dates["A1"] = {"20230101 00:00:00"};
    EXPECT_EQ(-1, album.display_number);  // not computed yet
    EnsureAlbumFacts(&album, source);
    EnsureAlbumFacts(&album, source);
    EXPECT_EQ(1, album.display_number);
    EXPECT_EQ("20230101 00:00:00", album.display_text);
    EXPECT_EQ(1, facts.calls["viewers A1"]);

    // The viewer's counts belong to one picture, so that picture is passed along, and the result
    // is kept in the viewer record.
    CViewer_CT_ContactBaseInfo viewer;
    EnsureViewerFacts(&viewer, *picture, source);
    EnsureViewerFacts(&viewer, *picture, source);
    EXPECT_EQ(CountsText(2, 1), CountsText(viewer.display_numbers[kViewerViews], viewer.display_numbers[kViewerDownloads]));
    EXPECT_EQ(1, facts.calls["views by"]);

    // A database that fails gives 0 and an empty date, once.
    facts.fail = true;
    // The -1 from the source must be stored as 0. Kept as -1 it would read as not computed, and
    // the second call would ask the failing database again.
    auto broken = Picture("P2", "b.jpg");
    EnsurePictureFacts(broken.get(), source);
    EnsurePictureFacts(broken.get(), source);
    EXPECT_EQ(0, broken->display_numbers[kPictureViews]);
    EXPECT_EQ(0, broken->display_numbers[kPictureViewers]);
    EXPECT_EQ("", broken->display_text);
    EXPECT_EQ(1, facts.calls["viewers P2"]);
    // One question for P1 and one for P2.
    EXPECT_EQ(2, facts.calls["views"]);
}

TEST(ViewHistoryOrder, EachModeOrdersPicturesAlbumsAndViewers) {
    CountingFacts facts;
    // The four rows are placed so that the three modes give three different orders, none of them
    // the order of the keys.
    CFileViewListPtrs pictures;
    // name, views, downloads, computed latest date; the cache order is by GUID.
    pictures.SetAt("1", Picture("1", "beta.jpg", 1, 5, "20240101 00:00:00"));
    pictures.SetAt("2", Picture("2", "Zeta.jpg", 4, 0, "20240301 00:00:00"));
    pictures.SetAt("3", Picture("3", "alpha.jpg", 3, 3, "20231231 00:00:00"));
    pictures.SetAt("4", Picture("4", "gamma.jpg", 0, 0, ""));
    auto names = [](const std::vector<CViewed_CT_FileInfo*>& order) {
        std::string s;
        // The first letters differ, so one short string shows the whole order.
        for (const auto* p : order) s += p->FI_Name.Value().substr(0, 1);
        return s;
    };
    const ViewFactsSource source = facts.Source();
    // Capitals sort before small letters, so "Zeta" leads.
    EXPECT_EQ("Zabg", names(SortedPictures(pictures, kSortByName, source)));  // with case
    // Popularity is views plus downloads: beta 1+5, alpha 3+3, Zeta 4+0, gamma 0+0. Beta stays
    // ahead of alpha because its key is smaller.
    EXPECT_EQ("baZg", names(SortedPictures(pictures, kSortByPopularity, source)));  // 6, 6, 4, 0: ties keep order
    // The newest date comes first, and gamma, which has no date, comes last.
    EXPECT_EQ("Zbag", names(SortedPictures(pictures, kSortByLatestView, source)));  // the date the column shows
    EXPECT_TRUE(facts.calls.empty());  // every fact was known already

    CAlbumViewListPtrs albums;
    for (auto [guid, name, viewers, latest] : {std::tuple{"1", "b", 2, "20240101 00:00:00"},
                                               std::tuple{"2", "a", 5, "20230101 00:00:00"},
                                               std::tuple{"3", "C", 2, "20250101 00:00:00"}}) {
        auto a = std::make_unique<CViewed_CT_AlbumInfo>();
        a->AI_AlbumNa.SetValue(name);
        // Setting the viewer count marks the facts as computed, so sorting uses these numbers and
        // does not ask for viewers.
        a->display_number = viewers;
        a->display_text = latest;
        // The event copied in last is older than the computed date: the order follows the date shown.
        a->activity.ACDate.SetValue("19990101 00:00:00");
        albums.SetAt(guid, std::move(a));
    }
    auto album_names = [](const std::vector<CViewed_CT_AlbumInfo*>& order) {
        std::string s;
        for (const auto* a : order) s += a->AI_AlbumNa.Value();
        return s;
    };
    EXPECT_EQ("Cab", album_names(SortedAlbums(albums, kSortByName, source)));
    // Five viewers put a first; b and C tie at 2 and keep their key order.
    EXPECT_EQ("abC", album_names(SortedAlbums(albums, kSortByPopularity, source)));
    EXPECT_EQ("Cba", album_names(SortedAlbums(albums, kSortByLatestView, source)));

    CViewerListPtrs viewers;
    for (auto [guid, name, date] : {std::tuple{"1", "bob", "20240102 00:00:00"},
                                    std::tuple{"2", "Ann", "20240101 00:00:00"},
                                    std::tuple{"3", "carl", "20240103 00:00:00"}}) {
        auto v = std::make_unique<CViewer_CT_ContactBaseInfo>();
        v->CB_Usernam.SetValue(name);
        v->activity.ACDate.SetValue(date);
        viewers.SetAt(guid, std::move(v));
    }
    auto viewer_names = [](const std::vector<CViewer_CT_ContactBaseInfo*>& order) {
        std::string s;
        for (const auto* v : order) s += v->CB_Usernam.Value().substr(0, 1);
        return s;
    };
    EXPECT_EQ("Abc", viewer_names(SortedViewers(viewers, kSortByName)));
    // By popularity these viewers come out as by name, and not in key order, where bob is first.
    EXPECT_EQ("Abc", viewer_names(SortedViewers(viewers, kSortByPopularity)));
    EXPECT_EQ("cbA", viewer_names(SortedViewers(viewers, kSortByLatestView)));
}

TEST(ViewHistoryOrder, SortingComputesOnlyTheFactsItNeeds) {
    CountingFacts facts;
    facts.viewer_dates["1"] = {"20240101 00:00:00"};
    CFileViewListPtrs pictures;
    pictures.SetAt("1", Picture("1", "x.jpg"));
    const ViewFactsSource source = facts.Source();
    // Names are in the record itself, so this mode asks nothing even though the facts are missing.
    SortedPictures(pictures, kSortByName, source);
    EXPECT_TRUE(facts.calls.empty());
    // Whatever the first of these two sorts computes stays in the record for the second, so in the
    // end each question was asked once.
    SortedPictures(pictures, kSortByLatestView, source);
    SortedPictures(pictures, kSortByPopularity, source);
    EXPECT_EQ(1, facts.calls["views"]);
    EXPECT_EQ(1, facts.calls["viewers 1"]);
}

TEST(ViewHistoryFacts, OneFetchGivesEveryPictureItsFacts) {
    CountingFacts facts;
    ViewFactsSource source = facts.Source();
    int fetches = 0;
    bool fetch_fails = false;
    // CountingFacts leaves this callback unset, so the other tests run without a common fetch. The
    // four values of an answer are views, downloads, viewers and latest date.
    source.fetch_picture_facts = [&](std::map<std::string, PictureViewFacts>* out) {
        ++fetches;
        if (fetch_fails) return 0;
        (*out)["1"] = PictureViewFacts{4, 2, 3, "20240101 00:00:00"};
        return 1;
    };
    CFileViewListPtrs pictures;
    pictures.SetAt("1", Picture("1", "seen.jpg"));
    pictures.SetAt("2", Picture("2", "unseen.jpg"));
    // Has to run before the Ensure calls: it fills the records, and these then find nothing left
    // to ask.
    PrefetchPictureFacts(pictures, source);
    for (auto& [key, p] : pictures) EnsurePictureFacts(p.get(), source);
    EXPECT_TRUE(facts.calls.empty());  // no per-picture question
    const CViewed_CT_FileInfo* seen = pictures.Lookup("1");
    EXPECT_EQ(CountsText(4, 2), CountsText(seen->display_numbers[kPictureViews], seen->display_numbers[kPictureDownloads]));
    EXPECT_EQ(3, seen->display_numbers[kPictureViewers]);
    EXPECT_EQ("20240101 00:00:00", seen->display_text);
    // Picture 2 is missing from the fetched map. After a successful fetch that means no views, so
    // it gets 0 and does not stay at -1.
    EXPECT_EQ(0, pictures.Lookup("2")->display_numbers[kPictureViewers]);
    // Computed facts stay; a failed fetch leaves each record to compute its own.
    PrefetchPictureFacts(pictures, source);
    EXPECT_EQ(3, seen->display_numbers[kPictureViewers]);
    fetch_fails = true;
    // A new record without facts, so there is something to compute once the fetch fails.
    pictures.SetAt("3", Picture("3", "late.jpg"));
    PrefetchPictureFacts(pictures, source);
    EnsurePictureFacts(pictures.Lookup("3"), source);
    // The one question is for picture 3; pictures 1 and 2 kept their facts.
    EXPECT_EQ(1, facts.calls["views"]);
    // One fetch per prefetch call: the second ran although both facts were known, and the failed
    // third counts too.
    EXPECT_EQ(3, fetches);
}

TEST(ViewHistoryTexts, CountsDatesAndGuids) {
    EXPECT_EQ("Views: 2 | Downloads: 1", CountsText(2, 1));
    EXPECT_EQ("", ViewDateText(""));
    // Checks that there is some text, not its form.
    EXPECT_FALSE(ViewDateText("20240301 09:00:00").empty());
    EXPECT_TRUE(SameGuid("ab01", "AB01"));
    // The shorter GUID is a prefix of the longer, so the lengths have to match as well.
    EXPECT_FALSE(SameGuid("AB01", "AB012"));
    CViewerListPtrs none;
    EXPECT_EQ("", LatestViewDate(none));
}

}  // namespace view_history_rules_test
