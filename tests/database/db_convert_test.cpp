/*
 * Builds a small folder of old DBF tables in a temporary directory, converts it into a new
 * database folder and opens the result to count and read its rows. OldFolder writes a complete
 * source folder, and a test then renames, removes or overwrites single files to set up its case.
 * What went wrong is judged by the return value and the ConvertReport, what was kept by the
 * converted tables. Those are read through the shared g_LiveDB, so OpenDatabase must come before
 * the queries and Disconnect before the folder is converted into again or deleted.
 */
#include "database/db_convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "database/db_tables.h"
#include "database/live_db.h"
#include "support/dbf_test_writer.h"
#include "support/test_support.h"

using dbftest::DbfWriter;

namespace {

const std::string kUser1 = "AAAABBBBCCCCDDDDEEEEFFFF00001111";
const std::string kUser2 = "22223333444455556666777788889999";
const std::string kMachine = "99998888777766665555444433332222";

// An old database folder: the album table with two albums (and a deleted one), a contact
// table, and empty files for every other name the completeness test asks for.
class OldFolder {
public:
    explicit OldFolder(const std::string& dir) : dir_(dir) {
        for (int i = 0; i < database::g_DataFileCount; ++i) Write(database::g_DataFileTable[i].name, "");
        Write("CONTCTBAS.CDX", "");
        DbfWriter albums(0x03, {{"AI_UserGUI", 'C', 32}, {"AI_AlbumGU", 'C', 32}, {"AI_AlbumNa", 'C', 60},
                                {"AI_AlbumAc", 'N', 11}, {"AI_IsLocal", 'N', 11}});
        // The name holds é as the single byte E9, as Western code pages store it; the conversion
        // test expects it back as UTF-8.
        albums.Add({kUser1, "A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1", "Caf\xE9 pictures", "3", "1"});
        // DBF keeps a deleted row in the file and only flags it, so the converter meets this one
        // and has to leave it out.
        albums.Add({kUser1, "DEADDEADDEADDEADDEADDEADDEADDEAD", "deleted", "0", "1"}, true);
        albums.Add({kUser1, "A2A2A2A2A2A2A2A2A2A2A2A2A2A2A2A2", "Trip", "0", "0"});
        // Tables with no rows: an empty table file is a valid file.
        for (const char* t : {"ALBTOFILE.dbf", "DISTRIBGRP.dbf", "GRPTOCONT.dbf", "FILEINFO.dbf", "LOCALFILE.dbf",
                              "FINDALIKE.dbf", "IGNOREDPA.dbf", "KILLCNTCT.dbf", "LOCALPATH.dbf", "PROCACT.dbf",
                              "TRAFFICQ.dbf", "WATCHPATH.dbf"}) {
            Write(t, DbfWriter(0x03, {{"XX_Unused", 'C', 10}}).Bytes());
        }
        Write("ALBUMINFO.dbf", albums.Bytes());
        DbfWriter contacts(0x03, {{"CB_UserGUI", 'C', 32}, {"CB_Machine", 'C', 32}, {"CB_Contact", 'C', 30},
                                  {"CB_Alias", 'C', 30}, {"CB_IsFireW", 'N', 11}, {"CB_ExtPort", 'N', 11},
                                  {"CB_LastPin", 'C', 19}});
        contacts.Add({kUser1, kMachine, "anna", "Anna", "1", "5272", "20040101 10:00:00"});
        contacts.Add({kUser2, kMachine, "bob", "Bob", "0", "0", ""});
        // The alias is filled but CB_Contact is empty, and that makes the converter pass the row
        // over: three rows give two contacts.
        contacts.Add({"33334444555566667777888899990000", kMachine, "", "nameless", "0", "0", ""});
        Write("CONTCTBAS.DBF", contacts.Bytes());
    }
    void Write(const std::string& name, const std::string& bytes) { testsupport::WriteFile(dir_ + "/" + name, bytes); }
    // Maps each file name to its bytes, so two snapshots compare equal whatever order the
    // directory is listed in, and an added, missing or changed file makes them differ.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            files[e.path().filename()] = testsupport::ReadFile(e.path());
        }
        return files;
    }

private:
    std::string dir_;
};

