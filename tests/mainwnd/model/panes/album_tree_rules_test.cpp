// The album pane's decisions: where albums go, their names and order, the menu's toggles,
// the properties dialog's consequences and the drops the tree takes.
#include "mainwnd/model/panes/album_tree_rules.h"

#include <gtest/gtest.h>

#include "controls/model/drag_payload.h"
#include "core/registered_messages.h"
#include "core/string_table.h"

namespace {

using mainwnd::AlbumRoot;

// The type is weighed first: network, search and the built-in types ignore the offline code. Only
// then does "0001" send an album to Offline, and what is left splits into public for "0002" and
// private for the rest. The image is 0 for network and search, 1 for built-in albums, and
// otherwise 2 for rating "9999" or "0000" and 1 for "0001".
TEST(AlbumTreeRules, PlacesEachKindOfAlbumUnderItsRoot) {
    struct Case {
        const char* type;
        const char* offline;
        const char* rating;
        AlbumRoot root;
        int image;
    };
    const Case cases[] = {
        {"0001", "0002", "0001", AlbumRoot::kNetwork, 0},
        {"1001", "0001", "9999", AlbumRoot::kNetwork, 0},  // content wins over offline and rating
        {"0006", "0002", "0001", AlbumRoot::kSearch, 0},
        {"0007", "0001", "9999", AlbumRoot::kRecent, 1},   // built-in: always Recent Downloads
        {"0008", "0002", "0001", AlbumRoot::kRecent, 1},
        {"0002", "0001", "0001", AlbumRoot::kOffline, 1},  // an offline public album
        {"0003", "0001", "9999", AlbumRoot::kOffline, 2},
        {"0002", "0002", "0001", AlbumRoot::kPublic, 1},
        {"0002", "0002", "9999", AlbumRoot::kPublic, 2},
        {"0003", "0002", "0001", AlbumRoot::kPrivate, 1},
        {"0005", "0002", "0000", AlbumRoot::kPrivate, 2},  // anything else is private
    };
    for (const Case& c : cases) {
        // The trace names the three codes, because the root and image checks print only their own
        // values.
        SCOPED_TRACE(std::string(c.type) + "/" + c.offline + "/" + c.rating);
        const mainwnd::AlbumPlace place = mainwnd::PlaceAlbum(c.type, c.offline, c.rating);
        EXPECT_EQ(c.root, place.root);
        EXPECT_EQ(c.image, place.image);
    }
    // Recent Downloads is the one root without a placeholder.
    EXPECT_EQ(0, mainwnd::RootStrings(AlbumRoot::kRecent).placeholder);
    // The placeholder is a string id that has to be loaded to get the text, so an id of 0 can mean
    // that the root has none.
    EXPECT_STREQ("You do not have any Tarvo content",
                 LoadTarvoString(mainwnd::RootStrings(AlbumRoot::kNetwork).placeholder));
}

// The pane fills the built-in albums from every album's pictures and refreshes them when any
// album changes; the ids are the ones the services give the built-in rows.
TEST(AlbumTreeRules, KnowsBothBuiltInAlbumsByTheServicesIds) {
    // Upper and lower case spellings of the same id must both match.
    EXPECT_TRUE(core::IsBuiltInAlbumGuid("B0F10CA070944F6EAA254F7485A37D48"));
    EXPECT_TRUE(core::IsBuiltInAlbumGuid("E1912C369E094CCEAA7C3C669D096C04"));
    EXPECT_TRUE(core::IsBuiltInAlbumGuid("e1912c369e094cceaa7c3c669d096c04"));
    // This id differs from the second built-in one in two digits only ("25" for "7C" in the
    // middle), so a comparison of just the beginning or the end would wrongly accept it.
    EXPECT_FALSE(core::IsBuiltInAlbumGuid("E1912C369E094CCEAA253C669D096C04"));
    EXPECT_FALSE(core::IsBuiltInAlbumGuid(""));
}

// Only view "0001" is rewritten; "2004 - 07" under "0000" is an ordinary name and stays as typed.
// Month 00 is shown as December, the same as 12, while 13 has no name and leaves the year with its
// trailing space.
TEST(AlbumTreeRules, DateAlbumsShowTheYearAndTheMonthsName) {
    struct Case {
        const char* view;
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {"0001", "2004 - 07", "2004 July"},   {"0001", "2004 - 00", "2004 December"},
        {"0001", "2004 - 01", "2004 January"}, {"0001", "2004 - 12", "2004 December"},
        {"0001", "2004 - 13", "2004 "},        {"0000", "2004 - 07", "2004 - 07"},
        {"0000", "Holidays", "Holidays"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, mainwnd::AlbumTitle(c.view, c.name)) << c.name;
}

// The result is read by its sign, as with strcmp. The view code is compared before the name, so
// "zoo" under "0000" precedes "2004 - 01" under "0001" although a plain text comparison would put
// the digits first. Names that differ only in case compare as equal.
TEST(AlbumTreeRules, SortsPlainAlbumsFirstThenByNameWithoutCase) {
    EXPECT_LT(mainwnd::CompareAlbumsForSort("0000", "zoo", "0001", "2004 - 01"), 0);
    EXPECT_GT(mainwnd::CompareAlbumsForSort("0001", "2004 - 01", "0000", "zoo"), 0);
    EXPECT_LT(mainwnd::CompareAlbumsForSort("0000", "apple", "0000", "Banana"), 0);
    EXPECT_EQ(0, mainwnd::CompareAlbumsForSort("0000", "Trip", "0000", "trip"));
    // The stored names order date albums, not their display names ("2004 April" < "2004 March").
    EXPECT_LT(mainwnd::CompareAlbumsForSort("0001", "2004 - 03", "0001", "2004 - 04"), 0);
}

// Parts are joined with " | ", and a part whose code is empty or "0000" is left out together with
// its separator. Type "1001" suppresses the whole text, even with valid offline and rating codes
// beside it. The built-in types show only their access word here.
TEST(AlbumTreeRules, StateTextNamesWhatTheCodesSay) {
    EXPECT_EQ("Offline | Private | General", mainwnd::AlbumStateText("0003", "0001", "0001"));
    EXPECT_EQ("Online | Public | Adult", mainwnd::AlbumStateText("0002", "0002", "9999"));
    EXPECT_EQ("Public", mainwnd::AlbumStateText("0008", "", "0000"));
    EXPECT_EQ("Private", mainwnd::AlbumStateText("0007", "", ""));
    EXPECT_EQ("", mainwnd::AlbumStateText("1001", "0002", "0001"));
}

TEST(AlbumTreeRules, TogglesRefileUnderTheRightRoot) {
    // "Online" on an offline album takes it back to its access root, on an online one offline.
    EXPECT_EQ("0002", mainwnd::ToggledOffline("0001"));
    EXPECT_EQ("0001", mainwnd::ToggledOffline("0002"));
    // The toggled code goes straight into the root lookup: "0001" becomes "0002", so the type
    // decides again. The third argument is what comes back for a type that is neither shared kind;
    // in the next check it is kPrivate, so kPublic there can come only from the type.
    EXPECT_EQ(AlbumRoot::kPrivate, mainwnd::SharedAlbumRoot("0003", mainwnd::ToggledOffline("0001"), AlbumRoot::kPrivate));
    EXPECT_EQ(AlbumRoot::kPublic, mainwnd::SharedAlbumRoot("0002", mainwnd::ToggledOffline("0001"), AlbumRoot::kPrivate));
    // "Private" on an offline album changes only its type: it stays under Offline albums.
    EXPECT_EQ("0002", mainwnd::ToggledType("0003"));
    // The offline code outranks the type, which is why changing "0003" to "0002" does not move the
    // album.
    EXPECT_EQ(AlbumRoot::kOffline, mainwnd::SharedAlbumRoot(mainwnd::ToggledType("0003"), "0001", AlbumRoot::kPrivate));
    EXPECT_EQ("9999", mainwnd::ToggledRating("0001"));
    EXPECT_EQ("0001", mainwnd::ToggledRating("9999"));
    // Finding an item looks only under the three shared roots.
    EXPECT_EQ(AlbumRoot::kNone, mainwnd::SharedAlbumRoot("0007", "0002", AlbumRoot::kNone));

    // The three ticks come from different codes: offline "0001" clears online, type "0002" clears
    // priv and rating "0001" clears adult.
    const mainwnd::AlbumMenuChecks checks = mainwnd::MenuChecks("0002", "0001", "0001");
    EXPECT_FALSE(checks.online);
    EXPECT_FALSE(checks.priv);
    EXPECT_FALSE(checks.adult);
    // Network and built-in albums have no menu, so the toggles above are not offered for them.
    for (const char* type : {"0001", "1001", "0007", "0008"}) EXPECT_FALSE(mainwnd::HasAlbumMenu(type)) << type;
    EXPECT_TRUE(mainwnd::HasAlbumMenu("0003"));
}

TEST(AlbumTreeRules, PropertiesChangesDecideRefileMarkAndSort) {
    // The fields are filled by position and all from strings, so a reordered struct would still
    // compile with the values in the wrong places.
    const mainwnd::AlbumPropertyValues base{"0001", "0002", "Trip", "d", "1000", "", "0002"};
    // Each case edits a fresh copy of base and plans the step from base to it, so no change
    // carries over into the next case.
    auto with = [&](auto change) {
        mainwnd::AlbumPropertyValues v = base;
        change(v);
        return mainwnd::PlanAlbumProperties(base, v);
    };
    // Pressing OK without an edit must cause no work: no mark, no sort, no rating change and no
    // move.
    const auto same = mainwnd::PlanAlbumProperties(base, base);
    EXPECT_FALSE(same.mark_changed || same.sort_roots || same.set_rating || same.rename_refile);

    // The name is part of the sort order, so a rename needs the item placed again and the roots
    // sorted, besides the mark.
    const auto renamed = with([](auto& v) { v.display_name = "Alps"; });
    EXPECT_TRUE(renamed.rename_refile);
    EXPECT_TRUE(renamed.mark_changed);
    EXPECT_TRUE(renamed.sort_roots);

    // Type and offline changed together give one combined refile, not two moves.
    const auto both = with([](auto& v) { v.type = "0003"; v.offline = "0001"; v.display_name = "Alps"; });
    EXPECT_EQ(mainwnd::AlbumRefile::kAccessOffline, both.refile);
    EXPECT_FALSE(both.rename_refile);  // the refile placed it already

    // A description affects neither root nor order, so the album is marked changed but stays where
    // it is.
    const auto described = with([](auto& v) { v.description = "new"; });
    EXPECT_EQ(mainwnd::AlbumRefile::kNone, described.refile);
    EXPECT_TRUE(described.mark_changed);
    EXPECT_FALSE(described.sort_roots);

    // A rating has a flag of its own and needs no sort, since the sort compares only view and
    // name.
    const auto rated = with([](auto& v) { v.rating = "9999"; });
    EXPECT_TRUE(rated.set_rating);
    EXPECT_FALSE(rated.sort_roots);
    EXPECT_EQ(mainwnd::AlbumRefile::kOffline, with([](auto& v) { v.offline = "0001"; }).refile);
}

// The first flag alone means expand or collapse. Properties open for type "0003" with only the
// third flag set, but the same flags with the built-in type "0008" do nothing, so the flags do not
// decide by themselves.
TEST(AlbumTreeRules, DoubleClicksAndDrags) {
    using mainwnd::AlbumDoubleClick;
    EXPECT_EQ(AlbumDoubleClick::kToggle, mainwnd::DecideDoubleClick(true, false, false, ""));
    EXPECT_EQ(AlbumDoubleClick::kNothing, mainwnd::DecideDoubleClick(false, true, true, "0006"));
    EXPECT_EQ(AlbumDoubleClick::kNothing, mainwnd::DecideDoubleClick(false, false, true, "0008"));
    EXPECT_EQ(AlbumDoubleClick::kNothing, mainwnd::DecideDoubleClick(false, false, false, ""));
    EXPECT_EQ(AlbumDoubleClick::kProperties, mainwnd::DecideDoubleClick(false, false, true, "0003"));

    // An empty offline code does not stop a drag; only "0001" does. A built-in album cannot be
    // dragged even when its code is "0002".
    EXPECT_TRUE(mainwnd::CanDragAlbum("0002", "0002"));
    EXPECT_TRUE(mainwnd::CanDragAlbum("0003", ""));
    EXPECT_FALSE(mainwnd::CanDragAlbum("0002", "0001"));
    EXPECT_FALSE(mainwnd::CanDragAlbum("0008", "0002"));
}

// The same id is put in the payload twice, and the expected two downloads show that DropDownloads
// does not merge duplicates. For the other kinds it returns an empty list by itself, so it does
// not depend on the caller having asked DecideAlbumDrop first.
TEST(AlbumTreeRules, TakesOnlyDropsOfContactsPictures) {
    const std::string id(32, 'A');
    struct Case {
        int kind;
        int effect;
    };
    for (const Case& c : {Case{controls::kDragRemotePictures, 1}, Case{controls::kDragLocalPictures, 0},
                          Case{controls::kDragMixedPictures, 0}, Case{controls::kDragAlbums, 0},
                          Case{controls::kDragContacts, 0}}) {
        controls::CTarvoDragDropCollection dragged{{id, id}, c.kind, controls::kDragFromThumbnails};
        const mainwnd::AlbumDropDecision decision = mainwnd::DecideAlbumDrop(&dragged);
        EXPECT_EQ(c.effect, decision.effect) << c.kind;
        // The highlight goes with acceptance: it is on exactly when the effect is 1.
        EXPECT_EQ(c.effect == 1, decision.highlight_recent) << c.kind;
        EXPECT_EQ(c.effect == 1 ? 2u : 0u, mainwnd::DropDownloads(dragged).size()) << c.kind;
    }
    // Another program's drag (nothing readable) is refused.
    EXPECT_EQ(0, mainwnd::DecideAlbumDrop(nullptr).effect);
}

}  // namespace
