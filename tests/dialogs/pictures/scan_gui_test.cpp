// The instant album builder under Xvfb over a real database: a scan started from the builder
// runs on its worker, shows its progress and previews, ends its dialog by itself, leaves the
// album and says so in the builder; a folder on a removable drive asks first, and Cancel scans nothing.
#include "dialogs/pictures/scan_dlg.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <future>
#include <filesystem>

#include "controls/dialog/message_boxes.h"
#include "controls/live_button.h"
#include "controls/static_pic.h"
#include "controls/lists/list_select_box.h"
#include "database/db_library_test_support.h"
#include "dialogs/albums/new_album_dlg.h"
#include "dialogs/launcher.h"
#include "pictures/picture_fixtures.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace scan_gui_test {

namespace fs = std::filesystem;

// Drives the album builder, its options and the launcher through scripted modal dialogs, over a
// temporary Photos/Trip folder with three JPEGs and a test database. ScanDlgTest writes the
// pictures, and its Services hands the dialogs a fixed identity, no album collection and a
// FixedMounts table that calls /dev/sdb1 alone removable. Script steps are used up in the order
// the dialogs open. The step for a scanning or question dialog therefore runs inside the builder
// step that clicked Start. Once the dialogs are closed, the tests query the database for what was
// really stored.
class FixedMounts : public dialogs::IMountTable {
  public:
    explicit FixedMounts(std::string text) : text_(std::move(text)) {}
    std::string MountInfoText() override { return text_; }
    bool IsRemovableDevice(const std::string& source) override { return source == "/dev/sdb1"; }

  private:
    std::string text_;
};

// The event is handled before this returns. For the Start button that includes any dialog the
// handler runs modally, so the next line of a script step sees the state after the scan.
void Click(wxWindow* button) {
    wxCommandEvent e(wxEVT_BUTTON, button->GetId());
    e.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(e);
}

// A missing control gives "?", which a pump comparing against a number simply treats as not yet
// there.
std::string Label(wxWindow* dlg, int id) {
    auto* text = dynamic_cast<wxStaticText*>(dlg->FindWindow(id));
    return text ? std::string(text->GetLabel().utf8_str()) : std::string("?");
}

// The first text of a dialog that starts with `start` ("" for none).
std::string TextStarting(wxWindow* dlg, const std::string& start) {
    // Looks at direct children alone. rfind with position 0 is a prefix test, so "Last scan"
    // matches "Last scan: 3 pictures" but not a label with those words further on.
    for (wxWindow* child : dlg->GetChildren()) {
        auto* text = dynamic_cast<wxStaticText*>(child);
        const std::string label = text ? std::string(text->GetLabel().utf8_str()) : std::string();
        if (text && label.rfind(start, 0) == 0) return label;
    }
    return {};
}

class ScanDlgTest : public dbtest::LibraryTest {
  protected:
    // The base class goes first. After it the tree holds Photos/Trip with three pictures of 120 by
    // 90, which is where the counts of 3 pictures and 1 album in the tests come from.
    void SetUp() override {
        LibraryTest::SetUp();
        root_ = photos_.path() + "/Photos";
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            // Repeated for each picture without harm, as an existing folder is no error.
            fs::create_directories(root_ + "/Trip");
            picture_fixtures::WriteFile(root_ + "/Trip/" + name, picture_fixtures::Jpeg(120, 90));
        }
    }
    // With the default empty mount text no folder counts as lying on a removable drive, so a scan
    // starts without a question.
    dialogs::ScanServices Services(const std::string& mounts = "") {
        dialogs::ScanServices s;
        s.read_identity = [](std::string* machine, std::string* client) {
            *machine = dbtest::TestGuid(0x3C);
            *client = dbtest::TestGuid(0xC1);
            return true;
        };
        // The cast gives the lambda a pointer return type; a plain nullptr would make it
        // std::nullptr_t.
        s.albums = [] { return static_cast<CBaseCollection*>(nullptr); };
        s.mounts = std::make_shared<FixedMounts>(mounts);
        return s;
    }
    // The result comes back as text, so counts are compared with strings such as "3".
    std::string Q(const std::string& sql) { return dbtest::QueryFile(DatabaseFile(), sql); }

    testsupport::TempDir photos_;
    std::string root_;
};

