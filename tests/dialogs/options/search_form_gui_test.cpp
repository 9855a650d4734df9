// The search form under Xvfb: its rules on its own, then inside the workspace's search strip
// against the real search on a database.
#include "dialogs/options/search_form_dlg.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <set>

#include "controls/lists/check_combo.h"
#include "controls/live_button.h"
#include "core/global_collections.h"
#include "core/live_option.h"
#include "core/settings_table.h"
#include "database/db_albums.h"
#include "database/db_library_test_support.h"
#include "dialogs/launcher.h"
#include "dialogs/service_dialogs.h"
#include "mainwnd/panes/search_pane.h"
#include "pictures/searches.h"
#include "services/service_dialogs.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace search_form_gui_test {

using dbtest::TestGuid;

// Drives the search form with the events that clicks and keys would cause, and checks when a
// search may start and what it hands over. One fixture gives a bare form a callback that records
// each start. The other puts the form in a search pane, where Enter runs the search on a database
// and the pane's receiver gets the result collection. Both open and declare the user options
// before building any form, and a test that needs another option value sets it before its form
// exists.
void Choose(wxRadioButton* radio) {
    radio->SetValue(true);
    wxCommandEvent e(wxEVT_RADIOBUTTON, radio->GetId());
    e.SetEventObject(radio);
    radio->GetEventHandler()->ProcessEvent(e);
}

void Type(wxTextCtrl* text, const char* words) { text->SetValue(words); }  // SetValue reports the change

void PressEnter(wxTextCtrl* text) {
    // SetValue cannot stand in for the Enter key, so its event is sent straight to the text
    // control. The start button's state plays no part on this path.
    wxCommandEvent e(wxEVT_TEXT_ENTER, text->GetId());
    e.SetEventObject(text);
    text->GetEventHandler()->ProcessEvent(e);
}

// One call of the form's start callback, its arguments copied so that a test can check them
// afterwards.
struct Started {
    bool own;
    std::string text, map;
};

class SearchForm : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\" + TestGuid(0xA11CE)));
        settings::DeclareUserOptions(g_userOptions, settings::DefaultEnvironment(), settings::UserVaults{});
        frame_ = new wxFrame(nullptr, wxID_ANY, "search", wxDefaultPosition, wxSize(760, 220));
    }
    void TearDown() override {
        // Destroy only schedules a frame for deletion. Processing the pending events deletes it,
        // and the form with it, before the options are closed.
        frame_->Destroy();
        wxTheApp->ProcessPendingEvents();
        g_userOptions.Close();
    }
    CSimpleSearchForm* MakeForm() {
        // The frame owns the form as its child, so form_ is never deleted here. The callback
        // captures the fixture, which outlives the form because TearDown destroys the frame.
        form_ = new CSimpleSearchForm(frame_, wxID_ANY, [this](bool own, const std::string& text, const std::string& map) {
            started_.push_back({own, text, map});
        });
        frame_->Show();
        frame_->Layout();
        return form_;
    }

    testsupport::ScopedHome home_;
    wxFrame* frame_ = nullptr;
    CSimpleSearchForm* form_ = nullptr;
    std::vector<Started> started_;
};

TEST_F(SearchForm, StartFollowsTextChoiceAndSignInAndHandsOverTheTypeMap) {
    g_userOptions.SetString("LastSearchImageTypeMap", "0100");
    CSimpleSearchForm* form = MakeForm();
    EXPECT_TRUE(form->GetPublic()->GetValue());
    EXPECT_FALSE(form->GetStart()->IsEnabled());
    Type(form->GetText(), "bridge");
    EXPECT_FALSE(form->GetStart()->IsEnabled());  // signed out, public albums
    // Enter does not pass through the disabled button, so the form has to apply the same rule
    // itself: no start while signed out with public albums chosen.
    PressEnter(form->GetText());
    EXPECT_TRUE(started_.empty());
    Choose(form->GetOwn());
    EXPECT_TRUE(form->GetStart()->IsEnabled());
    form->GetTypes()->ToggleItem(3);  // Things, besides the preset Places
    PressEnter(form->GetText());
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_TRUE(started_[0].own);
    EXPECT_EQ(started_[0].text, "bridge");
    // The setting "0100" ticks index 1 and the toggle adds index 3, giving "0101"; the form hands
    // over a full map of 4 + 26 = 30 characters although the setting has only four.
    EXPECT_EQ(started_[0].map, "0101" + std::string(26, '0'));
    frame_->Refresh();
    frame_->Update();
    // The condition is never true, so this simply runs the event loop for 200 ms and lets the form
    // paint before it is captured.
    gui_test::PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(frame_, "search-form")));
    // The ticks were not stored: the next form starts from the setting again.
    std::string stored;
    g_userOptions.GetString("LastSearchImageTypeMap", &stored);
    EXPECT_EQ(stored, "0100");

    // Clear does not go back to the stored types: the setting still holds "0100", yet the list
    // shows no restriction.
    form->Clear();
    EXPECT_TRUE(form->GetText()->IsEmpty());
    EXPECT_TRUE(form->GetPublic()->GetValue());
    EXPECT_EQ(form->GetTypes()->GetDisplayText(), "(anything)");
    EXPECT_FALSE(form->GetStart()->IsEnabled());
}

