/*
 * Checks how a newly stored inbox item reaches the user, by a list update when the inbox is open
 * or by sound and window when it is closed. Hooks run on a worker thread and post to the
 * dispatcher, and the test thread then drains it, standing in for the UI thread. The open flag,
 * the dispatcher and the event registry outlive a single test, so TearDown has to put them back.
 */
#include "mainwnd/model/contacts/inbox_signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/live_event.h"
#include "core/live_option.h"
#include "core/os_event.h"
#include "database/db_tables.h"
#include "platform/ui_dispatch.h"

namespace inbox_signals_test {

// The hooks as the inbox services call them: from a worker, with the UI thread's dispatcher
// draining what they posted.
class InboxSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetUiDispatcher(&ui_);
        store_.RegisterInt("InboxSignalInvite", "Application", 1, false);
        store_.RegisterInt("InboxSignalComments", "Application", 1, false);
        store_.RegisterInt("InboxSignalAlbum", "Application", 0, false);
        mainwnd::InboxSignalActions actions;
        actions.store = &store_;
        // Taken here because SetUp runs on the thread that later drains the queue. An action run
        // directly on the worker fails the comparison.
        const std::thread::id ui_thread = std::this_thread::get_id();
        actions.play_sound = [this, ui_thread] {
            EXPECT_EQ(std::this_thread::get_id(), ui_thread);
            ++sounds_;
        };
        actions.raise = [this, ui_thread] {
            EXPECT_EQ(std::this_thread::get_id(), ui_thread);
            ++raised_;
        };
        mainwnd::AddInboxDialogHooks(&hooks_, actions);
        event_ = GetLiveEventRegistry()->GetOrCreate(mainwnd::kInboxUpdateEvent);
        subscription_ = event_->SubscribeEvent(&signal_);
    }
    void TearDown() override {
        event_->Unsubscribe(subscription_);
        // The open flag is shared by the process, and the next test expects to start with the
        // inbox closed.
        mainwnd::SetInboxDialogOpen(false);
        // Work still queued may call actions that capture this fixture, so it runs before the
        // fixture's members are destroyed and before the dispatcher is taken away.
        ui_.DrainPending();
        platform::SetUiDispatcher(nullptr);
    }
    // Calls both hooks on a worker, as storing a new item does.
    void Store(const char* id, services::InboxSignal signal) {
        CT_InBox row;
        row.INUni.SetValue(id);
        // Capturing by reference works because the thread is joined before row and signal go out
        // of scope.
        std::thread worker([&] {
            hooks_.item_changed(row);
            hooks_.signal_new_item(signal);
        });
        // Joining first means that everything the hooks posted is already queued when the drain
        // begins.
        worker.join();
        ui_.DrainPending();
    }
    std::string Arrived() {
        ArgListRef list(event_->PopArgList(subscription_));
        // No waiting list, or a list without text, reads as an empty string. The text is copied
        // into the result before the list is released.
        return list && list->Text(0) ? list->Text(0) : "";
    }

    platform::QueueUiDispatcher ui_;
    CLiveOption store_;
    services::InboxHooks hooks_;
    CLiveEvent* event_ = nullptr;
    core::OsEvent signal_;
    int subscription_ = 0;
    std::atomic<int> sounds_{0}, raised_{0};
};

TEST_F(InboxSignals, ClosedInboxAnnouncesByTheUsersChoice) {
    Store("A", services::InboxSignal::kInvites);
    EXPECT_EQ(Arrived(), "");  // nobody lists it
    EXPECT_EQ(sounds_.load(), 1);
    EXPECT_EQ(raised_.load(), 1);
    // The option changes after the hooks were installed, so it has to be read for each item and
    // not once at setup.
    store_.SetInt("InboxSignalComments", 0);
    Store("B", services::InboxSignal::kComments);
    EXPECT_EQ(raised_.load(), 1);
    Store("C", services::InboxSignal::kAlways);
    EXPECT_EQ(sounds_.load(), 2);
    EXPECT_EQ(raised_.load(), 2);
    // "Added you as a contact" is announced unless turned off; album notices only when turned on.
    Store("D", services::InboxSignal::kContacts);
    Store("E", services::InboxSignal::kAlbums);
    // Contacts raised the count from 2 to 3, and the album notice added nothing because its option
    // was registered as 0.
    EXPECT_EQ(raised_.load(), 3);
    store_.SetInt("InboxSignalAlbum", 1);
    Store("F", services::InboxSignal::kAlbums);
    EXPECT_EQ(raised_.load(), 4);
}

TEST_F(InboxSignals, OpenInboxListsTheItemInsteadOfAnnouncingIt) {
    mainwnd::SetInboxDialogOpen(true);
    Store("ITEM-1", services::InboxSignal::kAlways);
    EXPECT_EQ(Arrived(), "ITEM-1");
    EXPECT_EQ(sounds_.load(), 0);
    EXPECT_EQ(raised_.load(), 0);
}

}  // namespace inbox_signals_test
