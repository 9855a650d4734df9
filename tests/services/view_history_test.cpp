/*
 * Drives the view-history services through replaceable callbacks, with no inbox database or
 * network peer behind them. The fixture installs a host whose callbacks turn stored rows and
 * history records into short strings, while a sender double keeps the peer messages. Outgoing
 * notices are then checked by what the double holds, and incoming ones by the strings and a change
 * counter. Host, inbox hooks, dialog callbacks and the memory of sent notices are all shared state
 * outside the fixture, so tests set them before use and put them back afterwards.
 */
#include "services/view_history.h"

#include <gtest/gtest.h>

#include "database/db_tables.h"
#include "sender_recorder.h"
#include "services/packages/package_script.h"
#include "services/server/inbox_items.h"

namespace {

const std::string kViewedOwner = "B0000000000000000000000000000001";
const std::string kItem = "C0000000000000000000000000000001";

class ViewHistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Sent notices are remembered across calls until this reset, so an item already announced
        // in an earlier test would otherwise be skipped here.
        services::ResetSentNotices();
        services::HistoryHost host;
        // Answers "me" for Username and "Me Myself" for every other setting, so a test can tell
        // which of them ended up in a message.
        host.setting = [](const char* name) { return std::string(name) == "Username" ? "me" : "Me Myself"; };
        host.is_blocked = [this](const std::string& guid) { return guid == blocked; };
        host.add_inbox_row = [this](const CT_InBox& row) {
            // A row becomes type/cotype/content id, for example "1505/ALBU/" followed by the item
            // id. A contact row has no content id and ends in the slash.
            rows.push_back(row.INType.Value() + "/" + row.INCoType.Value() + "/" + row.INConGd.Value());
            return true;
        };
        host.inbox_changed = [this](const CT_InBox&) { ++changed; };
        host.record_album = [this](const std::string& s, const std::string& a, const std::string&,
                                   const std::string& c) {
            records.push_back("album:" + a + ":" + c);
            return 1;
        };
        host.record_picture = [this](const std::string& s, const std::string& p, const std::string&,
                                     const std::string& c) {
            records.push_back("picture:" + p + ":" + c);
            return 1;
        };
        services::SetHistoryHost(host);
    }
    // The callbacks capture this fixture, so an empty host must replace them before it is
    // destroyed.
    void TearDown() override { services::SetHistoryHost({}); }

    testsupport::SenderRecorder sender;
    std::string blocked = "D0000000000000000000000000000009";
    std::vector<std::string> rows, records;
    int changed = 0;
};

TEST_F(ViewHistoryTest, NoticesGoOncePerItemAndKindInARun) {
    services::NotifyAlbumViewed(kItem, kViewedOwner);
    services::NotifyAlbumViewed(kItem, kViewedOwner);
    services::NotifyFileDownloaded(kItem, kViewedOwner);  // another kind of the same item
    // Three calls leave two messages: the repeated album view is dropped, the download is kept.
    // The assertion ends the test here on a mismatch, because the lines below index both entries.
    ASSERT_EQ(2u, sender.peer.size());
    const peermsg::UserAction& viewed = sender.peer[0].second->request->NotifyUserAction->UserAction.at(0);
    EXPECT_EQ("0001", viewed.ContentType);
    EXPECT_EQ("0001", viewed.ActionCode);
    EXPECT_EQ("me", viewed.UserName);
    const peermsg::UserAction& downloaded =
        sender.peer[1].second->request->NotifyUserAction->UserAction.at(0);
    EXPECT_EQ("0009", downloaded.ContentType);  // a downloaded file is a picture
    EXPECT_EQ("0002", downloaded.ActionCode);

    // An empty owner sends nothing but counts as sent.
    const std::string other = "C0000000000000000000000000000002";
    services::NotifyPictureViewed(other, "");
    services::NotifyPictureViewed(other, kViewedOwner);
    EXPECT_EQ(2u, sender.peer.size());

    services::ResetSentNotices();  // the next run
    services::NotifyAlbumViewed(kItem, kViewedOwner);
    EXPECT_EQ(3u, sender.peer.size());
}

