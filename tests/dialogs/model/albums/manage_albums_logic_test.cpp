/*
 * Checks which albums the management list shows, how each sort command orders them and what an OK
 * in the properties changes. For sorting, ArrangeForCommand turns a command number into an
 * AlbumArrange, by which CompareAlbums then compares two rows. For editing, DiffAlbumValues
 * compares the values before and after, and ApplyAlbumTexts carries the resulting edit into each
 * row. The records come from short literals through Rows.
 */
#include "dialogs/model/albums/manage_albums_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "database/db_tables.h"

namespace manage_albums_logic_test {

using dialogs::albums::AlbumArrange;

// Filled by position, so the order of the members must match the tables below. There is no GUID
// here because Rows makes it from the name.
struct Album {
    const char *name, *description, *content, *type, *offline, *view, *changed;
};

// The GUID is "GUID-" plus the name, so beach becomes GUID-beach. Names must therefore be unique
// within a list whose rows are looked up by GUID.
std::vector<std::unique_ptr<CT_AlbumInfo>> Rows(const std::vector<Album>& albums) {
    std::vector<std::unique_ptr<CT_AlbumInfo>> rows;
    for (const Album& a : albums) {
        auto row = std::make_unique<CT_AlbumInfo>();
        row->AI_AlbumGU.SetValue(std::string("GUID-") + a.name);
        row->AI_AlbumNa.SetValue(a.name);
        row->AI_AlbumDe.SetValue(a.description);
        row->AI_AlbumIm.SetValue(a.content);
        row->AI_AlbumTy.SetValue(a.type);
        row->AI_Offline.SetValue(a.offline);
        row->AI_ViewTyp.SetValue(a.view);
        row->AI_AlbumLa.SetValue(a.changed);
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST(ManageAlbumsLogic, SixOrdersAreStable) {
    const std::vector<Album> albums = {
        {"beach", "Sea", "0100", "0002", "0002", "0000", "20260105 10:00:00"},
        {"2025 May", "", "1000", "0003", "0001", "0001", "20260101 10:00:00"},
        {"Attic", "sea", "0100", "0002", "0001", "0000", "20260110 10:00:00"},
        {"2026 January", "b", "1x00", "0002", "0002", "0001", "20250101 10:00:00"},
    };
    const std::map<std::string, int> counts = {
        {"GUID-beach", 5}, {"GUID-2025 May", 2}, {"GUID-Attic", 5}, {"GUID-2026 January", 0}};
    // at() throws for an unknown GUID, so a wrong lookup fails the test instead of passing as a
    // count of 0.
    auto count = [&](const std::string& guid) { return counts.at(guid); };
    struct Case {
        int command;
        std::vector<std::string> expected;
    } cases[] = {
        // the date albums by name (descending), before the others by last change
        {2128, {"2026 January", "2025 May", "Attic", "beach"}},
        {2127, {"2025 May", "2026 January", "Attic", "beach"}},
        // "Sea" and "sea" are equal: they keep their order
        {2158, {"2025 May", "2026 January", "beach", "Attic"}},
        {2143, {"beach", "Attic", "2025 May", "2026 January"}},
        {2121, {"2026 January", "2025 May", "beach", "Attic"}},
        {2130, {"Attic", "beach", "2026 January", "2025 May"}},
    };
    // Command 2121 shows the ties: the counts in rising order are 0, 2, 5 and 5, and beach stays
    // before Attic because it comes first in the input. Command 2158 goes by description: empty,
    // b, Sea, sea.
    for (const Case& c : cases) {
        AlbumArrange order;
        ASSERT_TRUE(dialogs::albums::ArrangeForCommand(c.command, &order));
        // Built anew for each command, since ties keep the input order and rows left sorted by the
        // previous case would change the result.
        auto rows = Rows(albums);
        // CompareAlbums returns 0 for equal rows, and std::sort could put those in any order.
        // Testing for < 0 gives the strict ordering the algorithm requires; <= 0 would break it.
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            return dialogs::albums::CompareAlbums(order, *a, *b, count) < 0;
        });
        std::vector<std::string> names;
        for (const auto& r : rows) names.push_back(r->AI_AlbumNa.GetValue());
        EXPECT_EQ(names, c.expected) << c.command;
    }
    AlbumArrange unused;
    // A command that is no sort order is reported by the return value alone, so the arrangement is
    // not looked at.
    EXPECT_FALSE(dialogs::albums::ArrangeForCommand(2000, &unused));
}

TEST(ManageAlbumsLogic, OnlyTheUsersSharedAlbumsAreListed) {
    for (const char* type : {"0002", "0003", "0006", "0007", "0008", "0009"}) {
        // Only the type is filled in, so the decision has to come from it.
        CT_AlbumInfo row;
        row.AI_AlbumTy.SetValue(type);
        const std::string t = type;
        EXPECT_EQ(dialogs::albums::ListedForManagement(row), t == "0002" || t == "0003") << type;
    }
}

TEST(ManageAlbumsLogic, WhatAPropertiesOkChanges) {
    using dialogs::albums::AlbumValues;
    // Also filled by position: the name comes first, the description fourth, and the offline code
    // last, with 0001 for offline and 0002 for online.
    const AlbumValues offline{"Trip", "0001", "0002", "old", "1000", "0001"};
    struct Case {
        const char* label;
        AlbumValues after;
        bool several;
        bool any, name, description, offline_changed, stays_offline;
    } cases[] = {
        {"description of an offline album", {"Trip", "0001", "0002", "new", "1000", "0001"}, false, true, false, true,
         false, true},
        {"offline to online", {"Trip", "0001", "0002", "old", "1000", "0002"}, false, true, false, false, true, false},
        {"a new name for several albums is ignored", {"All", "0001", "0002", "old", "1000", "0001"}, true, false,
         false, false, false, true},
        {"a new name for one album", {"All", "0001", "0002", "old", "1000", "0001"}, false, true, true, false, false,
         true},
        {"nothing", offline, false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        // The two rows that rename Trip to All differ only in the several flag: with it the name
        // is dropped and Any is false, without it both name and Any are true.
        const auto e = dialogs::albums::DiffAlbumValues(offline, c.after, c.several);
        EXPECT_EQ(e.Any(), c.any) << c.label;
        EXPECT_EQ(e.name, c.name) << c.label;
        EXPECT_EQ(e.description, c.description) << c.label;
        EXPECT_EQ(e.offline, c.offline_changed) << c.label;
        // This tells a state and not a change: in the row "nothing" it is true while Any stays
        // false.
        EXPECT_EQ(e.stays_offline, c.stays_offline) << c.label;
    }
    // Several albums: each keeps its name, the new description reaches all of them.
    auto rows = Rows({{"One", "a", "", "0002", "0002", "0000", ""}, {"Two", "b", "", "0002", "0002", "0000", ""}});
    const AlbumValues after{"Typed", "", "0002", "shared", "", "0002"};
    // The values are compared with the second row only, but the edit is then applied to both. The
    // description changes from b to shared, and the typed name is dropped because several is true.
    const auto edit = dialogs::albums::DiffAlbumValues(dialogs::albums::ValuesOf(*rows[1]), after, true);
    for (auto& row : rows) dialogs::albums::ApplyAlbumTexts(edit, after, row.get());
    EXPECT_EQ(rows[0]->AI_AlbumNa.GetValue(), "One");
    EXPECT_EQ(rows[1]->AI_AlbumNa.GetValue(), "Two");
    EXPECT_EQ(rows[0]->AI_AlbumDe.GetValue(), "shared");
    EXPECT_EQ(rows[1]->AI_AlbumDe.GetValue(), "shared");
}

}  // namespace manage_albums_logic_test
