// The thumbnail viewer as a user meets it: a real window over 100 generated pictures taking
// clicks and keys, the empty-list text, the drag object, and each style's cell drawn into a
// bitmap and compared with the pictures in tests/fixtures/thumbs (text rows left out: fonts
// differ between machines). TARVO_UPDATE_FIXTURES=1 writes the pictures afresh.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/drag_drop.h"
#include "controls/theme.h"
#include "core/live_collection.h"
#include "core/live_event.h"
#include "core/text_helpers.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/live_db.h"
#include "database/live_thumb_object.h"
#include "mainwnd/model/thumbs/collection_message.h"
#include "mainwnd/thumbs/thumb_render.h"
#include "mainwnd/thumbs/thumb_styles.h"
#include "mainwnd/thumbs/thumb_viewer.h"
#include "pictures/album_cards.h"
#include "pictures/image_cache.h"
#include "pictures/jpeg_codec.h"
#include "pictures/picture_info.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace {

std::string ThumbGuid(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032X", 0xC0DE0000 + n);
    return text;
}

// A 96 x 72 thumbnail: a colour ramp with a diagonal band, different for every n.
RenditionPtr MakeRendition(int n, int w = 96, int h = 72) {
    pictures::Bitmap b;
    b.Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.Row(y) + x * 4;
            const bool band = (x + y + n * 7) % 40 < 12;
            p[0] = static_cast<std::uint8_t>(band ? 240 : (n * 37) % 200);
            p[1] = static_cast<std::uint8_t>(40 + y * 2);
            p[2] = static_cast<std::uint8_t>(band ? 30 : 60 + x * 2);
        }
    std::vector<std::uint8_t> jpeg;
    pictures::JpegEncodeOptions options;
    options.quality = 90;
    pictures::EncodeJpeg(b, options, &jpeg, nullptr);
    return std::make_shared<CLiveImageObject>(std::move(jpeg), w, h);
}

CLiveThumbObject* MakePicture(int n, bool local, bool with_rendition = true,
                              const std::function<void(CT_FileInfo&)>& fill = {}) {
    auto* object = new CLiveThumbObject(GuidKey::FromText(ThumbGuid(n)));
    auto* row = new CT_FileInfo;
    row->FI_FileGUI.SetValue(ThumbGuid(n));
    row->FI_Name.SetValue("picture-" + std::to_string(n) + ".jpg");
    row->FI_IsLocal.value = local ? 1 : 0;
    row->FI_ResX.value = 640;
    row->FI_ResY.value = 480;
    row->FI_Size.value = 123456;
    if (fill) fill(*row);
    object->SetFileInfo(row);
    if (with_rendition) object->SetRendition(MakeRendition(n));
    return object;
}

struct ViewerHost {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "thumbnails", wxDefaultPosition, wxSize(820, 600));
    CThumbViewer* viewer = new CThumbViewer(frame, CThumbViewer::kControlId);
    std::unique_ptr<CSelfManagedCollection> collection{CSelfManagedCollection::Create(ThumbGuid(9999))};
    CThumbRenderMedium renderer;
    int local_requests = 0, remote_requests = 0;

    ViewerHost() {
        mainwnd::ThumbRequestPorts ports;
        ports.post_local = [this](CLiveThumbObject*, CBaseCollection*, const CLiveImageDescriptor&) {
            ++local_requests;
            return true;
        };
        ports.post_remote = [this](const std::vector<CLiveImageDescriptor>&, const std::vector<CLiveThumbObject*>&,
                                   CBaseCollection*) {
            ++remote_requests;
            return true;
        };
        viewer->SetRequestPorts(ports);
        frame->Show();
        frame->Raise();
    }
    ~ViewerHost() {
        viewer->DetachCollection();
        delete frame;  // now, while the collection and the renderer it draws with still exist
    }
    void Fill(int n) {
        for (int i = 0; i < n; ++i) collection->AddObject(MakePicture(i, i % 2 == 0));
    }
    wxPoint CentreOf(int item) const {
        mainwnd::ThumbItemRects r;
        viewer->GetItemRects(item, &r);
        return wxPoint((r.icon.left + r.icon.right) / 2, (r.icon.top + r.icon.bottom) / 2);
    }
};

void MouseAt(wxWindow* w, wxEventType type, const wxPoint& p, bool ctrl = false, bool shift = false) {
    wxMouseEvent e(type);
    e.SetPosition(p);
    e.SetControlDown(ctrl);
    e.SetShiftDown(shift);
    e.SetEventObject(w);
    w->ProcessWindowEvent(e);
}

