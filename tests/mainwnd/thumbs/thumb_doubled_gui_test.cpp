// A member's own picture on a doubled screen, as the screen shows it: the Largest cell draws
// the stored thumbnail while a rendition of twice its drawn size is decoded from the file,
// then that rendition, with detail a 96-pixel thumbnail enlarged cannot have. At 1x nothing
// more is asked for.
//
// The doubled screen is the toolkit's window scale forced for this display (what GDK_SCALE=2
// gives at start-up), looked up at run time; the screen is read back with `import`.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/live_collection.h"
#include "database/live_thumb_object.h"
#include "mainwnd/thumbs/thumb_ctrl.h"
#include "mainwnd/thumbs/thumb_render.h"
#include "pictures/album_cards.h"
#include "pictures/image_decoder.h"
#include "pictures/image_dispatch.h"
#include "pictures/jpeg_codec.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace {

constexpr char kGuid[] = "D0B1ED0000000000000000000000F11E";
// The n-th picture's GUID (the first is kGuid).
std::string GuidOf(int n) {
    std::string guid = kGuid;
    if (n > 0) guid.replace(24, 4, std::to_string(1000 + n));
    return guid;
}
constexpr char kPathGuid[] = "D0B1ED00000000000000000000000F0D";
constexpr int kFileW = 768, kFileH = 576;

// Sets the window scale of every window the toolkit makes from now on; false where the
// toolkit cannot (not on X11).
bool ForceWindowScale(int scale) {
    using DisplayOf = void* (*)();
    using SetScale = void (*)(void*, int);
    auto display = reinterpret_cast<DisplayOf>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    auto set = reinterpret_cast<SetScale>(dlsym(RTLD_DEFAULT, "gdk_x11_display_set_window_scale"));
    if (!display || !set || !display()) return false;
    set(display(), scale);
    return true;
}

// Upright stripes four pixels wide: sharp at half the file's size, a flat grey at an eighth.
void WriteStripes(const std::string& path) {
    pictures::Bitmap b;
    b.Allocate(kFileW, kFileH);
    for (int y = 0; y < kFileH; ++y)
        for (int x = 0; x < kFileW; ++x) {
            std::uint8_t* p = b.Row(y) + x * 4;
            p[0] = p[1] = p[2] = (x / 4) % 2 ? 255 : 0;
        }
    std::vector<std::uint8_t> jpeg;
    pictures::JpegEncodeOptions options;
    options.quality = 95;
    ASSERT_TRUE(pictures::EncodeJpeg(b, options, &jpeg, nullptr));
    testsupport::WriteFile(path, std::string(jpeg.begin(), jpeg.end()));
}

// How far the grey levels of an area spread: up to 127 for black and white stripes (less
// once made a JPEG again), a few for a flat grey.
double Spread(const wxImage& image, const wxRect& area) {
    double sum = 0, squares = 0;
    int n = 0;
    for (int y = area.y; y < area.GetBottom(); ++y)
        for (int x = area.x; x < area.GetRight(); ++x) {
            const double v = (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y)) / 3.0;
            sum += v;
            squares += v * v;
            ++n;
        }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

double Mean(const wxImage& image, const wxRect& area) {
    double sum = 0;
    int n = 0;
    for (int y = area.y; y < area.GetBottom(); ++y)
        for (int x = area.x; x < area.GetRight(); ++x, ++n) sum += image.GetGreen(x, y);
    return sum / n;
}

// The whole screen at its device pixels.
wxImage Screen(const std::string& dir) {
    const std::string png = dir + "/screen.png";
    std::remove(png.c_str());
    if (std::system(("import -window root '" + png + "' 2>/dev/null").c_str()) != 0) return wxImage();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    image.LoadFile(wxString::FromUTF8(png), wxBITMAP_TYPE_PNG);
    return image;
}

// The file, its stored-size thumbnail, and `count` pictures of it (different GUIDs, one file).
struct Fixture {
    testsupport::TempDir dir;
    std::string file = dir.path() + "/stripes.jpg";
    pictures::CLiveImageDecoder decoder;
    RenditionPtr thumbnail;
    pictures::ImageDispatch dispatch{"DoubledTest"};
    std::unique_ptr<CSelfManagedCollection> collection{CSelfManagedCollection::Create("DoubledTest")};

