// The activity strip on a real package manager: tabs from the "activities" node by order,
// packages whose icon cannot be read left out without hiding the rest, one run per click
// gesture, folders opened by a double click, installs added to the node shown.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>

#include <sstream>
#include <string>
#include <vector>

#include "controls/dialog/title_strips.h"
#include "mainwnd/frame/activity_pane.h"
#include "services/packages/package_manager.h"
#include "services/packages/package_script.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace {

using namespace VantrelScriptedPackage;

// Install puts this script in each package: one "extract" action whose two text parameters are the
// folder and the file name. It is saved to a string for BuildPackageFile.
std::string PackageExtractScript() {
    services::CKorvaneScript script;
    services::ScriptParameter folder, file;
    folder.type = file.type = services::kParamText;
    folder.text = "$HOSTDIR$";
    file.text = "data.bin";
    script.AddAction({"extract", "", "", {folder, file}});
    std::ostringstream out;
    script.Save(out);
    return out.str();
}

// Encodes a one-colour picture in memory. FindHandler returns null until the PNG handler has been
// added, and SaveFile cannot write a PNG without it; wxImage owns the handler afterwards.
std::vector<std::uint8_t> PngIcon(int w, int h) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage image(w, h);
    image.SetRGB(wxRect(0, 0, w, h), 0x2E, 0x6A, 0xC5);
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_PNG);
    std::vector<std::uint8_t> bytes(out.GetSize());
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// The strip is given a plain pointer to the manager, so TearDown ends the frame while the manager
// still exists. The members go after that in reverse order, the manager before the folders
// declared above it.
struct ActivityStrip : ::testing::Test {
    testsupport::ScopedHome home;
    testsupport::TempDir files;
    std::unique_ptr<CPackageManager> manager;
    wxFrame* frame = nullptr;
    int serial = 0;

    void SetUp() override { manager = std::make_unique<CPackageManager>(home.data() + "/packages"); }
    // The frame is null when a test stops before Make. Destroy only queues a top-level window for
    // deletion, so the event loop then runs for a while, with a condition that never comes true,
    // to let the deletion happen.
    void TearDown() override {
        if (frame) frame->Destroy();
        gui_test::PumpUntil([] { return false; }, 50);
    }
    // The id is the next serial padded to 32 hex digits: the first package gets 31 zeros and a 1,
    // and the buffer's 33rd byte holds the terminator. A failed install ends this function, not
    // the test calling it.
    void Install(const std::string& name, const std::string& placement, const std::vector<std::uint8_t>& icon,
                 std::uint16_t order = 0) {
        PackageHeader header;
        header.list_order = order;
        char id[33];
        std::snprintf(id, sizeof id, "%032X", ++serial);
        header.id = id;
        header.version = 1;
        header.friendly_name = name;
        header.placements = {placement};
        const std::string path = files.File(name + ".trv");
        const auto bytes = BuildPackageFile(header, {'p'}, icon, PackageExtractScript());
        testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
        ASSERT_EQ(CPackageManager::kInstalled, manager->Install("ME", path, nullptr)) << name;
    }
    // The strip is a child of the frame and is deleted with it. Call this once per test: a second
    // call would overwrite the frame pointer, and TearDown would miss the first window.
    CActivityPane* Make() {
        frame = new wxFrame(nullptr, wxID_ANY, "strip", wxDefaultPosition, wxSize(800, 200));
        auto* strip = new CActivityPane(frame, wxID_ANY, manager.get());
        strip->SetSize(0, 0, 780, CActivityPane::kExpandedHeight);
        frame->Show();
        gui_test::PumpUntil([] { return false; }, 100);
        return strip;
    }
    static std::vector<std::string> Labels(const CActivityPane* strip) {
        std::vector<std::string> out;
        for (const auto& item : strip->Items()) out.push_back(item.label);
        return out;
    }
};

}  // namespace

