#include "app/gui/db_maint_dlg.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <map>

#include "app/gui/worker_dialog.h"
#include "app/tarvo_app.h"
#include "core/live_option.h"
#include "core/string_table.h"
#include "database/db_maintenance.h"
#include "database/live_db.h"
#include "platform/ui_dispatch.h"

namespace {

const char kTitle[] = "Database Maintenance";

void ShowError(wxWindow* owner, const wxString& text) {
    wxMessageBox(text, "Tarvo", wxOK | wxICON_ERROR, owner);
}

wxStaticText* Heading(wxWindow* parent, const wxString& text) {
    auto* t = new wxStaticText(parent, wxID_ANY, text);
    t->SetFont(t->GetFont().Bold().Larger());
    return t;
}

class CDBMaintProgressDlg : public WorkerDialog {
public:
    explicit CDBMaintProgressDlg(CTarvoApp* app) : WorkerDialog(kTitle), app_(app) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(Heading(this, "Database Maintenance Progress"), 0, wxALL, 10);
        sizer->Add(new wxStaticText(this, wxID_ANY,
                                    "Please wait while the database maintenance task is in progress..."),
                   0, wxLEFT | wxRIGHT, 10);
        auto* box = new wxStaticBoxSizer(wxVERTICAL, this);
        box->GetStaticBox()->SetId(4085);
        const std::pair<int, const char*> lines[] = {
            {database::kLineOrphans, "Checking for orphaned picture files..."},
            {database::kLinePack, "Repacking data files..."},
            {database::kLineReindex, "Recreating index files..."},
            {database::kLineCache, "Cleaning file cache..."},
            {database::kLineReopen, "Reopening database..."},
            {database::kLineDone, "Database maintenance completed successfully."},
        };
        for (const auto& [id, text] : lines) {
            auto* line = new wxStaticText(box->GetStaticBox(), id, text);
            line->Hide();
            lines_[id] = line;
            box->Add(line, 0, wxALL, 3);
        }
        auto* counter = new wxBoxSizer(wxHORIZONTAL);
        counter->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY, "Processing file "));
        current_ = new wxStaticText(box->GetStaticBox(), 12094, "");
        counter->Add(current_);
        counter->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY, " of "));
        count_ = new wxStaticText(box->GetStaticBox(), 12095, "");
        counter->Add(count_);
        box->Add(counter, 0, wxALL, 3);
        sizer->Add(box, 1, wxALL | wxEXPAND, 10);
        close_ = new wxButton(this, wxID_OK, "Close");
        close_->Disable();
        sizer->Add(close_, 0, wxALIGN_RIGHT | wxALL, 10);
        SetSizer(sizer);
        SetMinSize(wxSize(460, -1));
        Fit();
        CentreOnScreen();
        // Only Close ends the dialog, and it is enabled once the task has ended.
    }

private:
    void Start() override {
        wxBeginBusyCursor();
        database::MaintenanceHooks hooks;
        hooks.show_line = [this](int line) { PostToDialog([this, line] { ShowLine(line); }); };
        hooks.counter = [this](int current, int count) {
            PostToDialog([this, current, count] {
                current_->SetLabel(wxString::Format("%d", current));
                count_->SetLabel(wxString::Format("%d", count));
                Layout();
            });
        };
        // The database queue is stopped on the UI thread, which owns the profile's start and stop.
        hooks.close_database = [this] {
            bool ok = false;
            platform::RunOnUiThread([&] { ok = app_->PauseUserDatabase(); });
            return ok;
        };
        g_userOptions.GetString("AvatarFileGUID", &hooks.avatar_guid);
        // The picture cache lives beside the profile's database.
        hooks.cache_folder = g_LiveDB.GetDatabaseFolder() + "/iCache";
        RunWorker([this, hooks] {
            const bool ok = database::RunMaintenance(hooks);
            PostToDialog([this, ok] { OnMaintenanceDone(ok); });
        });
    }

    void ShowLine(int id) {
        lines_[id]->Show();
        Layout();
        Fit();
    }

    void OnMaintenanceDone(bool ok) {
        wxEndBusyCursor();
        bool failed = !ok;
        if (!failed) {
            ShowLine(database::kLineReopen);
            if (app_->ResumeUserDatabase()) {
                ShowLine(database::kLineDone);
            } else {
                failed = true;
                // Name the file and the cause when the open found one (in use, read-only, damaged).
                const std::string problem = database::DescribeDatabaseOpenError(g_LiveDB.LastOpenError());
                ShowError(this, problem.empty() ? wxString(LoadTarvoString(8116)) : wxString::FromUTF8(problem));
            }
        }
        close_->Enable();
        close_->SetFocus();
        if (failed) {
            ShowError(this, "The database maintenance function did not complete.  Please restart Tarvo immediately.");
        }
    }

    CTarvoApp* app_;
    std::map<int, wxStaticText*> lines_;
    wxStaticText* current_;
    wxStaticText* count_;
    wxButton* close_;
};

class CDBMaintDlg : public wxDialog {
public:
    explicit CDBMaintDlg(CTarvoApp* app) : wxDialog(nullptr, wxID_ANY, kTitle), app_(app) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(Heading(this, kTitle), 0, wxALL, 10);
        for (const char* text :
             {"Over time the Tarvo database will contain references to pictures, contacts, thumbnails and other "
              "information which is \"stale\".  ",
              "This database maintenance tool will recover disk space and rebuild the database to make it as "
              "efficient as possible.",
              "NOTE: If you have many albums and pictures, maintenance may take several minutes."}) {
            auto* t = new wxStaticText(this, wxID_ANY, text);
            t->Wrap(420);
            sizer->Add(t, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
        }
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(new wxButton(this, wxID_OK, "&Proceed"), 0, wxRIGHT, 8);
        buttons->Add(new wxButton(this, wxID_CANCEL, "&Cancel"));
        sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
        SetSizerAndFit(sizer);
        CentreOnScreen();
        Bind(wxEVT_BUTTON, &CDBMaintDlg::OnProceed, this, wxID_OK);
    }

private:
    void OnProceed(wxCommandEvent&) {
        CDBMaintProgressDlg progress(app_);
        progress.ShowModal();
        EndModal(wxID_OK);
    }
    CTarvoApp* app_;
};

}  // namespace

void OnDatabaseMaintenance(CTarvoApp* app) {
    std::string status;
    if (g_userOptions.GetString("OnlineStatus", &status) && status != "0000") {
        ShowError(nullptr, "You must be offline to perform the database maintenance task.");
        return;
    }
    CDBMaintDlg dlg(app);
    dlg.ShowModal();
}