    explicit Fixture(int count = 1) {
        WriteStripes(file);
        thumbnail = decoder.DecodeFileToJpeg(file, mainwnd::kThumbRequestSize, mainwnd::kThumbRequestSize, 85, 0);
        dispatch.SetDecoder(&decoder);
        const std::string folder = dir.path() + "/";
        dispatch.SetFolderLookup([folder](const std::string& path_guid, std::string* out) {
            if (path_guid != kPathGuid) return false;
            *out = folder;
            return true;
        });
        dispatch.Start();
        for (int n = 0; n < count; ++n) {
            auto* object = new CLiveThumbObject(GuidKey::FromText(GuidOf(n)));
            auto* row = new CT_FileInfo;
            row->FI_FileGUI.SetValue(GuidOf(n));
            row->FI_PathGUI.SetValue(kPathGuid);
            row->FI_Name.SetValue("stripes.jpg");
            row->FI_IsLocal.value = 1;
            row->FI_ResX.value = kFileW;
            row->FI_ResY.value = kFileH;
            object->SetFileInfo(row);
            object->SetRendition(thumbnail);
            const int added = collection->AddObject(object);
            if (n == 0) index = added;
        }
    }
    int index = 0;
    ~Fixture() { dispatch.Stop(); }
};

// A view of the fixture's pictures (Largest unless told), with the decode queue given.
struct View {
    wxFrame* frame;
    CThumbCtrlBase* ctrl;
    std::unique_ptr<CRenderBase> renderer;
    // The larger renditions asked for, each handed on to the queue when the test says so.
    struct Ask {
        CLiveThumbObject* object;
        CLiveImageDescriptor descriptor;
        IImageDispatch::Delivery done;
    };
    std::vector<Ask> asks;

    explicit View(Fixture& f, std::unique_ptr<CRenderBase> style = std::make_unique<CThumbRenderHuge>(),
                  wxSize size = wxSize(420, 320))
        : frame(new wxFrame(nullptr, wxID_ANY, "doubled", wxPoint(0, 0), size)),
          ctrl(new CThumbCtrlBase(frame, wxID_ANY, wxDefaultPosition, size)),
          renderer(std::move(style)) {
        frame->Show();
        ctrl->Attach(renderer.get(), &f.dispatch, f.collection.get(), nullptr, nullptr);
        mainwnd::ThumbRequestPorts ports;
        ports.post_finer = [this](CLiveThumbObject* object, const CLiveImageDescriptor& d, IImageDispatch::Delivery done) {
            object->AddRef();
            asks.push_back(Ask{object, d, std::move(done)});
            return true;
        };
        ctrl->SetRequestPorts(ports);
    }
    ~View() {
        for (Ask& a : asks) a.object->Release();
        frame->Destroy();
        gui_test::PumpUntil([] { return false; }, 50);
    }
    // Hands the first `n` asks not handed on yet to the queue, each as if the file decoded.
    void Deliver(std::size_t n, std::size_t* next, const RenditionPtr& made) {
        for (; n > 0 && *next < asks.size(); --n, ++(*next)) asks[*next].done(made);
    }
    void Settle(int ms = 400) {
        ctrl->Refresh();
        gui_test::PumpUntil([] { return false; }, ms);
    }
    // The middle of the cell's picture on the screen, in device pixels.
    wxRect PictureMiddle(int scale) const {
        mainwnd::ThumbItemRects rects;
        ctrl->GetItemRects(0, &rects);
        const wxPoint at = ctrl->ClientToScreen(wxPoint(0, 0));
        const int cx = (rects.icon.left + rects.icon.right) / 2, cy = (rects.icon.top + rects.icon.bottom) / 2;
        return wxRect((at.x + cx - 40) * scale, (at.y + cy - 30) * scale, 80 * scale, 60 * scale);
    }
};