// The worker and the dialog are held in step by a promise: the filed hook blocks the worker after
// picture one, the second script step inspects the frozen progress, then releases it.
TEST_F(ScanDlgTest, StartScanRunsOnTheWorkerAndTheScanningDialogEndsByItself) {
    std::promise<void> release;
    // Shared because the hook is copied along with the services; a plain future can only be moved.
    // Once released it stays ready, so the hook returns at once for pictures two and three.
    std::shared_future<void> released = release.get_future().share();
    dialogs::ScanServices services = Services();
    // The worker holds after its first picture until the test has looked at the dialog.
    services.filed = [released](const std::string&) { released.wait_for(std::chrono::seconds(10)); };
    dialogs::CScanAlbumLiteDlg builder(nullptr, "Instant Album Builder", root_);
    builder.services = services;
    std::string seen_folder, seen_count;
    bool preview_shown = false;
    std::string before, summary;
    gui_test::ModalScript script;
    script
        .Act([&](wxDialog* dlg) {
            gui_test::CaptureClient(dlg, "scan_builder");
            before = TextStarting(dlg, "Last scan");
            // The second step below runs within this click, and the click returns when the
            // scanning dialog has ended.
            Click(dlg->FindWindow(dialogs::IDC_SCAN_START));
            // Back at its start, the builder says what the scan filed.
            summary = TextStarting(dlg, "Last scan");
            dlg->Update();
            gui_test::CaptureClient(dlg, "scan_builder_after");
            Click(dlg->FindWindow(dialogs::IDC_SCAN_CLOSE));
        })
        .Act([&](wxDialog* dlg) {
            gui_test::PumpUntil([&] { return Label(dlg, dialogs::IDC_SCANNING_PICTURES) == "1"; });
            auto* first = dynamic_cast<CStaticPic*>(dlg->FindWindow(4096));
            // The preview can arrive later than the count, so it gets a wait of its own.
            gui_test::PumpUntil([&] { return first && first->GetBitmap(); });
            preview_shown = first && first->GetBitmap();
            seen_folder = Label(dlg, dialogs::IDC_SCANNING_FOLDER);
            seen_count = Label(dlg, dialogs::IDC_SCANNING_NEW_ALBUMS);
            EXPECT_EQ("1", Label(dlg, dialogs::IDC_SCANNING_PICTURES));
            dlg->Refresh();
            dlg->Update();
            gui_test::CaptureClient(dlg, "scanning");
            // This step does not call EndModal. DoModal returning at all shows that the dialog
            // ended by itself.
            release.set_value();  // the dialog now ends when the worker does
        });
    builder.DoModal();
    // No dialog beyond the two scripted ones came up, and both steps were used.
    EXPECT_EQ(0, script.unexpected());
    EXPECT_EQ(0u, script.remaining());
    EXPECT_EQ(root_ + "/Trip/", seen_folder);
    // The album is counted with its first picture, while two pictures are still to come.
    EXPECT_EQ("1", seen_count);
    EXPECT_TRUE(preview_shown);
    EXPECT_EQ("", before);
    EXPECT_EQ("Last scan: 3 pictures filed, 1 new album (Trip).", summary);
    EXPECT_EQ("Trip", Q("SELECT AI_AlbumNa FROM AlbumInfo"));
    EXPECT_EQ("3", Q("SELECT COUNT(*) FROM AlbToFile"));
}

