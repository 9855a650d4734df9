#include "services/contacts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "core/live_cmd.h"
#include "core/lock_rules.h"
#include "core/os_event.h"
#include "database/db_test_support.h"
#include "pictures/remote_pull.h"
#include "platform/ui_dispatch.h"
#include "services/service_hooks.h"
#include "services/transfers/remote_pull_links.h"
#include "services_test_support.h"

using servicestest::Guid;
using servicestest::kOwnId;

namespace {

class ContactsTest : public servicestest::ServicesTest {
  protected:
    void SetUp() override {
        servicestest::ServicesTest::SetUp();
        SetResponseHandlerEvents(&client_responses_, &server_responses_);
    }
    void TearDown() override {
        SetResponseHandlerEvents(nullptr, nullptr);
        servicestest::ServicesTest::TearDown();
    }
    std::size_t PermissionUpdatesSent() {
        std::size_t n = 0;
        for (const auto& call : core.peer_calls) n += call.request->request->PermissionUpdate ? 1 : 0;
        return n;
    }

    CLiveEvent client_responses_{nullptr, "test client responses"};
    CLiveEvent server_responses_{nullptr, "test server responses"};
};

// Runs `work` on a thread of its own and waits for it, up to a deadline far beyond any run. A
// thread still stuck then is stuck for good (a lock held across a wait): the program cannot go
// on, so the failure is written and the program ends.
void RunOrReportHang(const std::function<void()>& work, const char* what) {
    std::packaged_task<void()> task(work);
    std::future<void> finished = task.get_future();
    std::thread runner(std::move(task));
    if (finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << what << " never returned: it hangs";
        std::fprintf(stderr, "%s never returned: it hangs\n", what);
        std::fflush(nullptr);
        std::_Exit(1);
    }
    runner.join();
}

}  // namespace

// Two threads change different columns of one contact at once, many times: with the row read,
// changed and stored under one lock, neither loses the other's change, in memory or on disk.
TEST_F(ContactsTest, TwoThreadsChangingOneContactKeepBothChanges) {
    AddContact(Guid(1), "0003", "0003");
    constexpr int kRounds = 200;
    auto Worker = [](int which) {
        for (int i = 1; i <= kRounds; ++i) {
            ChangeContact(
                Guid(1),
                [&](CT_ContactBaseInfo& row) {
                    if (which == 0) {
                        row.CB_IntPort.value += 1;
                        row.CB_IntHost.SetValue("host-" + std::to_string(i));
                    } else {
                        row.CB_ExtPort.value += 1;
                        row.CB_Alias.SetValue("alias-" + std::to_string(i));
                    }
                    return true;
                },
                0);
        }
    };
    std::thread a(Worker, 0), b(Worker, 1);
    // A view reading the row in place meanwhile sees whole values (the lock is the writers').
    CLiveObjectPtr<CLiveContactObject> contact(FindContact(Guid(1)));
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(ReadContactRow(contact.Get(), [&](const CT_ContactBaseInfo& row) {
            EXPECT_LE(row.CB_IntPort.value, kRounds);
            EXPECT_TRUE(row.CB_Alias.Value().empty() || row.CB_Alias.Value().rfind("alias-", 0) == 0);
        }));
    }
    EXPECT_FALSE(ReadContactRow(nullptr, [](const CT_ContactBaseInfo&) {}));
    a.join();
    b.join();
    CT_ContactBaseInfo row;
    ASSERT_TRUE(ReadContact(Guid(1), &row));
    EXPECT_EQ(row.CB_IntPort.value, kRounds);
    EXPECT_EQ(row.CB_ExtPort.value, kRounds);
    EXPECT_EQ(ContactColumn(Guid(1), "CB_IntPort"), std::to_string(kRounds));
    EXPECT_EQ(ContactColumn(Guid(1), "CB_ExtPort"), std::to_string(kRounds));
    EXPECT_EQ(ContactColumn(Guid(1), "CB_IntHost"), "host-200");
    EXPECT_EQ(ContactColumn(Guid(1), "CB_Alias"), "alias-200");
}