void ClickAt(wxWindow* w, const wxPoint& p, bool ctrl = false, bool shift = false) {
    MouseAt(w, wxEVT_LEFT_DOWN, p, ctrl, shift);
    MouseAt(w, wxEVT_LEFT_UP, p, ctrl, shift);
}

void KeyDown(wxWindow* w, int key, bool ctrl = false, bool shift = false) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = key;
    e.SetControlDown(ctrl);
    e.SetShiftDown(shift);
    e.SetEventObject(w);
    w->ProcessWindowEvent(e);
}

// Turns the wheel by `notches` (negative: down), three lines a notch as desktops set it.
void Wheel(wxWindow* w, int notches) {
    wxMouseEvent e(wxEVT_MOUSEWHEEL);
    e.SetEventObject(w);
    e.m_wheelRotation = 120 * notches;
    e.m_wheelDelta = 120;
    e.m_linesPerAction = 3;
    w->ProcessWindowEvent(e);
}

std::vector<int> Selected(const CThumbViewer* viewer) {
    std::vector<int> out;
    viewer->GetSelectedItemIndices(&out);
    return out;
}

TEST(ThumbViewerGui, ClicksAndKeysReachTheCallbacksWithCollectionIndexes) {
    ViewerHost host;
    host.Fill(100);
    int notified = 0, refreshed = 0;
    host.viewer->SetNotifyCallback([&] { ++notified; });
    host.viewer->SetRefreshCallback([&] { ++refreshed; });
    ASSERT_TRUE(host.viewer->Attach(&host.renderer, nullptr, host.collection.get(), nullptr, nullptr));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return host.viewer->GetItemCount() == 100; }));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(host.viewer->GetItemIndex(i), i + 1);
    EXPECT_EQ(notified, 1);  // the whole content came as one notice
    host.collection->NotifyReset();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return refreshed == 1; }));
    EXPECT_EQ(host.viewer->GetItemCount(), 100);  // the owner reloads; the list is untouched

    std::vector<int> clicks, opens, keys;
    host.viewer->SetClickCallback([&](int index) { clicks.push_back(index); });
    host.viewer->SetOpenCallback([&](int index) { opens.push_back(index); });
    host.viewer->SetKeyDownCallback([&](int key) { keys.push_back(key); });
    const int columns = host.viewer->GetColumns();
    ASSERT_GE(columns, 4);

    ClickAt(host.viewer, host.CentreOf(3));
    EXPECT_EQ(clicks, std::vector<int>{4});
    ClickAt(host.viewer, host.CentreOf(5), /*ctrl=*/true);
    EXPECT_EQ(Selected(host.viewer), (std::vector<int>{4, 6}));
    ClickAt(host.viewer, host.CentreOf(8), false, /*shift=*/true);  // from the anchor (5) to 8
    EXPECT_EQ(Selected(host.viewer), (std::vector<int>{6, 7, 8, 9}));
    EXPECT_EQ(clicks, (std::vector<int>{4, 6, 9}));

    KeyDown(host.viewer, WXK_RIGHT);
    EXPECT_EQ(Selected(host.viewer), std::vector<int>{10});
    KeyDown(host.viewer, WXK_DOWN, false, /*shift=*/true);
    EXPECT_EQ(static_cast<int>(Selected(host.viewer).size()), columns + 1);
    KeyDown(host.viewer, WXK_DOWN);
    KeyDown(host.viewer, WXK_RETURN);
    EXPECT_EQ(opens, std::vector<int>{9 + 2 * columns + 1});
    EXPECT_EQ(keys, (std::vector<int>{WXK_RIGHT, WXK_DOWN, WXK_DOWN}));  // Enter opens, it is no key

    MouseAt(host.viewer, wxEVT_LEFT_DCLICK, host.CentreOf(0));
    EXPECT_EQ(opens.back(), 1);
    ClickAt(host.viewer, wxPoint(host.viewer->GetCell().width - 2, 3));  // the gap between two cells
    EXPECT_EQ(host.viewer->GetSelectedCount(), 0);
    opens.clear();
    KeyDown(host.viewer, WXK_RETURN);  // nothing selected: nothing called
    EXPECT_TRUE(opens.empty());
    KeyDown(host.viewer, 'A', /*ctrl=*/true);
    EXPECT_EQ(host.viewer->GetSelectedCount(), 100);

    // A notch of the wheel moves a row of cells (three would pass over rows never shown).
    KeyDown(host.viewer, WXK_HOME);
    ASSERT_EQ(host.viewer->GetVisibleRowsBegin(), 0u);
    Wheel(host.viewer, -1);
    EXPECT_EQ(host.viewer->GetVisibleRowsBegin(), 1u);
    Wheel(host.viewer, -2);
    EXPECT_EQ(host.viewer->GetVisibleRowsBegin(), 3u);
    Wheel(host.viewer, 1);
    EXPECT_EQ(host.viewer->GetVisibleRowsBegin(), 2u);

    // Every picture came with its thumbnail: nothing was asked for.
    host.viewer->Update();
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(host.local_requests, 0);
    KeyDown(host.viewer, WXK_HOME);
    gui_test::PumpUntil([] { return false; }, 300);
    const wxImage shot = gui_test::CaptureClient(host.viewer, "thumb_viewer_medium");
    // Painting the same view again decodes nothing.
    const std::size_t decodes = SharedThumbBitmaps().GetDecodeCount();
    for (int i = 0; i < 2; ++i) {
        host.viewer->Refresh();
        host.viewer->Update();
    }
    EXPECT_EQ(SharedThumbBitmaps().GetDecodeCount(), decodes);
    // The first cell shows its picture: the band's blue, not the background's white.
    EXPECT_NE(shot.GetRed(host.CentreOf(0).x, host.CentreOf(0).y + 10), 255);
}

