/*
 * Checks how an edit from the properties dialog reaches one or several pictures, how content flags
 * are packed into the type map, and how picture details read when values are unknown. Rows are
 * reached through an interface whose Change hands the current text to an edit function and stores
 * it only if that function returns true. The table tests use an in-memory version of it, while the
 * last test runs the database-backed one and slips a competing store in between its read and its
 * write.
 */
#include "dialogs/model/pictures/properties_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/global_collections.h"
#include "core/text_helpers.h"
#include "database/db_files.h"
#include "database/db_library_test_support.h"
#include "database/db_tables.h"

namespace properties_rules_test {

struct FakeRows : dialogs::IPictureRows {
    std::map<std::string, dialogs::PictureText> rows;
    int writes = 0;
    Outcome Change(const std::string& guid, const std::function<bool(dialogs::PictureText&)>& edit) override {
        auto it = rows.find(guid);
        if (it == rows.end()) return Outcome::kMissing;
        // The edit works on a copy, so one that returns false leaves the row as it was even if it
        // touched the text, and writes counts accepted edits only.
        dialogs::PictureText text = it->second;
        if (!edit(text)) return Outcome::kLeft;
        ++writes;
        it->second = text;
        return Outcome::kWritten;
    }
};

TEST(PictureProperties, WhatEachPictureTakes) {
    const dialogs::ContentChecks people_things = {true, false, false, true};
    struct Case {
        const char* what;
        bool several, overwrite;
        std::string new_description;
        dialogs::ContentChecks content;
        // b: described, with content and its own tail; c: bare; d: not in the database
        std::vector<std::string> guids;
        int written;
        // Only the pictures listed here are compared. Without overwrite, a keeps "old a" but its
        // flags 0000 count as empty and become 1001, b has both parts and is left, and c takes
        // both: two writes for three pictures.
        std::map<std::string, dialogs::PictureText> expected;
    } cases[] = {
        {"one picture takes both",
         false, false, "new", people_things, {"a"}, 1,
         {{"a", {"new", "1001" "101"}}}},
        {"several with overwrite: each keeps its own tail",
         true, true, "new", people_things, {"a", "b", "c"}, 3,
         {{"a", {"new", "1001" "101"}}, {"b", {"new", "1001" "011"}}, {"c", {"new", "1001"}}}},
        {"several without overwrite: only the empty parts",
         true, false, "new", people_things, {"a", "b", "c"}, 2,
         {{"a", {"old a", "1001" "101"}}, {"b", {"old b", "0110" "011"}}, {"c", {"new", "1001"}}}},
        {"a missing row is skipped, the others still updated",
         true, true, "new", people_things, {"a", "d", "c"}, 2,
         {{"a", {"new", "1001" "101"}}, {"c", {"new", "1001"}}}},
        {"nothing changed against the first picture: nothing written",
         true, true, "old a", {false, false, false, false}, {"a", "b"}, 0,
         {{"a", {"old a", "0000" "101"}}, {"b", {"old b", "0110" "011"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRows rows;
        // Each type map is written as two literals that the language joins: four content flags,
        // then a tail the edit must carry over. "0000" "101" is 0000101 and becomes 1001101, while
        // c has no tail and ends as plain 1001.
        rows.rows = {{"a", {"old a", "0000" "101"}}, {"b", {"old b", "0110" "011"}}, {"c", {"", ""}}};
        dialogs::PropertiesEdit edit;
        edit.description = c.new_description;
        edit.content = c.content;
        edit.several = c.several;
        edit.overwrite = c.overwrite;
        // The text of picture a serves as the first picture, against which the edit is judged. In
        // the last case both description and flags equal a's, so b is not written either, although
        // overwrite is set and b differs.
        EXPECT_EQ(dialogs::ApplyPictureProperties(c.guids, rows.rows["a"], edit, rows), c.written);
        EXPECT_EQ(rows.writes, c.written);
        for (const auto& [guid, text] : c.expected) {
            EXPECT_EQ(rows.rows[guid].description, text.description) << guid;
            EXPECT_EQ(rows.rows[guid].type_map, text.type_map) << guid;
        }
    }
}

TEST(PictureProperties, ContentChecksReadAndWriteTheFirstFour) {
    EXPECT_EQ(dialogs::ContentChecksOf("0101" "1111"), (dialogs::ContentChecks{false, true, false, true}));
    // A map shorter than four characters reads its absent flags as false, and writing to an empty
    // map still yields all four characters.
    EXPECT_EQ(dialogs::ContentChecksOf("1"), (dialogs::ContentChecks{true, false, false, false}));
    EXPECT_EQ(dialogs::WithContentChecks("", {true, false, false, false}), "1000");
    EXPECT_EQ(dialogs::WithContentChecks("0000" "0110", {false, false, true, false}), "0010" "0110");
}

}  // namespace properties_rules_test

namespace properties_rules_test {

// A picture not verified yet (or that could not be read) has -1 for its depth and sides: they
// read as not available, never as a number ("4294967295 by 4294967295"); a picture without a
// size shows nothing at all.
TEST(PictureProperties, DetailsNeverShowAnUnknownSizeAsANumber) {
    struct Case {
        const char* what;
        int size, depth, width, height;
        bool size_shown, depth_shown, sides_shown;
    };
    const Case cases[] = {
        {"verified", 2048, 24, 640, 480, true, true, true},
        {"not verified", 2048, -1, -1, -1, true, false, false},
        {"one side unknown", 2048, 24, 640, -1, true, true, false},
        {"no size", 0, 24, 640, 480, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CT_FileInfo row;
        row.FI_Size.value = c.size;
        row.FI_Date.SetValue("20040115 13:45:10");
        row.FI_ColorDe.value = c.depth;
        row.FI_ResX.value = c.width;
        row.FI_ResY.value = c.height;
        const dialogs::PictureDetails details = dialogs::DetailsOf(row, "n/a");
        EXPECT_EQ(details.size, c.size_shown ? FormatByteSize(c.size) : "n/a");
        // The date is set in every case, yet it may show only together with a size. Likewise the
        // "no size" case has a valid depth and valid sides, and still all four details read "n/a".
        EXPECT_EQ(details.date != "n/a", c.size_shown);
        EXPECT_EQ(details.depth, c.depth_shown ? std::to_string(c.depth) : "n/a");
        // Constants are enough here, because each case that shows its sides has 640 by 480. One
        // unknown side hides the whole resolution.
        EXPECT_EQ(details.resolution, c.sides_shown ? FormatDimensions(640, 480) : "n/a");
    }
}

// The properties write a picture's description and content choices, in the record and in the
// row the thumbnail view holds, and nothing else of either: what a rescan of the file stored
// between the read and the store (its size and checksum, in the record and in the view's row)
// stays.
class StoredPictureRowsTest : public dbtest::LibraryTest {};

TEST_F(StoredPictureRowsTest, OnlyTheTextIsStoredOverWhatOthersStoredMeanwhile) {
    const std::string guid = dbtest::TestGuid(0xF1);
    CT_FileInfo row;
    dbtest::FillFile(&row, guid, "beach.jpg", 1);
    row.FI_Size.value = 100;
    row.FI_MD5.SetValue("old");
    row.FI_TypeMap.SetValue("0000" "11");
    ASSERT_TRUE(DBAddFile(&row, 0));
    ASSERT_TRUE(DBWaitForQueue());
    std::unique_ptr<CSelfManagedCollection> shown(CSelfManagedCollection::Create(dbtest::TestGuid(0xC0)));
    auto* item = new CLiveThumbObject(GuidKey::FromText(guid));
    // The view gets its own copy of the row, so the stored record and the view's row can drift
    // apart and each has to be checked.
    auto* live = new CT_FileInfo;
    row.CopyTo(live);
    item->SetFileInfo(live);
    ASSERT_GT(shown->AddObject(item), 0);

    // The real rows, with the rescan's store between the read and the store of each picture.
    struct Rescanned : dialogs::IPictureRows {
        dialogs::StoredPictureRows* rows;
        std::function<void()> between;
        Outcome Change(const std::string& file, const std::function<bool(dialogs::PictureText&)>& edit) override {
            return rows->Change(file, [&](dialogs::PictureText& text) {
                // By the time the edit is called the text has been read but not yet stored, which
                // is the gap this test needs. The exchange empties the function before calling it,
                // so the competing store happens once, for the first picture that is found.
                if (auto once = std::exchange(between, nullptr)) once();
                return edit(text);
            });
        }
    };
    dialogs::StoredPictureRows stored_rows(shown.get());
    Rescanned rows;
    rows.rows = &stored_rows;
    rows.between = [&] {
        // The competing store changes the database record and the view's row alike, but leaves
        // description and type map alone in both.
        EXPECT_TRUE(g_LiveDB.ExecSQL("UPDATE FileInfo SET FI_Size = 2048, FI_MD5 = 'new' WHERE FI_FileGUI = '" +
                                     guid + "'"));
        EXPECT_TRUE(shown->ChangeRecord<CT_FileInfo>(GuidKey::FromText(guid), [](CT_FileInfo& r) {
            r.FI_Size.value = 2048;
            r.FI_MD5.SetValue("new");
            return true;
        }));
    };
    dialogs::PropertiesEdit edit;
    edit.description = "At the beach";
    edit.content = {false, true, false, false};
    // The first text matches what was stored above: no description, and 0000 followed by the tail
    // 11. The second guid was never added, so its change finds no row and adds nothing to the
    // count.
    EXPECT_EQ(dialogs::ApplyPictureProperties({guid, dbtest::TestGuid(0xF2)}, {"", "000011"}, edit, rows), 1)
        << "one picture written, the one not in the database left out";

    CT_FileInfo stored;
    ASSERT_TRUE(DBGetFileInfoAndWait(guid, &stored));
    CLiveObject* object = nullptr;
    ASSERT_TRUE(shown->Lookup(GuidKey::FromText(guid), &object));
    const CLiveObjectPtr<CLiveObject> now(object);
    const CT_FileInfo* shown_row = database::FileInfoOf(object);
    ASSERT_TRUE(shown_row);
    // Description and flags must come from the edit, the tail 11 from the row, and 2048 and "new"
    // from the competing store. A size of 100 or a checksum of "old" would mean that the whole row
    // read earlier had been written back.
    for (const CT_FileInfo* r : {static_cast<const CT_FileInfo*>(&stored), shown_row}) {
        SCOPED_TRACE(r == &stored ? "the record" : "the view's row");
        EXPECT_EQ(r->FI_Descrip.Value(), "At the beach");
        EXPECT_EQ(r->FI_TypeMap.Value(), "0100" "11");
        EXPECT_EQ(r->FI_Size.value, 2048);
        EXPECT_EQ(r->FI_MD5.Value(), "new");
    }
}

}  // namespace properties_rules_test