// The row object picks the table; without a column to filter by, the result is the number of rows
// in it. The database must be open.
int Count(CDBTable* row) { return g_LiveDB.CountRows(row, nullptr, ""); }

}  // namespace

TEST(DbConvert, CompletenessOfTheOldFolder) {
    testsupport::TempDir dir;
    OldFolder old(dir.path());
    EXPECT_TRUE(database::IsOldDataFolderComplete(dir.path()));
    std::filesystem::rename(dir.File("ALBUMINFO.dbf"), dir.File("albuminfo.DBF"));
    EXPECT_TRUE(database::IsOldDataFolderComplete(dir.path())) << "letter case does not matter";
    std::filesystem::remove(dir.File("WatchPath.cdx"));
    EXPECT_FALSE(database::IsOldDataFolderComplete(dir.path()));
    EXPECT_FALSE(database::IsDataFolderComplete(dir.path()));
}

TEST(DbConvert, TakesTheOldTablesAndContactsOverAndLeavesTheOldFolderAlone) {
    testsupport::TempDir old_dir, new_dir;
    OldFolder old(old_dir.path());
    const auto before = old.Snapshot();
    std::vector<std::string> texts;
    database::ConvertReport report;
    report.progress = [&](const std::string& t) { texts.push_back(t); };
    ASSERT_TRUE(database::ConvertOldDatabase(old_dir.path(), new_dir.path(), &report));
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(texts.front(), "Converting albums");
    EXPECT_EQ(texts.back(), "Converting contact information...");
    EXPECT_EQ(old.Snapshot(), before) << "the old folder is never written";
    EXPECT_TRUE(database::IsDataFolderComplete(new_dir.path()));

    ASSERT_EQ(OpenDatabase(new_dir.path(), false), 1);
    CT_AlbumInfo album;
    EXPECT_EQ(Count(&album), 2) << "the deleted album is not taken over";
    ASSERT_EQ(g_LiveDB.GetRow(&album, &album.AI_AlbumGU, "A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1"), 1);
    EXPECT_EQ(album.AI_AlbumNa.GetValue(), "Café pictures");
    EXPECT_EQ(album.AI_AlbumAc.value, 3);
    CT_ContactBaseInfo contact;
    EXPECT_EQ(Count(&contact), 2) << "a contact without a user name is passed over";
    ASSERT_EQ(g_LiveDB.GetRow(&contact, &contact.CB_UserGUI, kUser1), 1);
    EXPECT_EQ(contact.CB_Usernam.GetValue(), "anna");
    EXPECT_EQ(contact.CB_IsFireW.value, 1);
    EXPECT_EQ(contact.CB_IsLocal.value, 0) << "a firewalled contact is not on the local network";
    EXPECT_EQ(contact.CB_ExtPort.value, 5272);
    EXPECT_EQ(contact.CB_RouHost.GetValue(), "");
    EXPECT_EQ(contact.CB_RouPort.value, 0);
    g_LiveDB.Disconnect();

    // A second run takes nothing over twice.
    database::ConvertReport again;
    // The target already holds the rows of the first run; adding them again would give 4 albums
    // and 4 contacts instead of 2 and 2.
    ASSERT_TRUE(database::ConvertOldDatabase(old_dir.path(), new_dir.path(), &again));
    ASSERT_EQ(OpenDatabase(new_dir.path(), false), 1);
    EXPECT_EQ(Count(&album), 2);
    EXPECT_EQ(Count(&contact), 2);
    g_LiveDB.Disconnect();
}

TEST(DbConvert, ADamagedTableIsReportedAndSkippedAndTheRestConverted) {
    testsupport::TempDir old_dir, new_dir;
    OldFolder old(old_dir.path());
    const std::string albums = testsupport::ReadFile(old_dir.File("ALBUMINFO.dbf"));
    // A DBF header takes 32 bytes and each field description 32 more, so 40 bytes end 8 bytes into
    // the first description and no column can be read.
    old.Write("ALBUMINFO.dbf", albums.substr(0, 40));  // cut inside its field list
    const auto before = old.Snapshot();
    database::ConvertReport report;
    // False means that something was not taken over, not that nothing was: the new folder can
    // still be opened and has its contacts.
    EXPECT_FALSE(database::ConvertOldDatabase(old_dir.path(), new_dir.path(), &report));
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("ALBUMINFO"), std::string::npos) << report.problems[0];
    EXPECT_EQ(old.Snapshot(), before);
    ASSERT_EQ(OpenDatabase(new_dir.path(), false), 1);
    CT_ContactBaseInfo contact;
    EXPECT_EQ(Count(&contact), 2) << "the contacts are still taken over";
    g_LiveDB.Disconnect();
}