TEST(ThumbViewerGui, EmptyCollectionShowsItsTextUntilAPictureArrives) {
    ViewerHost host;
    ASSERT_TRUE(host.viewer->Attach(&host.renderer, nullptr, host.collection.get(), nullptr, nullptr));
    mainwnd::SetCollectionMessage(host.collection->GetId().view(), 8236);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return host.viewer->GetCollectionMessage(ThumbGuid(9999)) != nullptr; }));
    EXPECT_EQ(*host.viewer->GetCollectionMessage(ThumbGuid(9999)), "Searching...");
    host.viewer->Refresh();
    gui_test::PumpUntil([] { return false; }, 300);
    const wxSize size = host.viewer->GetClientSize();
    auto dark_pixels_in_middle = [&](const wxImage& shot) {
        int dark = 0;
        for (int y = size.y / 2 - 10; y < size.y / 2 + 10; ++y)
            for (int x = size.x / 2 - 60; x < size.x / 2 + 60; ++x) dark += shot.GetRed(x, y) < 128;
        return dark;
    };
    EXPECT_GT(dark_pixels_in_middle(gui_test::CaptureClient(host.viewer, "thumb_viewer_searching")), 20);

    host.collection->AddObject(MakePicture(1, true));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return host.viewer->GetItemCount() == 1; }));
    host.viewer->Refresh();
    gui_test::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(dark_pixels_in_middle(gui_test::CaptureClient(host.viewer, nullptr)), 0);

    // A text set to show with the items (a find-alike search that found nothing beside its
    // query picture) is drawn in the room below them.
    mainwnd::SetCollectionMessage(host.collection->GetId().view(), 29792, true);
    mainwnd::ThumbItemRects cell;
    ASSERT_TRUE(host.viewer->GetItemRects(0, &cell));
    const int below = (cell.bounds.bottom + size.y) / 2;
    auto dark_pixels_below = [&](const wxImage& shot) {
        int dark = 0;
        for (int y = below - 10; y < below + 10; ++y)
            for (int x = size.x / 2 - 60; x < size.x / 2 + 60; ++x) dark += shot.GetRed(x, y) < 128;
        return dark;
    };
    ASSERT_TRUE(gui_test::PumpUntil([&] {
        return host.viewer->GetCollectionMessage(ThumbGuid(9999)) &&
               *host.viewer->GetCollectionMessage(ThumbGuid(9999)) != "Searching...";
    }));
    host.viewer->Refresh();
    gui_test::PumpUntil([] { return false; }, 200);
    EXPECT_GT(dark_pixels_below(gui_test::CaptureClient(host.viewer, "thumb_viewer_nothing_alike")), 20)
        << "nothing says that no picture alike was found";
}