TEST_F(SearchForm, WithoutPublicSearchOnlyOwnAlbumsAlsoAfterClear) {
    g_userOptions.SetInt("PublicSearchEnabled", 0);
    CSimpleSearchForm* form = MakeForm();
    EXPECT_FALSE(form->GetPublic()->IsEnabled());
    EXPECT_TRUE(form->GetOwn()->GetValue());
    Type(form->GetText(), "   ");  // blanks are words here; the search itself refuses them
    EXPECT_TRUE(form->GetStart()->IsEnabled());
    // Clear otherwise chooses public albums, as the test above shows; with public search off it
    // must stay on own albums.
    form->Clear();
    EXPECT_TRUE(form->GetOwn()->GetValue());
    EXPECT_FALSE(form->GetPublic()->GetValue());
}

// The form in the workspace's strip, starting the real search on a database.
class SearchStrip : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_TRUE(CreateGlobalCollections());
        ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\" + TestGuid(0xA11CE)));
        settings::DeclareUserOptions(g_userOptions, settings::DefaultEnvironment(), settings::UserVaults{});
        mainwnd::SetDialogLauncher(&launcher_);
        services::SetServiceDialogs(&service_dialogs_);
        frame_ = new wxFrame(nullptr, wxID_ANY, "strip", wxDefaultPosition, wxSize(760, 220));
        pane_ = new CSearchPane(frame_, wxID_ANY);
        // The receiver keeps the bare pointer without taking a reference, so a test reads the
        // results before TearDown closes the open albums.
        pane_->SetResultsReceiver([this](CBaseCollection* results, const std::string& caption) {
            results_ = results;
            caption_ = caption;
        });
        pane_->Toggle();
        frame_->Show();
    }
    void TearDown() override {
        frame_->Destroy();
        // The pane must be gone before the albums, launchers, options and collections it may use
        // are taken down, roughly in the reverse order of SetUp.
        wxTheApp->ProcessPendingEvents();
        pictures::CloseAllOpenAlbums();
        services::SetServiceDialogs(nullptr);
        mainwnd::SetDialogLauncher(nullptr);
        g_userOptions.Close();
        DestroyGlobalCollections();
        LibraryTest::TearDown();
    }
    void AddAlbum(int n, const std::string& name) {
        CT_AlbumInfo row;
        dbtest::FillAlbum(&row, TestGuid(n), name, "0002");
        ASSERT_TRUE(DBAddAlbumInfo(&row));
        ASSERT_TRUE(DBWaitForQueue());
    }
    // The album must have been added under the same number before, as the link is made from the
    // two GUIDs. The final wait lets the queued writes finish before a search reads them.
    void AddPicture(int n, const std::string& name, int album) {
        CT_FileInfo row;
        dbtest::FillFile(&row, TestGuid(n), name);
        ASSERT_TRUE(DBAddFile(&row, 0));
        ASSERT_TRUE(DBAddFileToAlbum(TestGuid(album), TestGuid(n)));
        ASSERT_TRUE(DBWaitForQueue());
    }

    dialogs::CDialogLauncher launcher_;
    dialogs::CServiceDialogs service_dialogs_;
    wxFrame* frame_ = nullptr;
    CSearchPane* pane_ = nullptr;
    // Stays null until the receiver is called, which is how a test sees that a search was refused.
    CBaseCollection* results_ = nullptr;
    std::string caption_;
};

TEST_F(SearchStrip, OwnAlbumsSearchShowsTheMatchingPicturesAndNoWordsShowTheError) {
    AddAlbum(1, "Trips");
    AddPicture(10, "Bridge at dusk.jpg", 1);
    AddPicture(11, "old_bridge.jpg", 1);
    AddPicture(12, "Harbour.jpg", 1);
    ASSERT_FALSE(pane_->HasOwnForm());
    auto* form = dynamic_cast<CSimpleSearchForm*>(pane_->GetForm());
    ASSERT_NE(form, nullptr);

    gui_test::ModalScript script;
    // The answer is queued before Enter is sent, because the error box is modal and would hold up
    // PressEnter until something closes it.
    script.Answer(IDOK);  // the error of the blank search
    Choose(form->GetOwn());
    Type(form->GetText(), "  ");
    PressEnter(form->GetText());
    EXPECT_EQ(results_, nullptr);
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_NE(script.seen()[0].text.find("Type the words to search for."), std::string::npos);
    EXPECT_EQ(pictures::OpenedAlbums()->GetCount(), 0);

    Type(form->GetText(), "bridge");
    PressEnter(form->GetText());
    ASSERT_NE(results_, nullptr);
    // The receiver has already run by now, but the keys are read only once the database queue is
    // empty.
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(caption_, "bridge");
    std::vector<GuidKey> keys;
    results_->GetKeys(&keys);
    std::set<std::string> files;
    for (const GuidKey& key : keys) files.insert(key.str());
    // "bridge" finds "Bridge at dusk.jpg" despite the capital and "old_bridge.jpg" after the
    // underscore, while "Harbour.jpg" stays out. Comparing sets leaves the order of the results
    // open.
    EXPECT_EQ(files, (std::set<std::string>{TestGuid(10), TestGuid(11)}));
    EXPECT_EQ(pictures::OpenedAlbums()->GetCount(), 1);  // the result album among "Search results"
}

}  // namespace search_form_gui_test
