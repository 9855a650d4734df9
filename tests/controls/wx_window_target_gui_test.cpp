#include "controls/wx_window_target.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/thread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/live_event.h"
#include "core/registered_messages.h"
#include "support/gui_test_support.h"

namespace {

std::atomic<int> g_freed{0};
void CountFree(std::intptr_t value) {
    ++g_freed;
    delete reinterpret_cast<int*>(value);
}
ArgList Owned(int n) {
    ArgList list;
    list.Push(n);
    list.PushOwned(reinterpret_cast<std::intptr_t>(new int(n)), &CountFree);
    return list;
}

class WindowTargetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_freed = 0;
        frame_ = new wxFrame(nullptr, wxID_ANY, "target");
        panel_ = new wxPanel(frame_);
        frame_->Show();
    }
    void TearDown() override {
        frame_->Destroy();
        gui_test::PumpUntil([] { return false; }, 20);
    }
    wxFrame* frame_ = nullptr;
    wxPanel* panel_ = nullptr;
};

TEST_F(WindowTargetTest, AnEventFiredByNameOnAWorkerReachesTheWindow) {
    // The window only knows the message's name; the firing side never registers it.
    const unsigned msg = core::RegisterMessage("UI_SHOW_ERROR");
    auto target = controls::WxWindowTarget::Create(panel_);
    CLiveEvent* ev = GetLiveEventRegistry()->GetOrCreate("UI_SHOW_ERROR");
    int id = 0;
    std::string text;
    bool on_ui_thread = false;
    panel_->Bind(controls::EVT_WINDOW_MESSAGE, [&](controls::WindowMessageEvent& e) {
        if (e.GetMessage() != msg) return;
        on_ui_thread = wxIsMainThread();
        EXPECT_EQ(e.GetLParam(), id);
        ArgListRef list(
            reinterpret_cast<CLiveEvent*>(e.GetWParam())->PopArgList(static_cast<int>(e.GetLParam())));
        ASSERT_TRUE(list);
        text = list->Text(0);
    });
    id = ev->SubscribeWindow(target, msg, 0);

    std::thread worker([] {
        ArgList args;
        args.PushOwnedText("The server could not be reached.");
        EXPECT_TRUE(core::FireNamedEvent("UI_SHOW_ERROR", args));
    });
    worker.join();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return !text.empty(); }));
    EXPECT_EQ(text, "The server could not be reached.");
    EXPECT_TRUE(on_ui_thread);
    EXPECT_TRUE(ev->Unsubscribe(id));
}

TEST_F(WindowTargetTest, UnsubscribingWithListsStillPendingHandlesThemFirst) {
    CLiveEvent ev("Test::m_pEvResult");
    const unsigned msg = core::RegisterMessage("WindowTargetTest_Result");
    auto target = controls::WxWindowTarget::Create(panel_);
    int handled = 0;
    int id = 0;
    // Pops on the first message only, so one list is still pending after the handlers.
    panel_->Bind(controls::EVT_WINDOW_MESSAGE, [&](controls::WindowMessageEvent& e) {
        if (e.GetMessage() != msg) return;
        if (handled++ == 0) ArgListRef(ev.PopArgList(id));
    });
    id = ev.SubscribeWindow(target, msg, 0);
    std::thread worker([&] {
        ev.Fire(Owned(1));
        ev.Fire(Owned(2));
    });
    worker.join();
    ASSERT_EQ(handled, 0);  // nothing dispatched yet

    EXPECT_TRUE(ev.UnsubscribeWindow(target.get(), msg));
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(g_freed, 2);
    gui_test::PumpUntil([] { return false; }, 50);  // the wake-up still queued finds nothing
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(g_freed, 2);
}

TEST_F(WindowTargetTest, AClosedWindowGetsNothingAndItsListsAreReleasedOnce) {
    CLiveEvent ev("Test::m_pEvClosed");
    const unsigned msg = core::RegisterMessage("WindowTargetTest_Closed");
    auto target = controls::WxWindowTarget::Create(panel_);
    int handled = 0;
    panel_->Bind(controls::EVT_WINDOW_MESSAGE, [&](controls::WindowMessageEvent&) { ++handled; });
    int id = ev.SubscribeWindow(target, msg, 0);
    ev.Fire(Owned(1));
    ev.Fire(Owned(2));
    panel_->Destroy();  // closed with two notifications on their way
    panel_ = nullptr;
    gui_test::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(target->IsAlive());
    EXPECT_FALSE(target->Post(msg, 0, 0));
    EXPECT_EQ(g_freed, 0);

    // A later firing (here from a worker) finds the window gone and lets every list go.
    std::thread worker([&] { ev.Fire(Owned(3)); });
    worker.join();
    EXPECT_EQ(g_freed, 3);
    EXPECT_TRUE(ev.Unsubscribe(id));
    EXPECT_EQ(g_freed, 3);
    EXPECT_EQ(handled, 0);
}

TEST_F(WindowTargetTest, AHandlerLearnsWhetherMoreOfTheSameWakeUpFollow) {
    auto target = controls::WxWindowTarget::Create(panel_);
    std::vector<bool> more;
    panel_->Bind(controls::EVT_WINDOW_MESSAGE,
                 [&](controls::WindowMessageEvent&) { more.push_back(target->HasPending()); });
    EXPECT_FALSE(target->HasPending());
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) target->Post(7, i, 0);
    });
    worker.join();
    EXPECT_TRUE(target->HasPending());
    ASSERT_TRUE(gui_test::PumpUntil([&] { return more.size() == 3; }));
    EXPECT_EQ(more, (std::vector<bool>{true, true, false}));  // only the last is told "no more"

    // A closed window has nothing pending, whatever was posted before.
    target->Post(7, 0, 0);
    panel_->Destroy();
    panel_ = nullptr;
    EXPECT_FALSE(target->HasPending());
}

TEST_F(WindowTargetTest, AWindowPostingToItselfLetsTheRestOfTheThreadRunAndKeepsItsOrder) {
    // Each message posts the next one until something else waiting on the thread has run:
    // handing over "until the queue is empty" would keep the thread in one wake-up for the
    // whole chain, ahead of everything else waiting. The chain is bounded only so that such a
    // fault fails the test instead of hanging it; it is far longer than any wake-up's budget
    // covers, in an optimised build too.
    constexpr int kLongest = 20000000;
    auto target = controls::WxWindowTarget::Create(panel_);
    int handled = 0;
    bool in_order = true;
    int handled_when_other_ran = -1;
    panel_->Bind(controls::EVT_WINDOW_MESSAGE, [&](controls::WindowMessageEvent& e) {
        in_order = in_order && e.GetWParam() == handled;
        if (++handled < kLongest && handled_when_other_ran < 0) target->Post(7, handled, 0);
    });
    target->Post(7, 0, 0);
    wxTheApp->CallAfter([&] { handled_when_other_ran = handled; });
    ASSERT_TRUE(gui_test::PumpUntil([&] { return handled_when_other_ran >= 0 && !target->HasPending(); }, 120000));
    EXPECT_TRUE(in_order);
    EXPECT_GE(handled_when_other_ran, 1);
    EXPECT_LT(handled_when_other_ran, kLongest);
    EXPECT_LE(handled, handled_when_other_ran + 1) << "the chain ends once the other ran";
}

}  // namespace