TEST(ThumbViewerGui, DragObjectOffersFilesOnlyForLocalPictures) {
    ViewerHost host;
    testsupport::TempDir dir;
    host.viewer->SetFileNameLookup([&](const std::string& guid, std::string* path) {
        *path = dir.File(guid + ".jpg");
        return testsupport::WriteFile(*path, "x");
    });
    host.Fill(6);  // even positions local
    ASSERT_TRUE(host.viewer->Attach(&host.renderer, nullptr, host.collection.get(), nullptr, nullptr));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return host.viewer->GetItemCount() == 6; }));

    struct Case {
        const char* what;
        std::vector<int> items;
        int kind;
        bool files;
    } cases[] = {
        {"three local pictures", {0, 2, 4}, controls::kDragLocalPictures, true},
        {"one local, one remote", {0, 1}, controls::kDragMixedPictures, false},
        {"remote only", {3}, controls::kDragRemotePictures, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.viewer->DeselectAll();
        for (int item : c.items) ClickAt(host.viewer, host.CentreOf(item), /*ctrl=*/true);
        const auto payload = host.viewer->BuildDragCollection();
        EXPECT_EQ(payload.kind, c.kind);
        EXPECT_EQ(payload.source_view, controls::kDragFromThumbnails);
        ASSERT_EQ(payload.guids.size(), c.items.size());
        EXPECT_EQ(payload.guids[0], ThumbGuid(c.items[0]));
        CTarvoOleDataSource data;
        ASSERT_TRUE(host.viewer->BuildDragData(&data));
        EXPECT_EQ(data.HasFiles(), c.files);
    }
    host.viewer->DeselectAll();
    CTarvoOleDataSource none;
    EXPECT_FALSE(host.viewer->BuildDragData(&none));
}

TEST(ThumbViewerGui, TooltipTextFollowsWhatIsUnderThePointer) {
    ViewerHost host;
    host.Fill(2);
    CLiveThumbObject* package = MakePicture(
        7, true, true, [](CT_FileInfo& row) { row.FI_Type.SetValue(pictures::ImageTypeToCode(1000)); });
    host.collection->AddObject(package);
    ASSERT_TRUE(host.viewer->Attach(&host.renderer, nullptr, host.collection.get(), nullptr, nullptr));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return host.viewer->GetItemCount() == 3; }));
    const std::string over_picture = host.viewer->TooltipTextAt(host.CentreOf(0));
    EXPECT_NE(over_picture.find("picture-0.jpg"), std::string::npos) << over_picture;
    EXPECT_EQ(host.viewer->TooltipTextAt(host.CentreOf(2)), "");  // script-package files have none
    EXPECT_EQ(host.viewer->TooltipTextAt(wxPoint(host.viewer->GetCell().width - 2, 3)), "");
    ASSERT_NE(host.viewer->GetTooltip(), nullptr);
}

// ---- the styles' cells against the fixtures ----

struct Cell {
    wxImage image;
    mainwnd::ThumbItemRects rects;
    mainwnd::ThumbRect picture;  // where a real thumbnail lands
};

Cell DrawCell(CRenderBase& renderer, CLiveObject* object, bool selected, int width_override = 0) {
    int w = 0, h = 0;
    renderer.GetCellExtent(&w, &h);
    if (width_override) w = width_override;
    const int thumb_w = width_override ? w - renderer.GetGap() - renderer.Spec().margin_left -
                                             renderer.Spec().margin_right
                                       : renderer.GetThumbWidth();
    const auto cell = mainwnd::CellExtentOf(thumb_w, renderer.GetThumbHeight(), renderer.Spec(),
                                            renderer.GetLabelHeight());
    Cell out;
    out.rects = mainwnd::ItemRectsOf(0, 1, 0, cell, renderer.GetThumbHeight(), renderer.Spec(),
                                     renderer.GetLabelHeight());
    out.picture = mainwnd::PlaceThumbnail(renderer.Spec(), renderer.GetThumbWidth(), renderer.GetThumbHeight(),
                                          out.rects.icon, out.rects.bounds, 96, 72, true, false, 640, 480);
    wxBitmap bitmap(cell.width, cell.height, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        renderer.DrawObject(object, out.rects, selected, selected, dc);
    }
    out.image = bitmap.ConvertToImage();
    return out;
}

// Compares with the fixture outside the rows of text; writes it when asked to.
void ExpectLikeFixture(const Cell& cell, const std::string& name, int text_from_x = -1) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    const std::string path = testsupport::FixturePath("thumbs/" + name + ".png");
    if (const char* update = std::getenv("TARVO_UPDATE_FIXTURES"); update && *update == '1') {
        ASSERT_TRUE(cell.image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG));
        return;
    }
    wxImage want;
    ASSERT_TRUE(want.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG)) << path;
    ASSERT_EQ(want.GetWidth(), cell.image.GetWidth());
    ASSERT_EQ(want.GetHeight(), cell.image.GetHeight());
    int differ = 0;
    for (int y = 0; y < want.GetHeight(); ++y) {
        if (y >= cell.rects.label.top + 1 && y < cell.rects.label.bottom + 3) continue;  // the label's text
        for (int x = 0; x < want.GetWidth(); ++x) {
            if (text_from_x >= 0 && x >= text_from_x) continue;
            const int d = std::abs(want.GetRed(x, y) - cell.image.GetRed(x, y)) +
                          std::abs(want.GetGreen(x, y) - cell.image.GetGreen(x, y)) +
                          std::abs(want.GetBlue(x, y) - cell.image.GetBlue(x, y));
            differ += d > 12;
        }
    }
    EXPECT_EQ(differ, 0) << name;
}

