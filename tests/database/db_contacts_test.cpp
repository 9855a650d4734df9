// Contact records through the DB functions, on a real database and database thread.
#include "database/db_contacts.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <memory>
#include <vector>

#include "core/live_object.h"
#include "database/db_generic_cmds.h"
#include "db_social_test_support.h"

namespace {

using dbsocial::kAnna;
using dbsocial::kBert;

// Callers get a row with every field set that the tests read back, except CB_LocalA, which stays
// unset so that a test can write it later and recognise the change. The alias is derived from the
// name, so "anna" gives "anna's alias", and its apostrophe has to survive the trip through the
// database.
void FillContact(CT_ContactBaseInfo* row, const char* guid, const char* name) {
    row->CB_UserGUI.SetValue(guid);
    row->CB_Machine.SetValue("AAAABBBBCCCCDDDDEEEEFFFF00001111");
    row->CB_Usernam.SetValue(name);
    row->CB_Alias.SetValue(std::string(name) + "'s alias");
    row->CB_ThemToM.SetValue("0001");
    row->CB_MeToThe.SetValue("0002");
    row->CB_ExtPort.value = 6346;
    row->CB_IsFireW.value = 1;
}

class ContactsTest : public dbsocial::SocialDBTest {};

// A return of 1 from these calls says only that the command was queued. What it did can be seen
// after DBWaitForQueue, so each step checks the two separately.
TEST_F(ContactsTest, AddReadUpdateAfterTheWait) {
    CT_ContactBaseInfo anna;
    FillContact(&anna, kAnna, "anna");
    ASSERT_EQ(1, DBAddContactInfo(&anna));
    ASSERT_TRUE(DBWaitForQueue());

    // Read by GUID in another letter case; the machine GUID plays no part.
    CT_ContactBaseInfo read;
    std::string lower = kAnna;
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char first.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(1, DBGetContactInfo(lower, "00000000000000000000000000000000", &read));
    ASSERT_TRUE(DBWaitForQueue());
    // The GUID comes back in the spelling it was stored with, not the lower-case one asked for,
    // which shows that the field was filled from the table.
    EXPECT_EQ(kAnna, read.CB_UserGUI.Value());
    EXPECT_EQ("anna's alias", read.CB_Alias.Value());
    EXPECT_EQ(6346, read.CB_ExtPort.value);
    EXPECT_EQ(1, read.CB_IsFireW.value);

    // The command reads the row when it runs: the caller keeps it until the wait.
    anna.CB_LocalA.SetValue("Annie");
    ASSERT_EQ(1, DBUpdateContactInfo(&anna));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ("Annie", Query("SELECT CB_LocalA FROM ContctBas"));

    // An unknown and an empty GUID leave the row as it was; a keyless update changes nothing.
    for (const char* guid : {kBert, ""}) {
        // A fresh row each time round, so nothing from an earlier read can pass for a result. A
        // GUID that isn't found still returns 1; the caller can tell only by CB_UserGUI staying
        // empty.
        CT_ContactBaseInfo untouched;
        untouched.CB_Usernam.SetValue("before");
        ASSERT_EQ(1, DBGetContactInfo(guid, "", &untouched));
        ASSERT_TRUE(DBWaitForQueue());
        EXPECT_TRUE(untouched.CB_UserGUI.Value().empty()) << guid;
        EXPECT_EQ("before", untouched.CB_Usernam.Value());
    }
    CT_ContactBaseInfo keyless;
    // Anna's row is still in the table. If a missing key matched every row, her CB_LocalA would
    // change from "Annie" to "everyone" and the count below would be 1.
    keyless.CB_LocalA.SetValue("everyone");
    ASSERT_EQ(1, DBUpdateContactInfo(&keyless));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(0, Count("ContctBas WHERE CB_LocalA = 'everyone'"));

    // Null pointers are turned down by the call itself with 0, so no wait is needed before
    // checking.
    EXPECT_EQ(0, DBAddContactInfo(nullptr));
    EXPECT_EQ(0, DBUpdateContactInfo(nullptr));
    EXPECT_EQ(0, DBGetContactInfo(kAnna, "", nullptr));
    EXPECT_EQ(0, DBFetchContacts(nullptr));
}

TEST_F(ContactsTest, PostOnlyFunctionsReportARefusedPost) {
    // With the dispatcher stopped nothing can be queued, so each call has to say so through its
    // return value; a wait would have nothing to wait for.
    g_DBDispatch.Stop();
    CT_ContactBaseInfo anna;
    FillContact(&anna, kAnna, "anna");
    EXPECT_EQ(0, DBAddContactInfo(&anna));
    EXPECT_EQ(0, DBUpdateContactInfo(&anna));
    EXPECT_EQ(0, DBGetContactInfo(kAnna, "", &anna));
    EXPECT_EQ(0, DBDeleteContact(kAnna));
}

TEST_F(ContactsTest, FetchAddsOneLiveObjectPerRowInOneBatch) {
    std::unique_ptr<CSelfManagedCollection> contacts(CSelfManagedCollection::Create("Contacts"));
    // Declared after the collection it watches, so it is destroyed before it.
    dbsocial::NoticeRecorder notices(contacts.get());

    // An empty table adds nothing and announces nothing.
    ASSERT_EQ(1, DBFetchContacts(contacts.get()));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(0, contacts->GetCount());
    EXPECT_TRUE(contacts->IsLive());
    EXPECT_TRUE(notices.Take().empty());

    CT_ContactBaseInfo anna, bert;
    FillContact(&anna, kAnna, "anna");
    FillContact(&bert, kBert, "bert");
    ASSERT_EQ(1, DBAddContactInfo(&anna));
    ASSERT_EQ(1, DBAddContactInfo(&bert));
    // Queued behind the two adds with no wait between them, so finding both rows depends on
    // commands running in the order they were posted. Both rows and the collection must stay alive
    // until the wait below.
    ASSERT_EQ(1, DBFetchContacts(contacts.get()));
    ASSERT_TRUE(DBWaitForQueue());

    ASSERT_EQ(2, contacts->GetCount());
    EXPECT_TRUE(contacts->IsLive());
    CLiveObject* object = nullptr;
    ASSERT_TRUE(contacts->Lookup(GuidKey::FromText(kBert), &object));
    auto* contact = dynamic_cast<CLiveContactObject*>(object);
    ASSERT_NE(nullptr, contact);
    ASSERT_NE(nullptr, contact->GetData<CT_ContactBaseInfo>());
    EXPECT_EQ("bert", contact->GetData<CT_ContactBaseInfo>()->CB_Usernam.Value());
    // Gives back the reference obtained from Lookup. The contact pointer refers to the same
    // object, so its data is read before this.
    object->Release();

    auto fired = notices.Take();
    ASSERT_EQ(1u, fired.size());  // both additions in one notice
    EXPECT_EQ(CLiveCollection::kAdded, fired[0][0]);
    EXPECT_EQ(2, fired[0][1]);
}

TEST_F(ContactsTest, DeleteTakesTheDependentRowsAndNothingElse) {
    CT_ContactBaseInfo anna, bert;
    FillContact(&anna, kAnna, "anna");
    FillContact(&bert, kBert, "bert");
    ASSERT_EQ(1, DBAddContactInfo(&anna));
    ASSERT_EQ(1, DBAddContactInfo(&bert));
    // Each pass puts one row into each of four tables, three rows per table in all. The group GUID
    // is the same in every pass, so only the user GUID tells the member rows apart.
    for (const char* user : {kAnna, kBert, ""}) {  // "": a system item that names no contact
        CT_InBox item;
        item.INUni.SetValue(std::string("ITEM") + user);
        item.INCLGuid.SetValue(user);
        ASSERT_EQ(1, DBSimpleAdd(&item));
        CT_TrafficQueueAndProgress transfer;
        transfer.TP_DnUploa.SetValue(std::string("T") + user);
        transfer.TP_ToFromU.SetValue(user);
        ASSERT_EQ(1, DBSimpleAdd(&transfer));
        CT_AlbumInfo album;
        album.AI_AlbumGU.SetValue(std::string("A") + user);
        album.AI_UserGUI.SetValue(user);
        ASSERT_EQ(1, DBSimpleAdd(&album));
        CT_GroupToContainedContacts member;
        member.GC_GroupGU.SetValue("GROUP");
        member.GC_UserGUI.SetValue(user);
        ASSERT_EQ(1, DBSimpleAdd(&member));
    }
    // The block and the activity row both carry Anna's GUID, so their counts at the end show that
    // the delete passes these tables by, not that it had nothing to match.
    CT_BlockedContacts blocked;
    blocked.CI_UserGUI.SetValue(kAnna);
    ASSERT_EQ(1, DBSimpleAdd(&blocked));
    CT_Activity event;
    event.ACCGuid.SetValue(kAnna);
    event.ACType.SetValue("0009");
    ASSERT_EQ(1, DBSimpleAdd(&event));

    // An empty GUID is refused: it would take every row that names no user.
    EXPECT_EQ(0, DBDeleteContact(""));
    EXPECT_EQ(3, Count("InBox"));

    std::string lower = kAnna;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Unlike the posted calls, this one returns after the work is done: the counts follow without
    // a wait, and the result reports the outcome of the deletes.
    ASSERT_EQ(1, DBDeleteContact(lower));
    const std::string a = std::string("'") + kAnna + "'";
    EXPECT_EQ(0, Count("ContctBas WHERE CB_UserGUI = " + a));
    EXPECT_EQ(0, Count("InBox WHERE INCLGuid = " + a));
    EXPECT_EQ(0, Count("TrafficQ WHERE TP_ToFromU = " + a));
    EXPECT_EQ(0, Count("GrpToCont WHERE GC_UserGUI = " + a));
    EXPECT_EQ(0, Count("AlbumInfo WHERE AI_UserGUI = " + a));
    // The others' rows, the system item, the block and the history stay.
    EXPECT_EQ(1, Count("ContctBas"));
    // Three rows less Anna's leaves two here and in the next three tables: Bert's and the one with
    // the empty GUID.
    EXPECT_EQ(2, Count("InBox"));
    EXPECT_EQ(2, Count("TrafficQ"));
    EXPECT_EQ(2, Count("GrpToCont"));
    EXPECT_EQ(2, Count("AlbumInfo"));
    EXPECT_EQ(1, Count("KillCntct"));
    EXPECT_EQ(1, Count("ShrActive"));

    // A user without any dependent rows, and one without a contact row at all.
    EXPECT_EQ(1, DBDeleteContact(kAnna));

    // A delete that fails is reported; the steps before it stay done.
    BreakTable("AlbumInfo");
    // Bert's contact row is gone although the call returns 0, so the contact delete runs before
    // the album delete and isn't rolled back when that fails.
    EXPECT_EQ(0, DBDeleteContact(kBert));
    EXPECT_EQ(0, Count("ContctBas"));
}

// An empty string counts as not set and passes the choice on: "", "mama", "anna" shows "mama".
// With all three empty, or a null row, the result is empty.
TEST(ContactDisplayName, LocalAliasThenAliasThenUserName) {
    struct Case {
        const char* local_alias;
        const char* alias;
        const char* user_name;
        const char* shown;
    } cases[] = {
        {"Mum", "mama", "anna", "Mum"},
        {"", "mama", "anna", "mama"},
        {"", "", "anna", "anna"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        CT_ContactBaseInfo row;
        row.CB_LocalA.SetValue(c.local_alias);
        row.CB_Alias.SetValue(c.alias);
        row.CB_Usernam.SetValue(c.user_name);
        EXPECT_EQ(c.shown, GetContactDisplayName(&row));
    }
    EXPECT_EQ("", GetContactDisplayName(nullptr));
}

// The conversion of an old database: both run on the calling thread, no database thread.
class OldContactsTest : public dbtest::OpenDatabaseTest {
  protected:
    void TearDown() override {
        // The old connection is a global, so it is closed here to keep it from reaching the next
        // test, and before the directory member holding its file is destroyed.
        g_LiveDB10.Disconnect();
        dbtest::OpenDatabaseTest::TearDown();
    }

    // An old-layout database with the given contact rows (user GUID, user name).
    void MakeOldDatabase(const std::vector<std::pair<std::string, std::string>>& rows) {
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(old_.File("tarvo.db").c_str(), &db));
        CT_ContactBaseInfo_10 layout;
        // The table is created from the old row type's own SQL, so its columns match what the
        // fetch reads. A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, layout.GetCreateSQL().c_str(), nullptr, nullptr, nullptr));
        for (const auto& [guid, name] : rows) {
            sqlite3_stmt* stmt = nullptr;
            ASSERT_EQ(SQLITE_OK,
                      sqlite3_prepare_v2(db, "INSERT INTO ContctBas (CB_UserGUI, CB_Contact) VALUES (?1, ?2)",
                                         -1, &stmt, nullptr));
            sqlite3_bind_text(stmt, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            // An insert yields no rows, so the first step ends in SQLITE_DONE. EXPECT lets the
            // function go on to the finalize after a failure; sqlite3_close refuses to close while
            // a statement is open.
            EXPECT_EQ(SQLITE_DONE, sqlite3_step(stmt));
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
    }

    testsupport::TempDir old_;
};

TEST_F(OldContactsTest, ListsTheOldTableAndInsertsOnTheCallingThread) {
    CCacheStringToPtr<CT_ContactBaseInfo_10> cache;
    EXPECT_EQ(0, DBFetchOldContacts(nullptr));
    EXPECT_EQ(0, DBFetchOldContacts(&cache));  // no old database open

    MakeOldDatabase({{kAnna, "anna"}, {kBert, "bert"}, {kAnna, "anna again"}});
    ASSERT_EQ(1, OpenOldDatabase(old_.path()));
    ASSERT_EQ(1, DBFetchOldContacts(&cache));
    // Three rows but two different GUIDs: the cache is keyed by user GUID, so Anna's second row
    // takes the place of her first.
    ASSERT_EQ(2, cache.GetCount());
    EXPECT_EQ("anna again", cache.Lookup(kAnna)->CB_Contact.Value());  // the later row wins

    CT_ContactBaseInfo converted;
    converted.CB_UserGUI.SetValue(cache.Lookup(kBert)->CB_UserGUI.Value());
    converted.CB_Usernam.SetValue(cache.Lookup(kBert)->CB_Contact.Value());
    // The command is executed directly instead of being posted, so its result is that of the
    // insert itself and no wait is needed. It holds a pointer to the row, which must outlive the
    // call.
    CAddContactInfoCmd add(&converted);
    EXPECT_EQ(1, add.Execute());
    EXPECT_EQ("bert", dbtest::QueryFile(DatabaseFile(), "SELECT CB_Usernam FROM ContctBas"));
    CAddContactInfoCmd none(nullptr);
    EXPECT_EQ(0, none.Execute());
}

}  // namespace
