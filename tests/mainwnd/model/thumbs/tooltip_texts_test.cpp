/*
 * Checks the text of the tooltips for search results, contacts and local pictures, along with the
 * template filler and code formatters. The first tests need no database: they fill record structs
 * by hand and compare the returned strings. The last one stores a picture and its albums first,
 * because the tooltip function is given only the file record and has to look the album names up.
 */
#include "mainwnd/model/thumbs/tooltip_texts.h"

#include <gtest/gtest.h>

#include "database/db_albums.h"
#include "database/db_files.h"
#include "database/db_library_test_support.h"
#include "database/db_tables.h"

namespace tooltip_texts_test {

using mainwnd::FillTooltipTemplate;

TEST(TooltipTexts, TemplatesAndCodes) {
    // Both %s and %d take the next value in order, whatever their letter, and %% becomes a single
    // percent sign. A percent sign before another character, as in "100%>", stays as it is.
    EXPECT_EQ("a 1 b 100%> c 50% d", FillTooltipTemplate("a %s b 100%> c %d%% d", {"1", "50"}));
    EXPECT_EQ("x  y", FillTooltipTemplate("x %s y", {}));  // a value missing stays empty

    // Several codes can share one text, and a code without a text gives an empty string. Content
    // types are read by position (People, Places, Events, Things), so "0101" sets the second and
    // fourth and gives "Places, Things".
    struct {
        std::string (*format)(const std::string&);
        const char* code;
        const char* want;
    } cases[] = {
        {mainwnd::FormatAlbumType, "0002", "Public"},   {mainwnd::FormatAlbumType, "0010", "Public"},
        {mainwnd::FormatAlbumType, "0003", "Private"},  {mainwnd::FormatAlbumType, "0009", "Private"},
        {mainwnd::FormatAlbumType, "0001", ""},         {mainwnd::FormatRating, "0001", "General"},
        {mainwnd::FormatRating, "9999", "Adult"},       {mainwnd::FormatRating, "0000", ""},
        {mainwnd::FormatContentTypes, "0101", "Places, Things"},
        {mainwnd::FormatContentTypes, "1111", "People, Places, Events, Things"},
        {mainwnd::FormatContentTypes, "0000", "(unspecified)"},
        {mainwnd::FormatContentTypes, "00001111", "(unspecified)"},  // only the first four count
        {mainwnd::FormatContentTypes, "", "(unspecified)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, c.format(c.code)) << c.code;
}

TEST(TooltipTexts, SearchRankingLines) {
    CT_FileInfo file;
    file.FI_Name.SetValue("a.jpg");
    // A ranking of 0 leaves the ranking line out, so this text serves as the common start of every
    // expected string below.
    const std::string base = mainwnd::FormatSearchResultTooltip(file, 0);
    EXPECT_EQ(std::string::npos, base.find("Ranking"));
    const struct {
        double ranking;
        const char* tail;
    } cases[] = {{-1000, "<b>Perfect (query picture)</b>"}, {-999.5, "<b>Perfect (query picture)</b>"}, {-999, "Excellent"},
                 {-5, "Excellent"}, {-4.5, "Excellent"}, {-4, "Good"}, {-3, "Good"}, {-2.5, "Good"},
                 {-2, "Fair"}, {-1, "Fair"}, {-0.5, "Fair"}, {0.5, ""}, {7, ""}};
    // Lower rankings are better and each limit belongs to the weaker grade: -999.5 is still
    // Perfect but -999 is Excellent, -4 is Good and -2 is Fair. A positive ranking keeps the
    // heading with nothing after it.
    for (const auto& c : cases)
        EXPECT_EQ(base + "<br><b>Ranking:</b> " + c.tail, mainwnd::FormatSearchResultTooltip(file, c.ranking))
            << c.ranking;
}

// Names come from peers: markup in them shows as typed.
TEST(TooltipTexts, ValuesFromRecordsAreShownLiterally) {
    CT_FileInfo file;
    file.FI_Name.SetValue("<b>x</b>&");
    file.FI_Descrip.SetValue("<a href=\"http://x\">y</a>");
    const std::string text = mainwnd::FormatSearchResultTooltip(file, 0);
    // Only the opening bracket is escaped, by doubling it; ">" and "&" pass through unchanged.
    EXPECT_NE(std::string::npos, text.find("<al><<b>x<</b>&</font>"));
    EXPECT_NE(std::string::npos, text.find("<b>Description:</b> <<a href=\"http://x\">y<</a>"));

    // The title falls back from the local alias to the contact's own alias and then to the user
    // name. The Alias line follows the same order but ends in "(not specified)" instead of the
    // user name.
    struct {
        const char* local;
        const char* alias;
        const char* title;
        const char* shown_alias;
    } cases[] = {
        {"Local <i>", "Alias", "Local <<i>", "Local <<i>"},
        {"", "Alias", "Alias", "Alias"},
        {"", "", "user1", "(not specified)"},
    };
    for (const auto& c : cases) {
        CT_ContactBaseInfo contact;
        contact.CB_Usernam.SetValue("user1");
        contact.CB_LocalA.SetValue(c.local);
        contact.CB_Alias.SetValue(c.alias);
        contact.CB_MeToThe.SetValue("0002");
        contact.CB_StatusF.SetValue("0000");
        const std::string tip = mainwnd::FormatContactTooltip(contact);
        // Position 0 means the title must open the tooltip; the lines checked next may stand
        // anywhere.
        EXPECT_EQ(0u, tip.find(std::string("<font color=red style=b><al>") + c.title + "<br></font>")) << tip;
        EXPECT_NE(std::string::npos, tip.find(std::string("<b>Alias:</b> ") + c.shown_alias + "<br>")) << tip;
        EXPECT_NE(std::string::npos, tip.find("<b>Has Private Access:</b> Yes<br>"));
        EXPECT_NE(std::string::npos, tip.find("<b>Status:</b> Not Online<br>"));
        EXPECT_NE(std::string::npos, tip.find("<icon idres=6128 width=16 height=16>"));
    }
}

class TooltipDatabaseTest : public dbtest::LibraryTest {};

TEST_F(TooltipDatabaseTest, OwnPictureNamesItsFolderAndItsAlbums) {
    testsupport::TempDir dir;
    const std::string folder = dir.path();
    CT_FileInfo file;
    ASSERT_TRUE(DBGetFileInfoAndWait(dbtest::AddLocalPicture(folder, "sea.jpg", 640, 480), &file));
    for (const char* name : {"Beach", "<Trip>"}) {
        CT_AlbumInfo album;
        dbtest::FillAlbum(&album, CGuid::Generate().Text(), name, "0003");
        ASSERT_TRUE(DBAddAlbumInfo(&album));
        ASSERT_TRUE(DBAddFileToAlbum(album.AI_AlbumGU.Value(), file.FI_FileGUI.Value()));
        // The tooltip reads the memberships back, so the queue must be finished before it is
        // built.
        ASSERT_TRUE(DBWaitForQueue());
    }
    const std::string tip = mainwnd::FormatLocalImageTooltip(file);
    EXPECT_NE(std::string::npos, tip.find("<b>Location:</b> " + folder + "/<br>")) << tip;
    EXPECT_NE(std::string::npos, tip.find("<b>Dimensions:</b> 640 x 480")) << tip;
    // Cutting at the heading proves that the names stand in the album list and not earlier in the
    // tooltip. Either order of the two albums passes.
    const std::string member = tip.substr(tip.find("<b>Member of:</b> "));
    EXPECT_TRUE(member.find("Beach") != std::string::npos && member.find("<<Trip>") != std::string::npos) << tip;
}

}  // namespace tooltip_texts_test