struct Rgb {
    int r, g, b;
};
Rgb PixelAt(const wxImage& i, int x, int y) { return {i.GetRed(x, y), i.GetGreen(x, y), i.GetBlue(x, y)}; }

TEST(ThumbRenderGui, EachStyleDrawsItsCellAsTheFixtureShows) {
    CLiveObjectPtr<CLiveThumbObject> picture(MakePicture(3, true));
    picture->AddRef();
    struct Case {
        const char* name;
        int style;
        bool selected;
    } cases[] = {
        {"small-selected", mainwnd::kThumbStyleSmall, true},   {"medium", mainwnd::kThumbStyleMedium, false},
        {"medium-selected", mainwnd::kThumbStyleMedium, true}, {"large-selected", mainwnd::kThumbStyleLarge, true},
        {"huge", mainwnd::kThumbStyleHuge, false},             {"detail-selected", mainwnd::kThumbStyleDetail, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CRenderBase> renderer(CreateThumbRenderer(c.style));
        ASSERT_TRUE(renderer);
        const bool detail = c.style == mainwnd::kThumbStyleDetail;
        const Cell cell = DrawCell(*renderer, picture.Get(), c.selected, detail ? 400 : 0);
        ExpectLikeFixture(cell, std::string("style-") + c.name, detail ? cell.rects.icon.left + 100 : -1);
    }

    // The selected medium cell: two rings of 0xFE0000 (blue) round the picture, and the shadow's
    // fringe bluish; unselected it is grey.
    CThumbRenderMedium medium;
    const Cell selected = DrawCell(medium, picture.Get(), true);
    const auto& p = selected.picture;
    const int mid = (p.top + p.bottom) / 2;
    for (int x : {p.left, p.left + 1}) {
        const Rgb ring = PixelAt(selected.image, x, mid);
        EXPECT_EQ(ring.r, 0) << x;
        EXPECT_EQ(ring.g, 0) << x;
        EXPECT_EQ(ring.b, 254) << x;
    }
    EXPECT_NE(PixelAt(selected.image, p.left + 2, mid).b, 254);
    const Rgb fringe = PixelAt(selected.image, p.right, mid);
    EXPECT_EQ(fringe.b, 0xFF);
    EXPECT_EQ(fringe.r, 0x88);
    const Cell plain = DrawCell(medium, picture.Get(), false);
    const Rgb grey = PixelAt(plain.image, p.right, mid);
    EXPECT_EQ(grey.r, 0x88);
    EXPECT_EQ(grey.b, 0x88);
    EXPECT_NE(PixelAt(plain.image, p.left, mid).b, 254);

    // The detail style: one frame in palette colour 19, no shadow.
    CThumbRenderDetail detail;
    const Cell row = DrawCell(detail, picture.Get(), true, 400);
    const wxColour c19 = ColorRefToWx(GetTheme().GetColor(19));
    const Rgb frame = PixelAt(row.image, row.picture.left, (row.picture.top + row.picture.bottom) / 2);
    EXPECT_EQ(frame.r, c19.Red());
    EXPECT_EQ(frame.b, c19.Blue());
    const Rgb beside = PixelAt(row.image, row.picture.right + 1, (row.picture.top + row.picture.bottom) / 2);
    EXPECT_EQ(beside.r, 255);
}

TEST(ThumbRenderGui, RotatedPictureIsTurned) {
    CThumbRenderMedium medium;
    CLiveObjectPtr<CLiveThumbObject> picture(
        MakePicture(5, true, true, [](CT_FileInfo& row) { row.FI_Rotate.value = -90; }));
    picture->AddRef();
    const Cell turned = DrawCell(medium, picture.Get(), false);
    // 96 x 72 turned a quarter is 72 x 96, so the cell's picture is taller than wide.
    const auto& icon = turned.rects.icon;
    int left = icon.right, right = icon.left;
    for (int x = icon.left; x < icon.right; ++x) {
        const Rgb px = PixelAt(turned.image, x, icon.bottom - 40);
        if (px.r != 255 || px.g != 255 || px.b != 255) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    EXPECT_NEAR(right - left + 1, 72 + 6, 2);  // the picture and its shadow fringe
}

// On a doubled screen a picture and a composed cell are drawn at device pixels: what lands in a
// bitmap of scale 2 is the picture's own pixels, not a half-size copy enlarged.
TEST(ThumbRenderGui, DoubledScreenGetsDevicePixels) {
    auto drawn = [](int w, int h, int scale, const std::function<void(wxDC&)>& draw) {
        wxBitmap bitmap;
        bitmap.CreateScaled(w, h, 24, scale);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            draw(dc);
        }
        return bitmap.ConvertToImage();
    };
    auto differing = [](const wxImage& a, const wxImage& b) {
        if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return -1;
        int differ = 0;
        for (int y = 0; y < a.GetHeight(); ++y)
            for (int x = 0; x < a.GetWidth(); ++x)
                differ += std::abs(a.GetRed(x, y) - b.GetRed(x, y)) + std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)) +
                              std::abs(a.GetBlue(x, y) - b.GetBlue(x, y)) >
                          12;
        return differ;
    };
    // A 96 x 72 picture drawn 48 x 36 at scale 2 is the picture drawn 96 x 72 at scale 1.
    const RenditionPtr picture = MakeRendition(3);
    const wxImage own = drawn(96, 72, 1, [&](wxDC& dc) { SharedThumbBitmaps().Draw(picture, 0, 96, 72, dc, 0, 0); });
    const wxImage doubled =
        drawn(48, 36, 2, [&](wxDC& dc) { SharedThumbBitmaps().Draw(picture, 0, 48, 36, dc, 0, 0, 2); });
    EXPECT_EQ(differing(own, doubled), 0);

    // A cell kept at scale 2 is copied pixel for pixel: a one-pixel checkerboard stays one.
    wxImage checks(40, 30, false);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const unsigned char v = (x + y) % 2 ? 255 : 0;
            checks.SetRGB(x, y, v, v, v);
        }
    ThumbCellCache cells(4);
    ThumbCellCache::Key key;
    key.object = &cells;
    key.rendition = picture;
    key.width = 20;
    key.height = 15;
    key.scale = 2;
    cells.Put(key, checks);
    const wxImage copied = drawn(20, 15, 2, [&](wxDC& dc) { EXPECT_TRUE(cells.DrawCell(key, dc, 0, 0)); });
    EXPECT_EQ(differing(checks, copied), 0);
}