TEST_F(ContactsTest, GrantRevokeAndRemove) {
    AddContact(Guid(1), "0001", "0003");
    AddContact(Guid(2), "0003", "0003");
    AddContact(Guid(3), "0001", "0003");

    ASSERT_TRUE(AddContactAndNotify(Guid(1), "ignored", "ignored"));
    ASSERT_TRUE(AddContactAndNotify(Guid(1), "ignored", "ignored"))
        << "granting again stores and tells again";
    EXPECT_EQ(ContactColumn(Guid(1), "CB_MeToThe"), "0002");
    EXPECT_EQ(ContactColumn(Guid(1), "CB_Usernam"), "user0001") << "an update keeps the names";
    EXPECT_EQ(PermissionUpdatesSent(), 2u);

    EXPECT_FALSE(RevokePrivateAccess(Guid(2))) << "nothing was granted";
    EXPECT_EQ(PermissionUpdatesSent(), 2u);
    EXPECT_TRUE(RevokePrivateAccess(Guid(1)));
    EXPECT_EQ(ContactColumn(Guid(1), "CB_MeToThe"), "0001");
    EXPECT_EQ(PermissionUpdatesSent(), 3u);

    EXPECT_TRUE(RemoveContact(Guid(2)));
    EXPECT_EQ(ContactColumn(Guid(2), "CB_ThemToM"), "0001") << "it still lists the user: the row stays";
    EXPECT_TRUE(RemoveContact(Guid(3)));
    EXPECT_EQ(Count("ContctBas WHERE CB_UserGUI = '" + Guid(3) + "'"), 0);
    EXPECT_EQ(FindContact(Guid(3)), nullptr);

    EXPECT_FALSE(AddContactToList(kOwnId, "me", "me")) << "the user's own account is no contact";
    EXPECT_TRUE(AddContactToList(Guid(4), "dora", "Dora"));
    EXPECT_EQ(ContactColumn(Guid(4), "CB_ThemToM"), "0003");
    EXPECT_EQ(ContactColumn(Guid(4), "CB_MeToThe"), "0001");
    EXPECT_EQ(GetContactNameById(Guid(4)), "Dora");
    EXPECT_EQ(GetContactNameById(Guid(5)), "(Unknown Contact)");
}

// The owner of a public search's results is known for the session only, without a row (as the
// search result filler adds him). Changes that do not make the user hold him store nothing; his
// add, a grant of private access or his verified chat keep him in the records with his names.
TEST_F(ContactsTest, AMemberKnownForTheSessionIsKeptOnceTheUserHoldsHim) {
    const struct {
        const char* how;
        std::function<void(const std::string& id)> hold;
        const char* codes;  // CB_MeToThe, CB_ThemToM stored
    } cases[] = {
        {"listed", [](const std::string& id) { EXPECT_TRUE(AddContactToList(id, "other", "Other")); },
         "00010003"},
        {"granted", [](const std::string& id) { EXPECT_TRUE(AddContactAndNotify(id, "other", "Other")); },
         "00020001"},
        {"his chat",
         [](const std::string& id) {
             ChangeContact(
                 id,
                 [](CT_ContactBaseInfo& row) {
                     row.CB_ThemToM.SetValue("0004");
                     return true;
                 },
                 1);
         },
         "00010004"},
    };
    int n = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string id = Guid(++n);
        ASSERT_TRUE(ChangeOrAddContact(
            id,
            [](CT_ContactBaseInfo& row, bool) {
                row.CB_Usernam.SetValue("searched");
                row.CB_Alias.SetValue("Searched Owner");
                row.CB_MeToThe.SetValue("0001");
                row.CB_ThemToM.SetValue("0001");
                row.CB_StatusF.SetValue("0001");
                return true;
            },
            0, false));
        SetContactStatus(id, "0002");
        ChangeContact(
            id,
            [](CT_ContactBaseInfo& row) {
                row.CB_MeToThe.SetValue("0003");  // he says he lists the user: no reason to keep him
                return true;
            },
            1);
        ChangeContact(
            id,
            [](CT_ContactBaseInfo& row) {
                row.CB_MeToThe.SetValue("0001");
                return true;
            },
            1);
        ASSERT_EQ(Count("ContctBas WHERE CB_UserGUI = '" + id + "'"), 0) << "kept before the user holds him";
        c.hold(id);
        EXPECT_EQ(ContactColumn(id, "CB_MeToThe") + ContactColumn(id, "CB_ThemToM"), c.codes);
        EXPECT_EQ(ContactColumn(id, "CB_Usernam"), "searched") << "kept with the names the search gave";
        EXPECT_EQ(ContactColumn(id, "CB_Alias"), "Searched Owner");
        EXPECT_EQ(Count("ContctBas WHERE CB_UserGUI = '" + id + "'"), 1);
    }
}