TEST_F(ViewHistoryTest, ReceivedNoticesBecomeInboxItemsAndHistory) {
    const std::string sender_id = "D0000000000000000000000000000001";
    services::AddViewInboxItem("0003", sender_id, kItem, "ann", "Ann", "Beach");
    services::AddViewInboxItem("0004", sender_id, kItem, "ann", "Ann", "Beach");
    services::AddViewInboxItem("0001", sender_id, kItem, "ann", "Ann", "Beach");  // not a view notice
    services::AddViewInboxItem("0003", blocked, kItem, "bad", "Bad", "Beach");
    services::AddContactViewInboxItem(sender_id, "ann", "Ann");
    services::AddContactViewInboxItem(blocked, "bad", "Bad");
    // Six calls give three rows: 0003 maps to 1505, 0004 to 1506 and the contact view to 1501.
    // Code 0001 and both calls from the blocked id store nothing and do not raise the change count
    // either.
    EXPECT_EQ((std::vector<std::string>{"1505/ALBU/" + kItem, "1506/ALBU/" + kItem, "1501/CONT/"}), rows);
    EXPECT_EQ(3, changed);

    services::RecordAlbumAction(sender_id, kItem, "0001");
    services::RecordPictureAction(sender_id, kItem, "0002");
    EXPECT_EQ((std::vector<std::string>{"album:" + kItem + ":0001", "picture:" + kItem + ":0002"}), records);
}

// Without a host of their own, stored notices reach the inbox hooks as every other new item:
// the open inbox, the unread count, and the signal of their kind.
TEST_F(ViewHistoryTest, StoredNoticesAreAnnouncedThroughTheInboxHooks) {
    // Leaving inbox_changed unset is what sends the announcements to the inbox hooks; the
    // fixture's host, which sets it, counts them itself.
    services::HistoryHost host;
    host.is_blocked = [](const std::string&) { return false; };
    host.add_inbox_row = [](const CT_InBox&) { return true; };
    services::SetHistoryHost(host);
    std::vector<std::string> told;
    services::InboxHooks hooks;
    hooks.item_changed = [&](const CT_InBox& row) { told.push_back("item " + row.INType.Value()); };
    hooks.refresh_indicator = [&] { told.push_back("count"); };
    hooks.signal_new_item = [&](services::InboxSignal signal) {
        told.push_back(signal == services::InboxSignal::kContacts ? "contact signal"
                       : signal == services::InboxSignal::kAlbums ? "album signal"
                                                                   : "other signal");
    };
    services::SetInboxHooks(hooks);
    const std::string sender_id = "D0000000000000000000000000000001";
    services::AddContactViewInboxItem(sender_id, "ann", "Ann");
    services::AddViewInboxItem("0004", sender_id, kItem, "ann", "Ann", "Beach");
    // The hooks hold references to locals of this test, so they are cleared before those go out of
    // scope.
    services::SetInboxHooks({});
    // Each notice yields its item, then the count, then the signal, and the first notice finishes
    // before the second begins.
    EXPECT_EQ((std::vector<std::string>{"item 1501", "count", "contact signal", "item 1506", "count", "album signal"}),
              told);
}

TEST_F(ViewHistoryTest, HistoryDialogsAreScriptExports) {
    int opened = 0;
    // The first callback is what _AlbumHistory runs, and the last supplies the answer of
    // ConfirmHistoryDelete, here 0.
    services::RegisterHistoryDialogs({[&] { ++opened; }, nullptr, nullptr, [] { return 0; }});
    services::ScriptExport action;
    ASSERT_TRUE(services::FindScriptExport("_AlbumHistory", &action));
    action("ME", {});
    EXPECT_EQ(1, opened);
    // A null output pointer asks only whether the export exists.
    EXPECT_TRUE(services::FindScriptExport("_InviteHistory", nullptr));
    EXPECT_EQ(0, services::ConfirmHistoryDelete());
    // Clearing also drops the reference to the local counter. With no callback registered,
    // ConfirmHistoryDelete answers 1.
    services::RegisterHistoryDialogs({});
    EXPECT_EQ(1, services::ConfirmHistoryDelete());
}

}  // namespace
