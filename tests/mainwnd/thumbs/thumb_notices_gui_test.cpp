// A thumbnail list whose collection changes one object at a time, as a folder read or a
// watched folder fills it: every notice of one wake-up is taken in, but the list is laid out,
// its owner told and its window repainted once, after the last of them. A wake-up hands over
// messages for a few milliseconds only, so a slow machine may cut the 250 notices into a few
// wake-ups; one layout per notice is the fault this catches. And a list showing search
// results the user clears keeps them, emptied, until it shows something else.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/global_collections.h"
#include "core/guid_key.h"
#include "core/live_collection.h"
#include "database/live_thumb_object.h"
#include "mainwnd/thumbs/thumb_ctrl.h"
#include "mainwnd/thumbs/thumb_render.h"
#include "pictures/searches.h"
#include "platform/ui_dispatch.h"
#include "support/gui_test_support.h"

namespace thumb_notices_gui_test {

std::string Guid(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032X", 0xBA7C0000 + n);
    return text;
}

CLiveThumbObject* Picture(int n) {
    auto* object = new CLiveThumbObject(GuidKey::FromText(Guid(n)));
    auto* row = new CT_FileInfo;
    row->FI_FileGUI.SetValue(Guid(n));
    row->FI_Name.SetValue("picture-" + std::to_string(n) + ".jpg");
    row->FI_IsLocal.value = 1;
    object->SetFileInfo(row);
    return object;
}

struct Host {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "notices", wxDefaultPosition, wxSize(640, 480));
    CFolderThumbCtrl* list = new CFolderThumbCtrl(frame, wxID_ANY);
    std::unique_ptr<CSelfManagedCollection> collection{CSelfManagedCollection::Create(Guid(9999))};
    CThumbRenderMedium renderer;
    int added = 0;
    std::vector<std::string> asked;  // the local thumbnails asked for, in order

    Host() {
        mainwnd::ThumbRequestPorts ports;
        ports.post_local = [this](CLiveThumbObject* thumb, CBaseCollection*, const CLiveImageDescriptor&) {
            asked.push_back(thumb->GetFileInfo()->FI_FileGUI.Value());
            return true;
        };
        ports.post_remote = [](const std::vector<CLiveImageDescriptor>&, const std::vector<CLiveThumbObject*>&,
                               CBaseCollection*) { return true; };
        list->SetRequestPorts(ports);
        list->SetNotifyCallback([this] { ++added; });
        frame->Show();
    }
    ~Host() {
        list->DetachCollection();
        delete frame;
    }
    int Rows(int items) const { return (items + list->GetColumns() - 1) / list->GetColumns(); }
};

TEST(ThumbNoticesGui, OneWakeUpOfNoticesIsLaidOutOnceWithTheWholeChange) {
    Host host;
    ASSERT_TRUE(host.list->Attach(&host.renderer, nullptr, host.collection.get(), nullptr, nullptr));
    ASSERT_GE(host.list->GetColumns(), 2);

    // 250 pictures added one by one: 250 notices queued before the list wakes.
    for (int i = 0; i < 250; ++i) host.collection->AddObject(Picture(i));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return host.list->GetItemCount() == 250 && host.added > 0; }));
    gui_test::PumpUntil([] { return false; }, 50);
    EXPECT_LE(host.added, 25);
    EXPECT_EQ(static_cast<int>(host.list->GetRowCount()), host.Rows(250));
    const int added_after_fill = host.added;

    // Removals shrink the scroll range the same way; a change of a picture still shown in a
    // wake-up of its own redraws it without a layout.
    for (int i = 0; i < 40; ++i) host.collection->Remove(GuidKey::FromText(Guid(i)));
    host.collection->NotifyChanged(GuidKey::FromText(Guid(100)), 0);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return host.list->GetItemCount() == 210; }));
    gui_test::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(static_cast<int>(host.list->GetRowCount()), host.Rows(210));
    EXPECT_EQ(host.added, added_after_fill);

    // The last item's row is reachable: the scroll range is the whole list.
    host.list->EnsureVisible(209);
    EXPECT_GE(static_cast<int>(host.list->GetVisibleRowsEnd()), host.Rows(210));
}

// A list shown with a collection that is already filled, told to take in its notices at once
// (as the main window does when it shows an album), is laid out and asks for the thumbnails of
// the rows in view, and only those, before their rows are painted: at the start the database
// reads them while the window draws. A hidden list asks for none.
TEST(ThumbNoticesGui, NoticesTakenAtOnceAskForTheRowsInViewBeforeTheyArePainted) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        Host host;
        if (!shown) host.list->Hide();
        ASSERT_TRUE(gui_test::PumpUntil([&] { return host.list->GetClientSize().y > 200; }));
        for (int i = 0; i < 250; ++i) host.collection->AddObject(Picture(i));
        ASSERT_TRUE(host.list->Attach(&host.renderer, nullptr, host.collection.get(), nullptr, nullptr));
        host.list->TakeNoticesNow();  // nothing pumped since: no paint, no posted message handled
        EXPECT_EQ(250, host.list->GetItemCount());
        if (!shown) {
            EXPECT_TRUE(host.asked.empty());
            continue;
        }
        const int in_view =
            static_cast<int>(host.list->GetVisibleRowsEnd() - host.list->GetVisibleRowsBegin()) * host.list->GetColumns();
        ASSERT_GE(in_view, 2 * host.list->GetColumns());
        ASSERT_GE(static_cast<int>(host.asked.size()), in_view - host.list->GetColumns());
        EXPECT_LE(static_cast<int>(host.asked.size()), in_view + host.list->GetColumns());
        for (std::size_t i = 0; i < host.asked.size(); ++i) EXPECT_EQ(Guid(static_cast<int>(i)), host.asked[i]);
    }
}

// Says whether a collection still exists: its window subscription, and with it this target,
// goes with the collection.
class Watch : public platform::IWindowTarget {
  public:
    bool Post(unsigned, std::intptr_t wparam, std::intptr_t lparam) override {
        ArgListRef list(reinterpret_cast<CLiveEvent*>(wparam)->PopArgList(static_cast<int>(lparam)));
        return true;
    }
    static std::weak_ptr<Watch> On(CLiveCollection* collection) {
        auto watch = std::make_shared<Watch>();
        collection->SubscribeWindow(watch, 0x4004, 0);
        return watch;
    }
};

TEST(ThumbNoticesGui, ClearedSearchResultsStayWithTheListShowingThemUntilItShowsAnother) {
    ASSERT_TRUE(CreateGlobalCollections());
    struct Globals {
        ~Globals() { DestroyGlobalCollections(); }
    } globals;
    Host host;
    CBaseCollection* results = pictures::CreateSearchCollection("sunset - My Albums");
    ASSERT_NE(nullptr, results);
    for (int i = 0; i < 5; ++i) results->AddObject(Picture(i));
    ASSERT_TRUE(host.list->Attach(&host.renderer, nullptr, results, nullptr, nullptr));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return host.list->GetItemCount() == 5; }));
    const std::weak_ptr<Watch> alive = Watch::On(results);

    // "Clear search results": the list takes in the emptying of a collection it still holds.
    pictures::CloseAllOpenAlbums();
    EXPECT_TRUE(gui_test::PumpUntil([&] { return host.list->GetItemCount() == 0; }))
        << "waited for the list to take in the emptied results";
    EXPECT_FALSE(alive.expired());

    host.list->SetCollection(host.collection.get());
    EXPECT_TRUE(alive.expired());
}

}  // namespace thumb_notices_gui_test