TEST_F(ScanDlgTest, ARemovableFolderAsksAndCancelScansNothing) {
    // Mounts root_ from /dev/sdb1, the source FixedMounts calls removable. The builder starts in
    // root_/Trip, so the folder must be matched to a mount point above it.
    const std::string mounts = "40 22 8:17 / " + root_ + " rw - vfat /dev/sdb1 rw\n";
    dialogs::CScanAlbumLiteDlg builder(nullptr, "Instant Album Builder", root_ + "/Trip");
    builder.services = Services(mounts);
    gui_test::ModalScript script;
    script
        .Act([&](wxDialog* dlg) {
            // The question opens and is answered within this click; the builder is then still open
            // and has to be closed by the next line.
            Click(dlg->FindWindow(dialogs::IDC_SCAN_START));
            Click(dlg->FindWindow(dialogs::IDC_SCAN_CLOSE));
        })
        .Answer(IDCANCEL);  // the copy question
    builder.DoModal();
    // ASSERT, because the next line reads the second entry.
    ASSERT_EQ(2u, script.seen().size());
    EXPECT_EQ("Confirm", script.seen()[1].title);  // the copy question, not the scanning dialog
    EXPECT_EQ(0, script.unexpected());
    EXPECT_EQ("0", Q("SELECT COUNT(*) FROM AlbumInfo"));
}

// The builder the Albums menu opens asks with its prompt.
TEST_F(ScanDlgTest, TheLauncherOpensTheBuilderWithItsPrompt) {
    gui_test::ModalScript script;
    std::string prompt;
    script.Act([&](wxDialog* dlg) {
        prompt = TextStarting(dlg, "Scan folders");
        dlg->EndModal(IDCANCEL);
    });
    dialogs::CDialogLauncher launcher;
    // True although the dialog was cancelled: the result does not stand for a scan.
    EXPECT_TRUE(launcher.InstantAlbumBuilder(nullptr, root_));
    ASSERT_EQ(1u, script.seen().size());
    EXPECT_EQ("Scan folders and disks and create albums from the pictures found", prompt);
}

// The access, offline and rating icons stand beside their boxes and show each box's state: the
// drawn icon changes with the box and comes back with it.
TEST_F(ScanDlgTest, TheFlagsIconsFollowTheirBoxes) {
    dialogs::CScanAlbumLiteDlg builder(nullptr, "Instant Album Builder", root_);
    builder.services = Services();
    gui_test::ModalScript script;
    script.Act([&](wxDialog* dlg) {
        // Must keep the order of kOptionIconIds, since index i pairs an icon with its box.
        const int boxes[3] = {dialogs::IDC_SCAN_PRIVATE, dialogs::IDC_SCAN_OFFLINE, dialogs::IDC_SCAN_ADULT};
        for (int i = 0; i < 3; ++i) {
            wxWindow* icon = dlg->FindWindow(kOptionIconIds[i]);
            auto* box = dynamic_cast<wxCheckBox*>(dlg->FindWindow(boxes[i]));
            ASSERT_NE(icon, nullptr) << kOptionIconIds[i];
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(icon->IsShown());
            EXPECT_LT(icon->GetRect().GetRight(), box->GetPosition().x) << "beside its box";
            // Returns the icon's pixels as a byte string, three bytes for each pixel, so 16 by 16
            // would give 768. The length is passed because pixel data may contain zero bytes.
            auto drawn = [&] {
                icon->Refresh();
                icon->Update();
                gui_test::PumpUntil([] { return false; }, 50);
                const wxImage shot = gui_test::CaptureClient(icon, nullptr);
                return std::string(reinterpret_cast<const char*>(shot.GetData()), shot.GetWidth() * shot.GetHeight() * 3);
            };
            const std::string before = drawn();
            // SetValue sends no event, so the click event is made by hand.
            box->SetValue(!box->GetValue());
            wxCommandEvent toggled(wxEVT_CHECKBOX, boxes[i]);
            toggled.SetEventObject(box);
            box->GetEventHandler()->ProcessEvent(toggled);
            const std::string after = drawn();
            EXPECT_NE(before, after) << "icon " << i << " follows its box";
            box->SetValue(!box->GetValue());
            // The same event object is sent again, so it cannot tell ticked from unticked; the
            // icon has to follow the box itself.
            box->GetEventHandler()->ProcessEvent(toggled);
            EXPECT_EQ(before, drawn()) << "icon " << i << " comes back";
        }
        gui_test::CaptureClient(dlg, "scan_builder_icons");
        dlg->EndModal(IDOK);
    });
    builder.DoModal();
}