TEST(ThumbRenderGui, AlbumCardWithItsIcons) {
    testsupport::TempDir dir;
    ASSERT_EQ(1, OpenDatabase(dir.path(), true));
    ASSERT_TRUE(StartDBDispatchers());
    pictures::CLiveImageCache cache;
    database::PictureServices services;
    services.image_cache = &cache;
    database::SetPictureServices(services);
    RegisterThumbResourceLoader();

    CT_AlbumInfo* album = new CT_AlbumInfo;
    album->AI_AlbumGU.SetValue(ThumbGuid(500));
    album->AI_AlbumNa.SetValue("Holidays");
    album->AI_AlbumDe.SetValue("By the sea");
    album->AI_AlbumTy.SetValue("0002");
    album->AI_AlbumRa.SetValue("0001");
    album->AI_Offline.SetValue("0002");
    album->AI_AlbumIm.SetValue("1010");
    album->AI_IsLocal.value = 1;
    ASSERT_TRUE(DBAddAlbumInfo(album));
    ASSERT_TRUE(DBWaitForQueue());

    std::unique_ptr<CSelfManagedCollection> albums(CSelfManagedCollection::Create(ThumbGuid(501)));
    auto* object = new CLiveAlbumObject(GuidKey::FromText(ThumbGuid(500)));
    object->SetData(album);
    albums->AddObject(object);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "albums", wxDefaultPosition, wxSize(700, 300));
    auto* ctrl = new CAlbumThumbCtrl(frame, wxID_ANY, wxDefaultPosition, wxSize(700, 300));
    CThumbRenderAlbum renderer;
    frame->Show();
    ASSERT_TRUE(ctrl->Attach(&renderer, nullptr, albums.get(), nullptr, nullptr));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return ctrl->GetItemCount() == 1; }));
    ctrl->Refresh();
    gui_test::PumpUntil([] { return false; }, 300);
    const wxImage shot = gui_test::CaptureClient(ctrl, "thumb_album_style");
    mainwnd::ThumbItemRects rects;
    ASSERT_TRUE(ctrl->GetItemRects(0, &rects));
    const wxImage card = shot.GetSubImage(wxRect(rects.bounds.left, rects.bounds.top, 286, 102));
    Cell cell;
    cell.image = card;
    cell.rects.label = {0, -10, 0, -10};  // no label row
    ExpectLikeFixture(cell, "album-card", /*text_from_x=*/-1);
    // The icons are there: the card's top strip is not one plain colour.
    int colours = 0;
    const Rgb first = PixelAt(card, 2, 2);
    for (int x = 5; x < 80; ++x) {
        const Rgb px = PixelAt(card, x, 10);
        colours += std::abs(px.r - first.r) + std::abs(px.g - first.g) + std::abs(px.b - first.b) > 40;
    }
    EXPECT_GT(colours, 10);

    delete frame;
    pictures::SetResourceBitmapLoader(nullptr);
    g_DBDispatch.Stop();
    database::SetPictureServices(database::PictureServices());
    g_LiveDB.Disconnect();
}

