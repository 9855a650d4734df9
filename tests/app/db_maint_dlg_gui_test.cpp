#include "app/gui/db_maint_dlg.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <set>

#include "app/gui/wx_ui_dispatcher.h"
#include "app/subsystem_seams.h"
#include "app/tarvo_app.h"
#include "database/db_dispatch.h"
#include "database/live_db.h"
#include "app_test_support.h"
#include "support/test_support.h"

namespace {

// Presses the enabled OK-id button of each shown modal dialog once, as a user would.
class DialogClicker {
public:
    DialogClicker() {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        timer_.Start(50);
    }
    std::vector<wxString> titles;

private:
    void Tick() {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* d = dynamic_cast<wxDialog*>(w);
            if (!d || !d->IsModal() || !d->IsShown() || clicked_.count(d)) continue;
            auto* ok = dynamic_cast<wxButton*>(d->FindWindow(wxID_OK));
            if (!ok || !ok->IsEnabled()) continue;
            clicked_.insert(d);
            titles.push_back(d->GetTitle());
            wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
            click.SetEventObject(ok);
            wxPostEvent(ok, click);
        }
    }
    wxTimer timer_;
    std::set<wxDialog*> clicked_;
};

}  // namespace

TEST(DbMaintenanceDialog, RunsTheTaskAndReopensTheDatabase) {
    WxUiDispatcher ui;
    platform::SetUiDispatcher(&ui);
    testsupport::ScopedHome home;
    RecordingSeams rec;
    DatabaseSeam database;
    CollectionsSeam collections;
    const AppSeams seams = WithRealDatabase(&rec, &database, &collections);
    const settings::Environment env = TestEnvironment(home);
    CTarvoApp app(seams, env, nullptr);
    ASSERT_TRUE(app.InitInstance(""));
    const std::string folder = g_LiveDB.GetDatabaseFolder();

    {
        DialogClicker clicker;
        OnDatabaseMaintenance(&app);  // returns when both dialogs have closed
        ASSERT_EQ(clicker.titles.size(), 2u) << "the confirmation, then the progress dialog's Close";
    }
    EXPECT_TRUE(g_DBDispatch.IsStarted());
    EXPECT_TRUE(g_LiveDB.IsConnected());
    EXPECT_EQ(g_LiveDB.GetDatabaseFolder(), folder);
    EXPECT_TRUE(DBWaitForQueue());
    app.ExitInstance();
    ui.Shutdown();
    platform::SetUiDispatcher(nullptr);
}