TEST_F(ContactsTest, StatusChangesAreForcedOfflineWhileTheUserIs) {
    AddContact(Guid(1), "0003", "0003");
    servicestest::EventCatcher changes("CONTACT_NS_STATUS_CHANGE");
    struct Step {
        const char* own;
        const char* code;
        const char* stored;
        std::intptr_t came_online;
    };
    const Step steps[] = {
        {"0000", "0002", "0000", 0},
        {"0001", "0002", "0002", 1},
        {"0001", "0003", "0003", 0},
        {"0001", "0000", "0000", 0},
    };
    for (const Step& step : steps) {
        g_userOptions.SetString("OnlineStatus", step.own);
        SetContactStatus(Guid(1), step.code);
        EXPECT_EQ(ContactColumn(Guid(1), "CB_StatusF"), step.stored);
        ArgListRef list = changes.Pop();
        ASSERT_TRUE(list);
        EXPECT_STREQ(list->Text(0), Guid(1).c_str());
        EXPECT_EQ((*list)[1], step.came_online);
    }
    SetContactStatus(Guid(9), "0001");
    EXPECT_EQ(changes.Pending(), 0u) << "unknown ids are ignored";
}

// A contact who announces the machine id of another contact's computer is not asked for that
// contact's pictures: the owner is, online or not.
TEST_F(ContactsTest, FileSourceIsTheOwnerNotAContactClaimingHisMachine) {
    const std::string machine = Guid(777);
    AddContact(Guid(1), "0003", "0003", "0000");  // the owner, offline
    AddContact(Guid(2), "0003", "0003", "0001");  // claims the owner's machine, online
    for (const std::string& id : {Guid(1), Guid(2)}) {
        ChangeContact(
            id,
            [&](CT_ContactBaseInfo& row) {
                row.CB_Machine.SetValue(machine);
                return true;
            },
            0);
    }
    CT_FileInfo file;
    file.FI_OwnMGui.SetValue(machine);
    file.FI_OwnCGui.SetValue(Guid(1));
    EXPECT_EQ(ResolveFileSource(&file), Guid(1));
    SetContactStatus(Guid(1), "0001");
    EXPECT_EQ(ResolveFileSource(&file), Guid(1));
    file.FI_OwnCGui.SetValue("");
    EXPECT_EQ(ResolveFileSource(&file), "") << "no owner: nobody to ask";
}

// A contact keeps its own record of how the user holds it, and sends its album changes and
// status only while that record says the user lists it. The user removing it and adding it
// again while it is online (across a restart of his program, where the row is read back)
// reaches it each time at once, not only when it next comes online at the user's.
TEST_F(ContactsTest, AnOnlineContactHearsAtOnceWhenTheUserRemovesAndAddsItAgain) {
    g_userOptions.SetString("OnlineStatus", "0001");
    std::vector<std::string> told;
    PeerRequestHooks hooks;
    hooks.send_inform_peer_type = [&](const std::string& id) {
        CT_ContactBaseInfo row;
        ASSERT_TRUE(ReadContact(id, &row));
        told.push_back(id.substr(28) + ":" + row.CB_ThemToM.Value());
    };
    SetPeerRequestHooks(hooks);
    AddContact(Guid(1), "0003", "0003", "0001");  // online, lists the user
    AddContact(Guid(2), "0003", "0003", "0000");  // offline

    ASSERT_TRUE(RemoveContact(Guid(1)));
    EXPECT_EQ(told, (std::vector<std::string>{"0001:0001"}));
    // The program restarts: the contact comes back from its stored row.
    g_pContactCollection->RemoveAll();
    ASSERT_TRUE(DBFetchContacts(g_pContactCollection));
    ASSERT_TRUE(DBWaitForQueue());
    ASSERT_TRUE(AddContactToList(Guid(1), "user0001", ""));
    EXPECT_EQ(told, (std::vector<std::string>{"0001:0001", "0001:0003"}));
    ASSERT_TRUE(AddContactToList(Guid(1), "user0001", ""));
    EXPECT_EQ(told.size(), 2u) << "listed already: nothing new to tell";

    // An offline contact hears it when it comes online; meanwhile the service is asked.
    ASSERT_TRUE(RemoveContact(Guid(2)));
    ASSERT_TRUE(AddContactToList(Guid(2), "user0002", ""));
    EXPECT_EQ(told.size(), 2u);
    SetPeerRequestHooks({});
}