namespace thumb_viewer_gui_test {

// A contact's picture in the detail view: its name and description come from his program, and
// each is drawn on its line in its own order, as the same text with its breaks and direction
// controls shown would be.
TEST(ThumbViewerGui, ADetailRowShowsAContactsTextsOnOneLineInTheirOwnOrder) {
    const auto painted = [](const std::string& text) {
        ViewerHost host;
        CThumbRenderDetail detail;
        host.collection->AddObject(MakePicture(7, false, true, [&](CT_FileInfo& row) {
            row.FI_Name.SetValue(text);
            row.FI_Descrip.SetValue(text);
        }));
        EXPECT_TRUE(host.viewer->Attach(&detail, nullptr, host.collection.get(), nullptr, nullptr));
        EXPECT_TRUE(gui_test::PumpUntil([&] { return host.viewer->GetItemCount() == 1; }));
        const wxSize size = host.viewer->GetClientSize();
        wxBitmap bitmap(size.x, size.y, 24);
        {
            wxMemoryDC dc(bitmap);
            host.viewer->PaintOn(dc);
        }
        gui_test::CaptureClient(host.viewer, "thumb_detail_contact_texts");
        host.viewer->DetachCollection();
        return bitmap.ConvertToImage();
    };
    const std::string text = "one\xE2\x80\xA8two\xC2\x85three\xE2\x80\xAEgpj.exe";
    const wxImage got = painted(text);
    const wxImage want = painted(core::DisplayableLine(text));
    ASSERT_EQ(got.GetSize(), want.GetSize());
    EXPECT_EQ(std::memcmp(got.GetData(), want.GetData(),
                          static_cast<std::size_t>(got.GetWidth()) * got.GetHeight() * 3),
              0);
}

// Pixels where the window differs from its view painted afresh (the rows it keeps as drawn
// dropped first): a row or cell left stale or torn by a scroll or an update shows there.
int DiffersFromFreshPaint(CThumbViewer* viewer, CRenderBase* renderer, const char* name) {
    gui_test::PumpUntil([] { return false; }, 150);
    const wxImage shown = gui_test::CaptureClient(viewer, name);
    const wxSize size = viewer->GetClientSize();
    wxBitmap fresh(size.x, size.y, 24);
    viewer->SetRenderer(renderer);
    {
        wxMemoryDC dc(fresh);
        viewer->PaintOn(dc);
    }
    const wxImage expected = fresh.ConvertToImage();
    int differ = 0;
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            differ += shown.GetRed(x, y) != expected.GetRed(x, y) || shown.GetGreen(x, y) != expected.GetGreen(x, y) ||
                      shown.GetBlue(x, y) != expected.GetBlue(x, y);
    return differ;
}

// Lets the windows do their idle work (the view draws ahead and composes the next page then):
// 150 ms of events and idle passes (the paint after a scroll starts the work), then on until no
// window asks for more, which takes longer on a loaded machine.
void RunIdle() {
    gui_test::PumpUntil(
        [] {
            wxTheApp->ProcessIdle();
            return false;
        },
        150);
    gui_test::PumpUntil([] { return !wxTheApp->ProcessIdle(); });
}

}  // namespace thumb_viewer_gui_test