TEST_F(ScanDlgTest, OptionsStoreTheIgnoredFoldersOnOkOnly) {
    const std::string ignored = root_ + "/Trip";
    // Cancel comes first: both rounds share one database, and a row stored by OK would spoil the
    // count of 0.
    for (int answer : {IDCANCEL, IDOK}) {
        dialogs::CScanOptionsFull options(nullptr);
        gui_test::ModalScript script;
        script.Act([&](wxDialog* dlg) {
            gui_test::CaptureClient(dlg, "scan_options");
            // Adds the folder to the list directly, without going through a folder dialog.
            dynamic_cast<CListSelectBox*>(dlg->FindWindow(4191))->AddItem(ignored);
            // The dialog's own button (inner controls may carry small ids too).
            for (wxWindow* child : dlg->GetChildren())
                if (child->GetId() == answer && dynamic_cast<CLiveButton*>(child)) return Click(child);
        });
        options.DoModal();
        EXPECT_EQ(answer == IDOK ? "1" : "0", Q("SELECT COUNT(*) FROM IgnoredPa")) << answer;
    }
    // Scanned now, the ignored folder stays out.
    dialogs::ScanParameters p;
    // Scans the parent, so the ignored Trip folder is met on the way down and not as the start
    // folder.
    p.folder = root_;
    // Run is called directly, with no dialog and no worker, so the scan is over when the count is
    // read.
    dialogs::ScanJob::Create(p, Services())->Run();
    EXPECT_EQ("0", Q("SELECT COUNT(*) FROM FileInfo"));
}

}  // namespace scan_gui_test

namespace scan_gui_test {

TEST_F(ScanDlgTest, ADatabaseThatCannotStoreEndsTheScanWithOneBoxThatSaysWhy) {
    // Six more folders of three pictures plus Trip make 6 * 3 + 3 = 21 pictures, enough work left
    // for the database to run out of room.
    for (int f = 0; f < 6; ++f)
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            fs::create_directories(root_ + "/More " + std::to_string(f));
            picture_fixtures::WriteFile(root_ + "/More " + std::to_string(f) + "/" + name,
                                        picture_fixtures::Jpeg(120, 90));
        }
    dialogs::ScanServices services = Services();
    int filed = 0;
    // One picture in, the database may grow no further.
    services.filed = [&filed](const std::string&) {
        // SQLite does not set the limit below the present size, so 1 freezes the file at the pages
        // it has. Rows can still go into free space until a new page is needed.
        if (++filed == 1) g_LiveDB.ExecSQL("PRAGMA max_page_count=1");
    };
    dialogs::CScanAlbumLiteDlg builder(nullptr, "Instant Album Builder", root_);
    builder.services = services;
    std::vector<std::string> boxes;
    gui_test::ModalScript script;
    // The steps stand for the builder, the progress and the error box, in the order they open.
    script
        .Act([&](wxDialog* dlg) {
            Click(dlg->FindWindow(dialogs::IDC_SCAN_START));
            Click(dlg->FindWindow(dialogs::IDC_SCAN_CLOSE));
        })
        .Act([&](wxDialog*) {})  // the progress, which ends by itself
        .Act([&](wxDialog* dlg) {
            // Text is kept for an error dialog alone; any other kind of box leaves the list empty
            // and fails the size check.
            if (auto* box = dynamic_cast<CErrorDlg*>(dlg)) boxes.push_back(box->GetText());
            gui_test::CaptureClient(dlg, "scan_store_failure");
            dlg->EndModal(IDOK);
        });
    builder.DoModal();
    // The connection is a shared global, so the limit is raised again before later work uses it.
    g_LiveDB.ExecSQL("PRAGMA max_page_count=1000000");
    EXPECT_EQ(0, script.unexpected());
    EXPECT_EQ(0u, script.remaining());
    ASSERT_EQ(boxes.size(), 1u);
    // These are SQLite's own words for a full database, so the box must pass on the reason.
    EXPECT_NE(boxes[0].find("database or disk is full"), std::string::npos) << boxes[0];
    // Just below 21 and no exact number, because how many rows fit into the existing pages is not
    // fixed.
    EXPECT_LT(std::stoi(Q("SELECT COUNT(*) FROM AlbToFile")), 21);
}

}  // namespace scan_gui_test