TEST(ThumbDoubledGui, OwnPictureReachesTheScreenAtDevicePixels) {
    Fixture f;
    ASSERT_TRUE(f.thumbnail);
    ASSERT_EQ(f.thumbnail->GetWidth(), 96);

    {
        // 1x: the stored thumbnail, and nothing more asked for.
        View view(f);
        ASSERT_TRUE(gui_test::PumpUntil([&] { return view.ctrl->GetItemCount() == 1; }));
        view.Settle();
        EXPECT_TRUE(view.asks.empty());
        EXPECT_EQ(view.ctrl->GetFinerAskCount(), 0u);
    }

    ASSERT_TRUE(ForceWindowScale(2)) << "the toolkit's window scale cannot be set here";
    struct Reset {
        ~Reset() { ForceWindowScale(1); }
    } reset;
    View view(f);
    ASSERT_EQ(view.ctrl->GetContentScaleFactor(), 2.0);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view.ctrl->GetItemCount() == 1; }));
    view.Settle();
    // Asked once, at twice the drawn size (192 x 144 in the Largest cell), whatever the repaints.
    view.Settle();
    ASSERT_EQ(view.asks.size(), 1u);
    EXPECT_EQ(view.asks[0].descriptor.GetWidth(), 384);
    EXPECT_EQ(view.asks[0].descriptor.GetHeight(), 288);
    EXPECT_EQ(view.asks[0].descriptor.GetGuid(), kGuid);

    // Meanwhile the stored thumbnail shows: a grey picture, not the blank background.
    const wxRect middle = view.PictureMiddle(2);
    const wxImage before = Screen(f.dir.path());
    ASSERT_TRUE(before.IsOk());
    ASSERT_TRUE(wxRect(0, 0, before.GetWidth(), before.GetHeight()).Contains(middle));
    EXPECT_LT(Mean(before, middle), 200) << "the cell is blank while the larger picture is made";
    EXPECT_LT(Spread(before, middle), 30);

    // What an enlarged thumbnail can show at most: the 96-pixel picture scaled to 384.
    wxImage enlarged;
    {
        std::vector<std::uint8_t> bytes = f.thumbnail->GetJpeg();
        pictures::Bitmap pixels;
        ASSERT_TRUE(pictures::DecodeJpegToBitmap(bytes.data(), bytes.size(), &pixels));
        enlarged = wxImage(pixels.width, pixels.height);
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x) {
                const std::uint8_t* p = pixels.Row(y) + x * 4;
                enlarged.SetRGB(x, y, p[2], p[1], p[0]);
            }
        enlarged.Rescale(384, 288, wxIMAGE_QUALITY_BICUBIC);
    }
    const double enlarged_spread = Spread(enlarged, wxRect(112, 84, 160, 120));

    // The decode runs on the queue; its rendition reaches the view through its window.
    ASSERT_TRUE(f.dispatch.PostDecodeForView(view.asks[0].object, view.asks[0].descriptor, view.asks[0].done));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view.ctrl->Finer().GetCount() == 1; }));
    view.Settle();
    const wxImage after = Screen(f.dir.path());
    ASSERT_TRUE(after.IsOk());
    if (const char* shots = std::getenv("TARVO_SCREENSHOT_DIR"); shots && *shots)
        after.SaveFile(wxString::FromUTF8(std::string(shots) + "/thumb_doubled.png"), wxBITMAP_TYPE_PNG);
    const double shown = Spread(after, middle);
    EXPECT_GT(shown, 60) << "the stripes are not on the screen";
    EXPECT_GT(shown, 4 * enlarged_spread + 20) << "no finer than the thumbnail enlarged (" << enlarged_spread << ")";
    EXPECT_EQ(view.asks.size(), 1u) << "asked again once made";
    // What is stored and shared stays the thumbnail.
    CLiveObject* object = nullptr;
    ASSERT_TRUE(f.collection->GetAt(f.index, &object));
    EXPECT_EQ(static_cast<CLiveThumbObject*>(object)->GetRendition(), f.thumbnail);
    object->Release();
}

// Scrolling through a large album at 2x does not queue a decode of every file it passed: at
// most a bounded number are on their way, and the cells left waiting ask once room is made.
TEST(ThumbDoubledGui, DecodesOnTheirWayAreBounded) {
    Fixture f(120);
    ASSERT_TRUE(ForceWindowScale(2));
    struct Reset {
        ~Reset() { ForceWindowScale(1); }
    } reset;
    View view(f, std::make_unique<CThumbRenderSmall>(), wxSize(600, 500));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view.ctrl->GetItemCount() == 120; }));
    view.Settle();
    const std::size_t first = view.asks.size();
    EXPECT_GE(first, 16u);
    EXPECT_LE(first, 32u);
    std::vector<std::string> asked;
    for (const auto& a : view.asks) asked.push_back(a.descriptor.GetGuid());
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(std::unique(asked.begin(), asked.end()), asked.end()) << "a picture asked for twice";

    // Answers make room: more cells ask, still within the bound.
    const RenditionPtr made = f.decoder.DecodeFileToJpeg(f.file, 128, 96, 85, 0);
    ASSERT_TRUE(made);
    std::size_t next = 0;
    view.Deliver(first, &next, made);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view.asks.size() > first; }));
    view.Settle();
    EXPECT_LE(view.asks.size() - next, 32u);
    EXPECT_EQ(view.ctrl->Finer().GetCount(), first);
}

}  // namespace
