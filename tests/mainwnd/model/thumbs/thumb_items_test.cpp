// The thumbnail control's logic without a window: collection notices, selection and pending
// focus, the renderer's request order, remote requests asked once per shown collection, the
// sort orders' ties and the styles' geometry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/live_collection.h"
#include "core/os_event.h"
#include "database/live_thumb_object.h"
#include "mainwnd/model/thumbs/thumb_geometry.h"
#include "mainwnd/model/thumbs/thumb_items.h"
#include "mainwnd/model/thumbs/thumb_requests.h"
#include "mainwnd/model/thumbs/thumb_sort.h"

namespace {

using mainwnd::ThumbItemModel;

std::string GuidOf(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032X", n);
    return text;
}

struct Pictures {
    std::unique_ptr<CSelfManagedCollection> collection{CSelfManagedCollection::Create("ThumbItemsTest")};
    // Adds a picture; returns its collection index.
    int Add(int n, const std::string& name, bool local = true, const std::string& type = "JPG") {
        auto* object = new CLiveThumbObject(GuidKey::FromText(GuidOf(n)));
        auto* row = new CT_FileInfo;
        row->FI_FileGUI.SetValue(GuidOf(n));
        row->FI_Name.SetValue(name);
        row->FI_Type.SetValue(type);
        row->FI_IsLocal.value = local ? 1 : 0;
        object->SetFileInfo(row);
        return collection->AddObject(object);
    }
    std::vector<std::string> NamesInOrder() const {
        std::vector<std::string> out;
        std::vector<CLiveObject*> objects;
        collection->GetObjects(&objects);
        for (CLiveObject* o : objects) out.push_back(database::FileInfoOf(o)->FI_Name.GetValue());
        ReleaseLiveObjects(objects);
        return out;
    }
};

TEST(ThumbItemsTest, CollectionNotices) {
    Pictures pictures;
    for (int i = 0; i < 100; ++i) pictures.Add(i + 1, "p" + std::to_string(i));
    // What a control receives when it subscribes: the whole content in one added notice.
    core::OsEvent signal;
    const int id = pictures.collection->SubscribeEvent(&signal);
    pictures.collection->NotifyAllAdded(id);
    ArgListRef list(pictures.collection->PopArgList(id));
    ASSERT_TRUE(list);
    EXPECT_EQ(pictures.collection->PopArgList(id), nullptr);  // one notice for all 100

    ThumbItemModel items;
    auto holds = [&](int index) {
        CLiveObject* o = nullptr;
        if (!pictures.collection->GetAt(index, &o)) return false;
        o->Release();
        return true;
    };
    auto effect = mainwnd::ApplyCollectionNotice(items, list->Values(), holds);
    EXPECT_EQ(effect.added, 100);
    ASSERT_EQ(items.GetCount(), 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(items.GetItemIndex(i), i + 1);

    struct Case {
        const char* what;
        std::vector<std::intptr_t> values;
        int count_after, removed, changed;
        bool reset, ignored;
    } cases[] = {
        {"removed index without item", {1, 2, 500, 7}, 99, 1, 0, false, false},
        {"changed, one gone from the collection", {2, 2, 8, 900}, 99, 0, 1, false, false},
        {"reset leaves the items", {3}, 99, 0, 0, true, false},
        {"empty list", {}, 99, 0, 0, false, true},
        {"added without count", {0}, 99, 0, 0, false, true},
        {"count past the list", {1, 5, 9}, 98, 1, 0, false, false},
        // A notice that reached the view after it listed the collection afresh.
        {"added entries listed already", {0, 3, 8, 10, 11}, 98, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = mainwnd::ApplyCollectionNotice(items, c.values, holds);
        EXPECT_EQ(items.GetCount(), c.count_after);
        EXPECT_EQ(e.removed, c.removed);
        EXPECT_EQ(static_cast<int>(e.changed_items.size()), c.changed);
        EXPECT_EQ(e.reset, c.reset);
        EXPECT_EQ(e.ignored, c.ignored);
    }
    EXPECT_EQ(items.FindItem(8), 6);  // 7 went: 8 follows 1 to 6
    pictures.collection->Unsubscribe(id);
}

TEST(ThumbItemsTest, PendingFocusAndSelection) {
    ThumbItemModel items;
    items.InsertItem(1);
    items.InsertItem(2);
    items.Click(0, false, false);
    EXPECT_FALSE(items.SelectItemByIndex(5));  // not listed yet: remembered
    EXPECT_EQ(items.GetPendingFocus(), 5);
    items.InsertItem(3);
    EXPECT_TRUE(items.IsSelected(0));
    items.InsertItem(5);  // arrives: selected alone, the earlier selection cleared
    EXPECT_EQ(items.GetSelectedIndices(), std::vector<int>{5});
    EXPECT_EQ(items.GetFocus(), 3);
    EXPECT_EQ(items.GetPendingFocus(), 0);

    items.SelectRange(0, 1);  // the focus stays where it was
    EXPECT_EQ(items.GetFocus(), 3);
    EXPECT_EQ(items.GetSelectedIndices(), (std::vector<int>{1, 2, 5}));
    items.DeleteSelectedItems();
    EXPECT_EQ(items.GetCount(), 1);
    EXPECT_EQ(items.GetItemIndex(0), 3);
}

// Emptied with what it held kept aside, a model is left as one emptied in one piece, and what
// was kept aside is freed a slice at a time to the end.
TEST(ThumbItemsTest, EmptyingWithLeftoversEndsAsAPlainEmptying) {
    // What a model shows of itself, with a few look-ups by collection index.
    auto state = [](const ThumbItemModel& m) {
        return std::vector<int>{m.GetCount(),      m.GetFocus(),   m.GetSelectedCount(), m.GetPendingFocus(),
                                m.GetFirstSelected(), m.FindItem(1), m.FindItem(7),      m.FindItem(2500)};
    };
    struct Case {
        const char* what;
        int items;
        bool delete_one;  // a deletion first leaves the model's index to be rebuilt
        std::vector<bool> slices;  // FreeSome(1000) in turn
    };
    const Case cases[] = {
        {"index current", 2500, false, {false, false, true}},
        {"index stale after a deletion", 2500, true, {false, false, true}},
        {"one slice", 1000, false, {true}},
        {"empty", 0, false, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThumbItemModel plain, sliced;
        for (ThumbItemModel* m : {&plain, &sliced}) {
            for (int i = 1; i <= c.items; ++i) m->InsertItem(i);
            if (c.items > 0) m->Click(c.items / 2, false, false);
            m->SelectItemByIndex(c.items + 10);  // a pending focus, which the emptying keeps
            m->FindItem(3);
            if (c.delete_one) m->DeleteItem(0);
        }
        mainwnd::ThumbItemLeftovers leftovers;
        plain.DeleteAllItems();
        sliced.DeleteAllItems(&leftovers);
        EXPECT_EQ(state(plain), state(sliced));
        // Filled again: the same items at the same places, the pending focus taken up.
        for (ThumbItemModel* m : {&plain, &sliced}) {
            for (int i = 1; i <= 3; ++i) m->InsertItem(i);
            m->InsertItem(c.items + 10);
        }
        EXPECT_EQ(state(plain), state(sliced));
        EXPECT_EQ(sliced.FindItem(c.items + 10), 3);
        std::vector<bool> slices;
        for (std::size_t k = 0; k < c.slices.size(); ++k) slices.push_back(leftovers.FreeSome(1000));
        EXPECT_EQ(slices, c.slices);
    }
}

TEST(ThumbItemsTest, ClicksAndKeys) {
    ThumbItemModel items;
    for (int i = 1; i <= 10; ++i) items.InsertItem(i * 10);
    using K = mainwnd::ThumbNavKey;
    items.Click(2, false, false);
    items.Click(5, true, false);   // Ctrl adds
    EXPECT_EQ(items.GetSelectedIndices(), (std::vector<int>{30, 60}));
    items.Click(7, false, true);   // Shift: anchor (5) to 7
    EXPECT_EQ(items.GetSelectedIndices(), (std::vector<int>{60, 70, 80}));
    items.Navigate(K::kDown, false, false, 4, 2);  // 7 + 4 = 11 is past the end: the last item
    EXPECT_EQ(items.GetFocus(), 9);
    items.Navigate(K::kUp, false, true, 4, 2);     // Shift+Up: 9 to 5
    EXPECT_EQ(items.GetSelectedIndices(), (std::vector<int>{60, 70, 80, 90, 100}));
    items.Navigate(K::kHome, true, false, 4, 2);   // Ctrl moves the focus only
    EXPECT_EQ(items.GetFocus(), 0);
    EXPECT_EQ(items.GetSelectedCount(), 5);
    items.Navigate(K::kPageDown, false, false, 4, 2);
    EXPECT_EQ(items.GetFocus(), 8);
    items.Click(-1, false, false);
    EXPECT_EQ(items.GetSelectedCount(), 0);
}

TEST(ThumbItemsTest, RequestsDrainInPriorityOrder) {
    std::vector<std::unique_ptr<CLiveThumbObject>> objects;
    mainwnd::ThumbRequestQueue queue;
    for (int priority : {5, 3, 9, 4}) {
        objects.push_back(std::make_unique<CLiveThumbObject>(GuidKey::FromText(GuidOf(priority))));
        queue.Queue(objects.back().get(), priority);
    }
    EXPECT_TRUE(queue.Contains(objects[0].get()));
    std::vector<int> order;
    for (const auto& r : queue.Take()) order.push_back(r.priority);
    EXPECT_EQ(order, (std::vector<int>{3, 4, 5, 9}));
    EXPECT_TRUE(queue.Empty());
}

TEST(ThumbItemsTest, RemoteRequestsAskedOncePerShownCollection) {
    Pictures pictures;
    const int local = pictures.Add(1, "here.jpg", true);
    const int remote_a = pictures.Add(2, "a.jpg", false);
    const int remote_b = pictures.Add(3, "b.jpg", false);
    int local_posts = 0;
    std::vector<std::vector<std::string>> remote_posts;
    mainwnd::ThumbRequestPorts ports;
    ports.post_local = [&](CLiveThumbObject*, CBaseCollection*, const CLiveImageDescriptor& d) {
        EXPECT_EQ(d.GetWidth(), 96);
        EXPECT_EQ(d.GetQuality(), 85);
        ++local_posts;
        return true;
    };
    ports.post_remote = [&](const std::vector<CLiveImageDescriptor>& ds, const std::vector<CLiveThumbObject*>& os,
                            CBaseCollection* c) {
        EXPECT_EQ(ds.size(), os.size());
        EXPECT_EQ(c, pictures.collection.get());
        std::vector<std::string> guids;
        for (const auto& d : ds) guids.push_back(d.GetGuid());
        remote_posts.push_back(guids);
        return true;
    };
    mainwnd::RemoteThumbLedger ledger;
    // One repaint's requests; each carries a reference, as the renderer takes one.
    auto repaint = [&] {
        std::vector<mainwnd::ThumbRequestQueue::Request> requests;
        for (int index : {remote_b, local, remote_a, remote_b}) {
            CLiveObject* o = nullptr;
            pictures.collection->GetAt(index, &o);
            requests.push_back({o, index});
        }
        mainwnd::AnswerThumbRequests(requests, pictures.collection.get(), ledger, ports);
    };
    repaint();
    repaint();  // scrolled away and back: the remote ones are not asked again
    ASSERT_EQ(remote_posts.size(), 1u);
    EXPECT_EQ(remote_posts[0], (std::vector<std::string>{GuidOf(3), GuidOf(2)}));
    EXPECT_EQ(local_posts, 2);
    ledger.Clear();  // the collection is shown afresh
    repaint();
    EXPECT_EQ(remote_posts.size(), 2u);
    CLiveObject* o = nullptr;
    ASSERT_TRUE(pictures.collection->GetAt(remote_b, &o));
    EXPECT_EQ(o->GetRefCount(), 2);  // the collection's and ours: every request's reference went
    o->Release();
}

TEST(ThumbItemsTest, SortTies) {
    Pictures pictures;
    pictures.Add(1, "same", true, "PNG");
    pictures.Add(2, "Other", true, "JPG");
    pictures.Add(3, "SAME", true, "PNG");
    pictures.Add(4, "zeta", true, "JPG");
    auto sort = [&](LiveSortCallback cb) {
        pictures.collection->SetSortCallback(cb, 0);
        pictures.collection->Resort();
        return pictures.NamesInOrder();
    };
    // Equal names (without case) stand in the reverse of their arrival, whatever was shown.
    const std::vector<std::string> by_name{"Other", "SAME", "same", "zeta"};
    EXPECT_EQ(sort(mainwnd::GetSortComparator(mainwnd::kSortByName)), by_name);
    EXPECT_EQ(sort(mainwnd::GetSortComparator(mainwnd::kSortByName)), by_name);
    // Equal types keep their arrival order.
    EXPECT_EQ(sort(mainwnd::GetSortComparator(mainwnd::kSortByType)),
              (std::vector<std::string>{"Other", "zeta", "same", "SAME"}));
    EXPECT_EQ(mainwnd::GetSortComparator(0), nullptr);
    EXPECT_EQ(mainwnd::GetSortComparator(7), nullptr);
}

TEST(ThumbItemsTest, StyleGeometry) {
    using mainwnd::ThumbStyleOf;
    const auto large = ThumbStyleOf(mainwnd::kThumbStyleLarge);
    const auto small = ThumbStyleOf(mainwnd::kThumbStyleSmall);
    const auto medium = ThumbStyleOf(mainwnd::kThumbStyleMedium);
    auto rects = [](const mainwnd::ThumbStyleSpec& s) {
        auto cell = mainwnd::CellExtentOf(s.thumb_width, s.thumb_height, s, 15);
        return mainwnd::ItemRectsOf(0, 3, 0, cell, s.thumb_height, s, 15);
    };
    struct Case {
        const char* what;
        mainwnd::ThumbStyleSpec spec;
        int pic_w, pic_h, res_x, res_y;
        int w, h;
    } cases[] = {
        {"large scales 96x48 of a 1000x500 picture up", large, 96, 48, 1000, 500, 128, 64},
        {"large never outgrows the 100x50 picture", large, 96, 48, 100, 50, 100, 50},
        {"small shrinks 96x96", small, 96, 96, 0, 0, 64, 64},
        {"medium draws 96x96 as it is", medium, 96, 96, 640, 480, 96, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = rects(c.spec);
        const auto placed = mainwnd::PlaceThumbnail(c.spec, c.spec.thumb_width, c.spec.thumb_height, r.icon, r.bounds,
                                                    c.pic_w, c.pic_h, true, false, c.res_x, c.res_y);
        EXPECT_EQ(placed.Width(), c.w);
        EXPECT_EQ(placed.Height(), c.h);
        EXPECT_EQ(placed.left, (r.bounds.left + r.bounds.right) / 2 - c.w / 2);
        if (c.spec.bottom_aligned) EXPECT_EQ(placed.bottom, r.icon.bottom - 2);
        else EXPECT_EQ(placed.top, (r.bounds.top + r.bounds.bottom) / 2 - c.h / 2);
    }
    // The placeholder (not a real thumbnail) is not held to the picture's size.
    const auto r = rects(large);
    EXPECT_EQ(mainwnd::PlaceThumbnail(large, 128, 128, r.icon, r.bounds, 96, 48, false, false, 100, 50).Width(), 128);
    EXPECT_FALSE(small.label);
    EXPECT_EQ(mainwnd::CellExtentOf(96, 96, medium, 15).width, 96 + 12 + 12);
    EXPECT_EQ(mainwnd::CellExtentOf(96, 96, medium, 15).height, 96 + 15 + 12 + 12);
    EXPECT_EQ(mainwnd::ThumbListWidth(false, 0, ThumbStyleOf(mainwnd::kThumbStyleDetail), 2, 15, true), 800);
    EXPECT_EQ(mainwnd::ThumbListWidth(true, 10, ThumbStyleOf(mainwnd::kThumbStyleDetail), 2, 15, true), 800);
    EXPECT_EQ(mainwnd::AlbumTextBlockHeight(10, 9), 97);
    EXPECT_EQ(mainwnd::AlbumTextBlockHeight(16, 13), 3 * 16 + 2 * 24 + 13 + 2);
}

TEST(ThumbItemsTest, Rotation) {
    const std::pair<int, int> cases[] = {{-90, 270}, {0, 0},     {360, 0},   {-360, 0}, {90, 90},
                                         {180, 180}, {-180, 180}, {-270, 90}, {45, 270}, {-400, 0}};
    for (auto [stored, turn] : cases) EXPECT_EQ(mainwnd::ThumbRotationOf(stored), turn) << stored;
}

}  // namespace