TEST(ThumbViewerGui, ScrollsAndArrivingThumbnailsLeaveNoStaleCells) {
    using thumb_viewer_gui_test::DiffersFromFreshPaint;
    using thumb_viewer_gui_test::RunIdle;
    ViewerHost host;
    // Every third picture still waits for its thumbnail.
    std::vector<CLiveThumbObject*> waiting;
    for (int i = 0; i < 300; ++i) {
        CLiveThumbObject* picture = MakePicture(i, true, i % 3 != 0);
        if (i % 3 == 0) waiting.push_back(picture);
        host.collection->AddObject(picture);
    }
    ASSERT_TRUE(host.viewer->Attach(&host.renderer, nullptr, host.collection.get(), nullptr, nullptr));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return host.viewer->GetItemCount() == 300; }));
    host.viewer->Update();
    EXPECT_EQ(DiffersFromFreshPaint(host.viewer, &host.renderer, "thumb_viewer_waiting"), 0);

    // Missing thumbnails are asked for once, not again on every paint.
    ASSERT_TRUE(gui_test::PumpUntil([&] { return host.local_requests > 0; }));
    gui_test::PumpUntil([] { return false; }, 300);
    const int asked = host.local_requests;
    for (int i = 0; i < 3; ++i) {
        host.viewer->Refresh();
        host.viewer->Update();
        gui_test::PumpUntil([] { return false; }, 50);
    }
    EXPECT_EQ(host.local_requests, asked);

    // A thumbnail arriving for a cell in view, the window scrolled by a row and by a page, and a
    // click: each time the window shows what a fresh paint draws.
    const int columns = host.viewer->GetColumns();
    waiting[1]->SetRendition(MakeRendition(3));
    host.collection->NotifyChanged(waiting[1]->GetKey(), 1);
    EXPECT_EQ(DiffersFromFreshPaint(host.viewer, &host.renderer, "thumb_viewer_arrived"), 0);
    host.viewer->ScrollToRow(1);
    EXPECT_EQ(DiffersFromFreshPaint(host.viewer, &host.renderer, "thumb_viewer_row_down"), 0);
    const int page = host.viewer->GetClientSize().y / host.viewer->GetCell().height;
    host.viewer->ScrollToRow(static_cast<size_t>(1 + page));
    EXPECT_EQ(DiffersFromFreshPaint(host.viewer, &host.renderer, "thumb_viewer_page_down"), 0);
    host.viewer->ScrollToRow(static_cast<size_t>(page));
    EXPECT_EQ(DiffersFromFreshPaint(host.viewer, &host.renderer, "thumb_viewer_row_up"), 0);
    ClickAt(host.viewer, host.CentreOf(page * columns + 1));
    EXPECT_EQ(DiffersFromFreshPaint(host.viewer, &host.renderer, "thumb_viewer_clicked"), 0);

    // Page after page down, the view lands where it was composed ahead while idle: the paint
    // copies that, and it is what a fresh paint draws. A thumbnail arriving there after it was
    // composed is shown all the same.
    host.viewer->ScrollToRow(static_cast<size_t>(2 * page));
    EXPECT_EQ(DiffersFromFreshPaint(host.viewer, &host.renderer, "thumb_viewer_page_twice"), 0);
    RunIdle();
    const std::size_t copied = host.viewer->GetPagesCopied();
    host.viewer->ScrollToRow(static_cast<size_t>(3 * page));
    host.viewer->Update();
    EXPECT_GT(host.viewer->GetPagesCopied(), copied);
    EXPECT_EQ(DiffersFromFreshPaint(host.viewer, &host.renderer, "thumb_viewer_page_composed"), 0);
    RunIdle();
    const int arriving = (4 * page * columns + 2) / 3;  // a waiting picture on the page composed next
    waiting[static_cast<std::size_t>(arriving)]->SetRendition(MakeRendition(5));
    host.collection->NotifyChanged(waiting[static_cast<std::size_t>(arriving)]->GetKey(), 1);
    host.viewer->ScrollToRow(static_cast<size_t>(4 * page));
    EXPECT_EQ(DiffersFromFreshPaint(host.viewer, &host.renderer, "thumb_viewer_page_changed"), 0);
}

}  // namespace

namespace {

TEST(ThumbStylesGui, StyleSixIsStoredButKeepsTheRenderer) {
    SetThumbStyle(mainwnd::kThumbStyleLarge);
    ASSERT_NE(GetCurrentThumbRenderer(), nullptr);
    EXPECT_EQ(GetCurrentThumbRenderer()->GetStyle(), mainwnd::kThumbStyleLarge);
    SetThumbStyle(mainwnd::kThumbStylePre);
    EXPECT_EQ(GetCurrentThumbStyle(), mainwnd::kThumbStylePre);
    EXPECT_EQ(GetCurrentThumbRenderer()->GetStyle(), mainwnd::kThumbStyleLarge);
    EXPECT_EQ(CreateThumbRenderer(6), nullptr);
    SetThumbStyle(mainwnd::kThumbStyleMedium);
    EXPECT_EQ(GetCurrentThumbRenderer()->GetStyle(), mainwnd::kThumbStyleMedium);
    DestroyThumbRenderers();
}

}  // namespace
