// The folder browse dialogs under Xvfb on a temporary folder tree.
#include "dialogs/pictures/shell_browse_dlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "controls/controls_test_util.h"
#include "controls/lists/shell_tree.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"
#include "support/test_support.h"

namespace shell_browse_gui_test {

namespace fs = std::filesystem;

// Opens the folder browse dialog on a temporary tree with a writable, a read-only and a hidden
// folder. The fixture's last_ stands in for the stored folder: Settings gives the dialog a getter
// and a setter on it, so the tests choose the start folder by writing last_ and see what OK stored
// by reading it. One test looks at the tree and the new folder button, the other makes a folder
// through the add dialog and then confirms.
class ShellBrowseTest : public ::testing::Test {
  protected:
    // The locked folder gets mode 0555: it can be listed and entered but not written to. Browsing
    // starts in the open one.
    void SetUp() override {
        fs::create_directories(dir_.path() + "/open");
        fs::create_directories(dir_.path() + "/locked");
        fs::create_directories(dir_.path() + "/.settings");
        ::chmod((dir_.path() + "/locked").c_str(), 0555);
        last_ = dir_.path() + "/open";
    }
    // Gives the write permission back before dir_ is destroyed and its tree removed.
    void TearDown() override { ::chmod((dir_.path() + "/locked").c_str(), 0755); }
    // Both lambdas use the fixture's last_, so dialogs opened one after the other in a test share
    // the stored folder.
    ShellBrowseSettings Settings() {
        return {[this] { return last_; }, [this](const std::string& f) { last_ = f; }};
    }
    // Searches direct children by id, unlike FindWindow, which would also find a control with the
    // same id deeper inside.
    static wxWindow* Button(wxWindow* dlg, int id) {
        for (wxWindow* c : dlg->GetChildren())
            if (c->GetId() == id) return c;
        return nullptr;
    }
    // Static, so the capture-free lambdas below can call it. The ASSERT leaves this method alone,
    // not the calling test.
    static void Click(wxWindow* dlg, int id) {
        wxWindow* b = Button(dlg, id);
        ASSERT_NE(nullptr, b);
        wxCommandEvent e(wxEVT_BUTTON, id);
        e.SetEventObject(b);
        b->ProcessWindowEvent(e);
    }

    testsupport::TempDir dir_;
    std::string last_;
};

TEST_F(ShellBrowseTest, NewFolderOnlyWhereAllowedAndWritable) {
    {
        CShellBrowseDlg plain(nullptr, Settings());
        ASSERT_TRUE(plain.CreateDialog());
        EXPECT_EQ(dir_.path() + "/open", plain.GetFolderPath());
        EXPECT_FALSE(Button(&plain, IDC_SHELL_BROWSE_NEW)->IsShown());
        // The folder's siblings, the hidden one too; the tree ends with "/".
        CShellTreeCtrl* tree = plain.GetTree();
        // The selection is the start folder "open", so its parent's children are the three folders
        // made in SetUp.
        const wxTreeItemId parent = tree->GetItemParent(tree->GetSelection());
        std::vector<std::string> names;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(parent, cookie); c.IsOk();
             c = tree->GetNextChild(parent, cookie))
            names.push_back(tree->GetItemText(c).utf8_string());
        EXPECT_EQ((std::vector<std::string>{".settings", "locked", "open"}), names);
        EXPECT_EQ("/", tree->GetItemText(tree->GetLastChild(tree->GetRootItem())).utf8_string());
        // A hidden folder can be picked.
        ASSERT_TRUE(tree->SelectPath(dir_.path() + "/.settings"));
        EXPECT_EQ(dir_.path() + "/.settings", plain.GetFolderPath());
    }
    // Starts in "open" again: the first dialog selected .settings but was not confirmed, so last_
    // is unchanged.
    CShellBrowseDlg dlg(nullptr, Settings());
    dlg.EnableNewFolderButton(true);
    ASSERT_TRUE(dlg.CreateDialog());
    wxWindow* add = Button(&dlg, IDC_SHELL_BROWSE_NEW);
    EXPECT_TRUE(add->IsShown());
    EXPECT_TRUE(add->IsEnabled());
    ASSERT_TRUE(dlg.GetTree()->SelectPath(dir_.path() + "/locked"));
    EXPECT_EQ(dir_.path() + "/locked", dlg.GetFolderPath());
    // Root is not bound by the mode bits, so for it the locked folder counts as writable.
    if (::geteuid() != 0) {
        EXPECT_FALSE(add->IsEnabled());  // root writes anywhere
    }
    dlg.Show();
    gui_test::PumpUntil([] { return false; }, 200);
    gui_test::CaptureClient(&dlg, "folder-browse");
    dlg.Hide();
}

// A new folder is made in the chosen one and shown selected; a name that exists already keeps
// the add dialog open; OK stores the chosen folder.
TEST_F(ShellBrowseTest, NewFolderIsMadeAndSelectedAndOkStoresIt) {
    // Made beforehand so that the name "taken" collides in the add dialog.
    fs::create_directories(dir_.path() + "/open/taken");
    CShellBrowseDlg dlg(nullptr, Settings());
    dlg.EnableNewFolderButton(true);
    ASSERT_TRUE(dlg.CreateDialog());
    {
        gui_test::ModalScript script;
        script.Act([](wxDialog* d) {
            auto* add = dynamic_cast<CFolderAddDlg*>(d);
            ASSERT_NE(nullptr, add);
            // The button depends on there being a name at all; whether the folder exists is
            // checked on OK, as "taken" enables it too.
            EXPECT_FALSE(Button(add, IDOK)->IsEnabled());
            add->GetNameEdit()->SetValue("taken");
            EXPECT_TRUE(Button(add, IDOK)->IsEnabled());
            add->OnOK();
            EXPECT_TRUE(add->IsModal());  // exists already: stays open
            add->GetNameEdit()->SetValue("Trip");
            add->OnOK();
        });
        // Returns when the add dialog has closed, so the new folder can be checked right after.
        dlg.NewFolder();
        EXPECT_EQ(0u, script.remaining());
    }
    EXPECT_TRUE(fs::is_directory(dir_.path() + "/open/Trip"));
    EXPECT_EQ(dir_.path() + "/open/Trip", dlg.GetFolderPath());
    EXPECT_EQ(dir_.path() + "/open/Trip", dlg.GetTree()->GetItemPath(dlg.GetTree()->GetSelection()).string());
    // A different value first, so that finding the new path in last_ later proves OK wrote it.
    last_ = "somewhere else";
    controls_test::ModalAnswerer<CShellBrowseDlg> answer([](CShellBrowseDlg* d) { Click(d, IDOK); });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(dir_.path() + "/open/Trip", last_);

    // OK without a folder answers "" and keeps the folder stored before.
    last_ = dir_.path() + "/gone";
    CShellBrowseDlg none(nullptr, Settings());
    controls_test::ModalAnswerer<CShellBrowseDlg> answer2([](CShellBrowseDlg* d) { Click(d, IDOK); });
    EXPECT_EQ(IDOK, none.DoModal());
    EXPECT_EQ("", none.GetFolderPath());
    // The empty answer must not replace the stored path.
    EXPECT_EQ(dir_.path() + "/gone", last_);
}

}  // namespace shell_browse_gui_test
