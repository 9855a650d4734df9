// CSearchPane: the workspace's collapsible search strip. It hosts the search form (made
// through the dialog launcher; while no form exists, a plain one of its own with the text,
// the choice between the user's albums and the network's public albums and a start button)
// and starts the search with pictures::StartSearch. The strip starts hidden; Toggle shows or
// hides it.
//
// Threading: UI thread only. Ownership: the form belongs to the strip.
#pragma once

#include <wx/panel.h>

#include <functional>
#include <string>

class CBaseCollection;
class wxRadioButton;
class wxTextCtrl;

class CSearchPane : public wxPanel {
  public:

    CSearchPane(wxWindow* parent, wxWindowID id);

    // Shows a hidden strip (focus to the form) or hides a shown one; returns whether it is
    // shown now. The owner relays itself out.
    bool Toggle();
    bool IsHidden() const { return hidden_; }
    // The height the strip wants: 0 while hidden.
    int WantedHeight() const;

    // Starts a search as the form does; false with the reason shown when nothing was started.
    bool StartSearch(bool own_albums, const std::string& text, const std::string& type_map);
    // Where a started search's result album goes (the main container shows it).
    void SetResultsReceiver(std::function<void(CBaseCollection* results, const std::string& caption)> receiver) {
        results_receiver_ = std::move(receiver);
    }
    wxWindow* GetForm() const { return form_; }
    bool HasOwnForm() const { return own_form_; }

  private:
    wxWindow* MakeOwnForm();
    void OnPaint(wxPaintEvent& e);

    wxWindow* form_ = nullptr;
    bool own_form_ = false;
    bool hidden_ = true;
    wxTextCtrl* text_ = nullptr;
    wxRadioButton* own_albums_ = nullptr;
    std::function<void(CBaseCollection*, const std::string&)> results_receiver_;
};
