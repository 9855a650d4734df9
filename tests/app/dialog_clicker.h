// Presses the enabled OK button of each shown modal dialog once, as a user would, so a GUI
// test can run code that shows modal dialogs: a native one (wxID_OK) or one of the program's
// own (id 1).
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <functional>
#include <set>
#include <vector>

class DialogClicker {
public:
    DialogClicker() {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        timer_.Start(50);
    }
    std::vector<wxString> titles;
    std::vector<wxString> texts;  // the static texts of every dialog clicked
    // Called with each dialog before its OK is pressed (a test's look at it).
    std::function<void(wxDialog*)> look;

private:
    void Tick() {
        // A dialog that has closed is forgotten: the next one may live at the same address (two
        // dialogs on the stack one after the other, before a tick could see the first gone),
        // so each clicked one is dropped as it is destroyed.
        for (wxWindow* w : wxTopLevelWindows) {
            auto* d = dynamic_cast<wxDialog*>(w);
            if (!d || !d->IsModal() || !d->IsShown() || clicked_.count(d)) continue;
            wxWindow* ok = dynamic_cast<wxButton*>(d->FindWindow(wxID_OK));
            if (!ok) ok = d->FindWindow(1);
            if (!ok || !ok->IsEnabled()) continue;
            clicked_.insert(d);
            d->Bind(wxEVT_DESTROY, [this, d](wxWindowDestroyEvent& e) {
                if (e.GetEventObject() == d) clicked_.erase(d);
                e.Skip();
            });
            titles.push_back(d->GetTitle());
            if (look) look(d);
            for (wxWindow* c : d->GetChildren()) {
                if (auto* t = dynamic_cast<wxStaticText*>(c)) texts.push_back(t->GetLabel());
            }
            wxCommandEvent click(wxEVT_BUTTON, ok->GetId());
            click.SetEventObject(ok);
            wxPostEvent(ok, click);
        }
    }
    wxTimer timer_;
    std::set<wxDialog*> clicked_;
};

