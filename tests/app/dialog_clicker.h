// Presses the enabled OK-id button of each shown modal dialog once, as a user would, so a
// GUI test can run code that shows modal dialogs.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <set>
#include <utility>
#include <vector>

class DialogClicker {
public:
    DialogClicker() {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        timer_.Start(50);
    }
    std::vector<wxString> titles;

private:
    void Tick() {
        // A dialog that has closed is forgotten. The next one may live at the same address,
        // even before a tick has seen the first one closed, so a dialog is known by its
        // address and its window id together.
        std::set<Key> open;
        for (wxWindow* w : wxTopLevelWindows) {
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) open.insert(KeyOf(d));
        }
        std::erase_if(clicked_, [&](const Key& k) { return !open.count(k); });
        for (wxWindow* w : wxTopLevelWindows) {
            auto* d = dynamic_cast<wxDialog*>(w);
            if (!d || !d->IsModal() || !d->IsShown() || clicked_.count(KeyOf(d))) continue;
            auto* ok = dynamic_cast<wxButton*>(d->FindWindow(wxID_OK));
            if (!ok || !ok->IsEnabled()) continue;
            clicked_.insert(KeyOf(d));
            titles.push_back(d->GetTitle());
            wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
            click.SetEventObject(ok);
            wxPostEvent(ok, click);
        }
    }
    using Key = std::pair<wxDialog*, wxWindowID>;
    static Key KeyOf(wxDialog* d) { return {d, d->GetId()}; }
    wxTimer timer_;
    std::set<Key> clicked_;
};