// "Add the picture's owner to contacts" while his thumbnails load: the database thread looks the
// owner of a pull's pictures up (under the contacts lock) while a change of a contact queues its
// store. The change lets the lock go before it waits for the store, so neither waits for the
// other. Each change runs with the owner look-up queued right before its store.
TEST_F(ContactsTest, ChangesNeverHangWithTheDatabaseThreadLookingUpAPicturesOwner) {
    AddContact(Guid(1), "0003", "0003", "0001");
    AddContact(Guid(3), "0001", "0003");
    services::TransferPullLinks links([] { return nullptr; });
    pictures::SetRemotePullLinks(&links);
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"AddOrUpdateContact of a known contact", [] { AddContactAndNotify(Guid(1), "user0001", ""); }},
        {"AddOrUpdateContact of a new contact", [] { AddContactToList(Guid(2), "user0002", ""); }},
        {"RemoveContact deleting the row", [] { RemoveContact(Guid(3)); }},
        {"RemoveContact keeping the row", [] { RemoveContact(Guid(1)); }},
    };
    for (const auto& step : changes) {
        SCOPED_TRACE(step.what);
        core::OsEvent gate, entered;
        ASSERT_TRUE(g_DBDispatch.Post(new dbtest::GateCmd(&gate, &entered)));
        entered.Wait();
        // The real pull of one picture of the contact's, made on the database thread as the
        // thumbnail command makes it: it asks who serves the picture.
        std::string peer;
        ASSERT_TRUE(g_DBDispatch.Post(new CLiveFunctionCmd([&peer] {
            auto* file = new CT_FileInfo;
            file->FI_FileGUI.SetValue(Guid(50));
            file->FI_OwnCGui.SetValue(Guid(1));
            auto* item = new CLiveThumbObject(GuidKey::FromText(Guid(50)));
            item->AddRef();
            item->SetFileInfo(file);
            {
                pictures::RemoteImagePull pull({item}, {CLiveImageDescriptor()}, nullptr, false, nullptr);
                peer = pull.GetPeer();
            }
            item->Release();
        })));
        std::atomic<bool> done{false};
        RunOrReportHang(
            [&] {
                std::thread change([&] {
                    step.change();
                    done = true;
                });
                // The change has queued its work behind the look-up (and, before the mend, held
                // the contacts lock while it waited for it).
                const bool queued = testsupport::WaitUntil(
                    [&] { return done.load() || g_DBDispatch.TEST_QueuedCount() >= 3; }, 30000);
                gate.Set();
                change.join();
                EXPECT_TRUE(queued) << "the change never queued its store";
            },
            step.what);
        EXPECT_EQ(peer, Guid(1)) << "the pull asks its pictures' owner";
    }
    pictures::SetRemotePullLinks(nullptr);
    EXPECT_EQ(ContactColumn(Guid(1), "CB_ThemToM"), "0001") << "removed, still listing the user";
    EXPECT_EQ(ContactColumn(Guid(2), "CB_ThemToM"), "0003");
    EXPECT_EQ(Count("ContctBas WHERE CB_UserGUI = '" + Guid(3) + "'"), 0);
}

