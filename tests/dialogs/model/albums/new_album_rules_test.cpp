/*
 * Checks the default name of a new album, the four content marks at the start of its type map, and
 * how the user's choices are stored in an album record. ApplyContentChecks writes the marks that
 * ContentChecked reads. WriteAlbumChoices and ReadAlbumChoices must undo each other for the fields
 * compared here.
 */
#include "dialogs/model/albums/new_album_rules.h"

#include <gtest/gtest.h>

#include "database/db_tables.h"

namespace new_album_rules_test {

TEST(NewAlbumRules, DefaultNamesCountFromOne) {
    // The number shown is the counter plus one, which would wrap to 0 for the largest 32-bit
    // value.
    EXPECT_EQ("New Album (1)", dialogs::DefaultAlbumName(0));
    EXPECT_EQ("New Album (2)", dialogs::DefaultAlbumName(1));
    // A counter about to wrap offers the plain name.
    EXPECT_EQ("New Album", dialogs::DefaultAlbumName(0xFFFFFFFFu));
}

TEST(NewAlbumRules, ContentChecksEditOnlyTheFirstFourCharacters) {
    const std::string fallback = "000000000000000000000000000001";
    // The 1 at the end of the fallback must survive, which shows that the rest is kept and not
    // refilled with zeros.
    EXPECT_EQ("0000" + fallback.substr(4), dialogs::ApplyContentChecks("1111" + fallback.substr(4), {}));
    EXPECT_EQ("1010" + fallback.substr(4), dialogs::ApplyContentChecks(fallback, {true, false, true, false}));
    // A short or empty stored map still gets four characters.
    EXPECT_EQ("0001", dialogs::ApplyContentChecks("", {false, false, false, true}));
    // Both given characters are overwritten and two are added: 01 becomes 1100.
    EXPECT_EQ("1100", dialogs::ApplyContentChecks("01", {true, true, false, false}));
    EXPECT_TRUE(dialogs::ContentChecked("0100", 1));
    EXPECT_FALSE(dialogs::ContentChecked("0100", 0));
    // Position 3 lies past the end of a two-character map and counts as unchecked.
    EXPECT_FALSE(dialogs::ContentChecked("01", 3));
}

TEST(NewAlbumRules, ChoicesRoundTripThroughTheAlbumCodes) {
    // Each bit is one choice, so 0 to 7 covers all eight combinations. For example, 5 is private,
    // online and adult, and must be written as 0003, 0002 and 9999.
    for (int bits = 0; bits < 8; ++bits) {
        dialogs::AlbumChoices c;
        c.name = "Trip";
        c.description = "By the sea";
        c.type_map = "0110" + std::string(26, '0');
        c.is_private = bits & 1;
        c.offline = bits & 2;
        c.adult = bits & 4;
        CT_AlbumInfo row;
        // Set beforehand so that the empty values expected below prove that writing clears both
        // fields.
        row.AI_Passwor.SetValue("old");
        row.AI_AlbumI1.SetValue("old");
        dialogs::WriteAlbumChoices(c, &row);
        EXPECT_EQ(c.is_private ? "0003" : "0002", row.AI_AlbumTy.Value());
        EXPECT_EQ(c.offline ? "0001" : "0002", row.AI_Offline.Value());
        EXPECT_EQ(c.adult ? "9999" : "0001", row.AI_AlbumRa.Value());
        EXPECT_EQ("", row.AI_Passwor.Value());
        EXPECT_EQ("", row.AI_AlbumI1.Value());
        const dialogs::AlbumChoices back = dialogs::ReadAlbumChoices(row);
        EXPECT_EQ(c.name, back.name);
        EXPECT_EQ(c.type_map, back.type_map);
        EXPECT_EQ(c.is_private, back.is_private);
        EXPECT_EQ(c.offline, back.offline);
        EXPECT_EQ(c.adult, back.adult);
    }
    CT_AlbumInfo dated;
    dated.AI_ViewTyp.SetValue("0001");
    CT_AlbumInfo named;
    named.AI_ViewTyp.SetValue("0000");
    // Either reason is enough to lock the name: the view code 0001 without the flag, or the flag
    // with the view code 0000.
    EXPECT_TRUE(dialogs::AlbumNameLocked(&dated, false));
    EXPECT_TRUE(dialogs::AlbumNameLocked(&named, true));
    EXPECT_FALSE(dialogs::AlbumNameLocked(&named, false));
}

}  // namespace new_album_rules_test