// Banner's order 0x9000 is 36864, but would be -28672 as a signed 16-bit number and sort before
// Slides' 7. Expecting Slides first therefore checks an unsigned comparison, and also that the
// order of installation does not decide.
TEST_F(ActivityStrip, ListsTheFirstTabsPackagesSkippingAnUnreadableIcon) {
    Install("Broken", "activities\\Shows:2", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'c', 'o', 'n'});
    Install("Banner", "activities\\Shows:2", PngIcon(300, 40), 0x9000);
    Install("Slides", "activities\\Shows:2", PngIcon(48, 48), 7);
    Install("Cards", "activities\\Cards:1", PngIcon(32, 32));
    Install("Nested", "activities\\Cards:1\\More", PngIcon(48, 48));
    CActivityPane* strip = Make();

    // Tabs by order number: Cards (1) before Shows (2); the first is shown, its folder first.
    ASSERT_EQ(strip->GetTabs()->GetTabCount(), 2);
    EXPECT_EQ(Labels(strip), (std::vector<std::string>{"More", "Cards"}));
    EXPECT_EQ(strip->Items()[0].rect.y, CActivityPane::kItemTop);

    // A tab click while collapsed opens the strip and shows the tab's node.
    strip->SetCollapsed(true);
    strip->GetTabs()->SelectTab(1);
    EXPECT_FALSE(strip->IsCollapsed());
    EXPECT_EQ(Labels(strip), (std::vector<std::string>{"Slides", "Banner"})) << "the broken package hid the rest";
    const wxRect a = strip->Items()[0].rect, b = strip->Items()[1].rect;
    // GetRight is the last column inside the rectangle, so adding 1 gives the column after it: the
    // items touch without a gap.
    EXPECT_EQ(a.GetRight() + 1, b.x);
    // Whole-pixel halving can put the middle one off, hence the tolerance of 1.
    EXPECT_NEAR(a.x + (b.GetRight() + 1 - a.x) / 2, strip->GetList()->GetClientSize().x / 2, 1) << "the row is centred";
    gui_test::PumpUntil([] { return false; }, 100);
    gui_test::CaptureClient(strip, "activity_strip");

    strip->GetTabs()->SelectTab(0);
    // Back on the first tab. Folder: a single click does nothing, a double click opens it.
    const wxPoint folder = strip->Items()[0].rect.GetPosition() + wxPoint(5, 5);
    strip->ClickListAt(folder, false);
    EXPECT_EQ(strip->Items().size(), 2u);
    strip->ClickListAt(folder, true);
    ASSERT_EQ(Labels(strip), (std::vector<std::string>{"Nested"}));
    // Opening the folder replaced the row, so the rectangle is read afresh.
    const wxRect lone = strip->Items()[0].rect;
    EXPECT_NEAR(lone.x + lone.width / 2, strip->GetList()->GetClientSize().x / 2, 1);
}

TEST_F(ActivityStrip, AClickGestureRunsThePackageOnceAndInstallsJoinTheShownNode) {
    Install("Slides", "activities\\Shows", PngIcon(48, 48));
    CActivityPane* strip = Make();
    std::vector<std::pair<int, std::string>> runs;
    strip->SetStepRunner([&](int index, const std::string& step) { runs.emplace_back(index, step); });
    ASSERT_EQ(strip->Items().size(), 1u);
    const wxPoint at = strip->Items()[0].rect.GetPosition() + wxPoint(5, 5);
    strip->ClickListAt(at, false);  // the first press of a double click
    strip->ClickListAt(at, true);   // its second press
    // The count is taken after both presses, so it requires one run for the pair without fixing
    // which press causes it.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].second, "DoubleClick");
    EXPECT_EQ(runs[0].first, static_cast<int>(strip->Items()[0].data));
    strip->ClickListAt(wxPoint(1, 100), false);  // no item there
    EXPECT_EQ(runs.size(), 1u);

    // This install comes after the strip was built, so the loop must run until the strip has
    // caught up. Both packages have order 0, and Slides stays ahead of Music, so ties are not
    // sorted by name.
    Install("Music", "activities\\Shows", PngIcon(48, 48));
    EXPECT_TRUE(gui_test::PumpUntil([&] { return strip->Items().size() == 2; }));
    EXPECT_EQ(Labels(strip), (std::vector<std::string>{"Slides", "Music"}));
}
