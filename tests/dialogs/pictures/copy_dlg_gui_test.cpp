// The copy dialog under Xvfb: it names the file being copied, Cancel stops the copying before
// the next file (the one being copied is finished), and a failure stops it unless the dialog is
// told to go on. The picture copy to a disk folder runs in it.
#include "dialogs/pictures/copy_dlg.h"

#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "database/db_files.h"
#include "database/db_library_test_support.h"
#include "dialogs/pictures/copy_commands.h"
#include "mainwnd/dialog_launcher.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace copy_dlg_gui_test {

std::string Text(wxWindow* dlg) {
    auto* text = dynamic_cast<wxStaticText*>(dlg->FindWindow(IDC_COPY_TEXT));
    return text ? text->GetLabel().utf8_string() : "";
}

TEST(CopyDialog, NamesTheFileAndCancelStopsBeforeTheNext) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> calls{0};
    CCopyDlg dlg(nullptr, 3, [&](int index) {
        ++calls;
        if (index == 1) {
            std::unique_lock<std::mutex> hold(m);
            cv.wait(hold, [&] { return release; });
        }
        return true;
    });
    gui_test::ModalScript script;
    std::string shown;
    script.Act([&](wxDialog* d) {
        gui_test::PumpUntil([&] { return Text(d) == "Copying file 2 of 3"; });
        shown = Text(d);
        d->Refresh();
        d->Update();
        EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(d, "copy_dialog_second")));
        wxCommandEvent cancel(wxEVT_BUTTON, IDCANCEL);
        d->FindWindow(IDCANCEL)->GetEventHandler()->ProcessEvent(cancel);
        {
            std::lock_guard<std::mutex> hold(m);
            release = true;
        }
        cv.notify_all();
        // The worker's end closes the dialog.
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_EQ(shown, "Copying file 2 of 3");
    EXPECT_EQ(calls.load(), 2) << "the third file was not begun";
    EXPECT_EQ(dlg.Copied(), 2);
    EXPECT_TRUE(dlg.Cancelled());
    EXPECT_FALSE(dlg.Failed());
}

TEST(CopyDialog, AFailureStopsTheCopyingUnlessToldToGoOn) {
    for (bool stop : {true, false}) {
        int calls = 0;
        gui_test::ModalScript script;
        script.Act([](wxDialog*) {});
        CCopyDlg dlg(nullptr, 3, [&](int index) {
            ++calls;
            return index != 0;
        }, stop);
        dlg.DoModal();
        EXPECT_TRUE(dlg.Failed());
        EXPECT_FALSE(dlg.Cancelled());
        EXPECT_EQ(calls, stop ? 1 : 3);
        EXPECT_EQ(dlg.Copied(), stop ? 0 : 2);
    }
}

// The local menu's "Copy Selected to Disk Folder": the pictures are copied in the copy dialog.
class FolderCopy : public dbtest::LibraryTest {};

class FolderLauncher : public mainwnd::IDialogLauncher {
  public:
    std::string folder;
    bool BrowseForFolder(wxWindow*, bool, std::string* chosen) override {
        *chosen = folder;
        return true;
    }
};

TEST_F(FolderCopy, PicturesAreCopiedToTheFolderInTheCopyDialog) {
    testsupport::TempDir source, target;
    std::string path_guid;
    ASSERT_TRUE(DBGetFolderGuid(source.path(), &path_guid));
    std::vector<std::string> guids;
    for (const char* name : {"one.jpg", "two.jpg"}) {
        testsupport::WriteFile(source.path() + "/" + name, std::string("picture ") + name);
        std::string guid;
        ASSERT_TRUE(DBGetFileGuid(path_guid, name, &guid, 1));
        CT_FileInfo row;
        dbtest::FillFile(&row, guid, name, 1, path_guid);
        ASSERT_TRUE(DBAddFile(&row, 0));
        ASSERT_TRUE(DBWaitForQueue());  // (the command reads the row)
        guids.push_back(guid);
    }
    FolderLauncher launcher;
    launcher.folder = target.path();
    mainwnd::SetDialogLauncher(&launcher);
    gui_test::ModalScript script;
    script.Act([](wxDialog*) {});  // the copy dialog ends itself
    EXPECT_TRUE(dialogs::CopyOrMovePictures(nullptr, guids, false, true));
    mainwnd::SetDialogLauncher(nullptr);
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].title, "Progress");
    EXPECT_EQ(testsupport::ReadFile(target.path() + "/one.jpg"), "picture one.jpg");
    EXPECT_EQ(testsupport::ReadFile(target.path() + "/two.jpg"), "picture two.jpg");
    EXPECT_TRUE(std::filesystem::exists(source.path() + "/one.jpg")) << "a copy leaves the picture";
}

}  // namespace copy_dlg_gui_test