// The check of the lock order: taking the contacts lock marks the thread, and a wait for the
// database thread made while so marked is reported (and, in a build with assertions, stops the
// program where it was made). The wait here is made under a mark alone, not under the lock
// itself, so that the test makes no real inversion of the lock order.
TEST_F(ContactsTest, AWaitUnderTheContactsLockIsCaught) {
    {
        std::lock_guard<core::ContactsLock> hold(core::ContactRowsLock());
        EXPECT_TRUE(core::HoldsNoWaitLock());
        CT_ContactBaseInfo row;
        EXPECT_FALSE(ReadContact(Guid(9), &row)) << "reading under the lock is fine";
    }
    EXPECT_FALSE(core::HoldsNoWaitLock());
    core::TEST_SetStopOnWaitUnderNoWaitLock(false);
    const std::uint64_t before = core::TEST_WaitsUnderNoWaitLock();
    EXPECT_TRUE(DBWaitForQueue());
    EXPECT_EQ(core::TEST_WaitsUnderNoWaitLock(), before) << "no lock held";
    {
        core::NoWaitScope marked;
        EXPECT_TRUE(DBWaitForQueue());
        CT_ContactBaseInfo row;
        EXPECT_EQ(DBGetContactInfo(Guid(9), "", &row), 1);
        EXPECT_TRUE(DBWaitForQueue());
    }
    EXPECT_EQ(core::TEST_WaitsUnderNoWaitLock(), before + 2);
    // A wait for the UI thread is checked too.
    {
        platform::IUiDispatcher* was = platform::GetUiDispatcher();
        platform::QueueUiDispatcher ui;  // this thread plays the UI thread
        platform::SetUiDispatcher(&ui);
        std::atomic<bool> ran{false};
        std::thread worker([&] {
            core::NoWaitScope marked;
            platform::RunOnUiThread([&] { ran = true; });
        });
        EXPECT_TRUE(testsupport::WaitUntil([&] { return ui.DrainPending() > 0; }, 30000)) << "nothing asked for the UI";
        worker.join();
        EXPECT_TRUE(ran.load());
        platform::SetUiDispatcher(was);
    }
    EXPECT_EQ(core::TEST_WaitsUnderNoWaitLock(), before + 3);
    core::TEST_SetStopOnWaitUnderNoWaitLock(true);
    waits_under_lock_ = core::TEST_WaitsUnderNoWaitLock();
}

// A copy of a contact found by its exact user id, taken under the lock.
TEST_F(ContactsTest, ReadsAContactByItsExactUserGuid) {
    CT_ContactBaseInfo row;
    EXPECT_FALSE(ReadContactByUserGuid(Guid(1), &row)) << "no contacts yet";
    AddContact(Guid(1), "0003", "0003");
    AddContact("AAAABBBBCCCCDDDDEEEEFFFF0000abcd", "0003", "0003");
    ASSERT_TRUE(ReadContactByUserGuid("AAAABBBBCCCCDDDDEEEEFFFF0000abcd", &row));
    EXPECT_EQ(row.CB_Usernam.Value(), "userabcd");
    EXPECT_FALSE(ReadContactByUserGuid("AAAABBBBCCCCDDDDEEEEFFFF0000ABCD", &row)) << "letter case counts";
}

// Two threads adding one contact at once (a search result's owner and the user adding him)
// make one row: the look-up and the add run under one hold of the lock.
TEST_F(ContactsTest, OneContactAddedByTwoThreadsAtOnceIsOneRow) {
    for (int round = 0; round < 20; ++round) {
        const std::string id = Guid(100 + round);
        auto add = [&](bool listed) {
            ChangeOrAddContact(
                id,
                [&](CT_ContactBaseInfo& row, bool is_new) {
                    if (is_new) row.CB_StatusF.SetValue("0001");
                    if (listed) row.CB_ThemToM.SetValue("0003");
                    return true;
                },
                0, true);
        };
        std::thread a(add, true), b(add, false);
        a.join();
        b.join();
        std::vector<GuidKey> keys;
        g_pContactCollection->GetKeys(&keys);
        int seen = 0;
        for (const GuidKey& key : keys) seen += key == GuidKey::FromText(id) ? 1 : 0;
        EXPECT_EQ(seen, 1) << id;
        EXPECT_EQ(Count("ContctBas WHERE CB_UserGUI = '" + id + "'"), 1) << id;
        EXPECT_EQ(ContactColumn(id, "CB_ThemToM"), "0003") << id;
    }
}