// The header is valid, but unlike the other tables, which OldFolder leaves without rows and no
// problem is reported, the contact table must have some.
TEST(DbConvert, AnOldContactTableWithoutRowsFails) {
    testsupport::TempDir old_dir, new_dir;
    OldFolder old(old_dir.path());
    old.Write("CONTCTBAS.DBF", DbfWriter(0x03, {{"CB_UserGUI", 'C', 32}}).Bytes());
    database::ConvertReport report;
    EXPECT_FALSE(database::ConvertOldDatabase(old_dir.path(), new_dir.path(), &report));
    EXPECT_FALSE(report.problems.empty());
}

// A contact table cut short or holding a bad memo reference loses only what the damage
// touches, and the user is told which records were lost.
TEST(DbConvert, DamageInTheContactTableCostsOnlyWhatItTouches) {
    dbftest::FptWriter memo;
    // Add returns the block number of the text, which the memo field stores as digits; the
    // undamaged rows all refer to this one block.
    const std::string bio = std::to_string(memo.Add("likes hiking"));
    const std::vector<std::string> users = {kUser1, kUser2, "33334444555566667777888899990000"};
    auto contacts = [&](const std::string& first_bio) {
        DbfWriter t(0xF5, {{"CB_UserGUI", 'C', 32}, {"CB_Machine", 'C', 32}, {"CB_Contact", 'C', 30},
                           {"CB_Bio", 'M', 10}});
        t.Add({users[0], kMachine, "anna", first_bio});
        t.Add({users[1], kMachine, "bob", bio});
        t.Add({users[2], kMachine, "carl", bio});
        return t.Bytes();
    };
    const std::string whole = contacts(bio);
    // A record is 1 flag byte + 32 + 32 + 30 + 10 = 105 bytes, so cutting 20 reaches only the last
    // one, carl's, and 2 contacts remain. Block 999999 lies far behind the one memo that was
    // written, so anna keeps her row with an empty text: 3 contacts, and nothing is told about it.
    struct Case {
        const char* what;
        std::string dbf;
        int converted;
        std::string anna_bio;
        std::string told;  // what the user is told ("" for nothing)
    } cases[] = {
        {"cut inside the last record", whole.substr(0, whole.size() - 20), 2, "likes hiking",
         "1 record of the table CONTCTBAS"},
        {"memo block past the end", contacts("999999"), 3, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir old_dir, new_dir;
        OldFolder old(old_dir.path());
        old.Write("CONTCTBAS.DBF", c.dbf);
        old.Write("CONTCTBAS.FPT", memo.Bytes());
        database::ConvertReport report;
        // A lost record does not make the conversion fail, unlike the album table above whose
        // columns could not be read.
        EXPECT_TRUE(database::ConvertOldDatabase(old_dir.path(), new_dir.path(), &report));
        const std::string told = database::DescribeUnreadRecords(report);
        // An empty text is found in every string, so expecting no message needs a comparison of
        // its own.
        if (c.told.empty()) {
            EXPECT_EQ(told, "");
        } else {
            EXPECT_NE(told.find(c.told), std::string::npos) << told;
        }
        ASSERT_EQ(OpenDatabase(new_dir.path(), false), 1);
        CT_ContactBaseInfo contact;
        EXPECT_EQ(Count(&contact), c.converted);
        ASSERT_EQ(g_LiveDB.GetRow(&contact, &contact.CB_UserGUI, kUser1), 1);
        EXPECT_EQ(contact.CB_Bio.GetValue(), c.anna_bio);
        ASSERT_EQ(g_LiveDB.GetRow(&contact, &contact.CB_UserGUI, kUser2), 1);
        EXPECT_EQ(contact.CB_Bio.GetValue(), "likes hiking");
        g_LiveDB.Disconnect();
    }
}
