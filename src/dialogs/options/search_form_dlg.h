// CSimpleSearchForm: the search form of the workspace's search strip, a child panel (never
// modal). The user types what a picture's file name or description must contain, ticks the
// contents wanted in a check combo (none ticked reads "(anything)"), chooses the own albums or
// the network's public ones, and starts: the form hands the text, the choice and the
// 30-character type map to the strip's start function and keeps no search state.
//
// "Start Search!" is enabled while there is text and, for the public albums, the user is signed
// in; Enter in the text starts only then. "Clear" empties the form. The ticks start from the
// setting LastSearchImageTypeMap each time the form is made; PublicSearchEnabled 0 takes the
// public choice away.
//
// Threading: UI thread only. Ownership: the strip owns the form window.
#pragma once

#include <functional>
#include <string>

#include <wx/panel.h>

#include "mainwnd/dialog_launcher.h"

class CCheckComboBox;
class CDlgButton;
class wxRadioButton;
class wxTextCtrl;

inline constexpr int IDD_SIMPLE_SEARCH = 5143;
inline constexpr int IDC_SEARCH_TEXT = 4071;
inline constexpr int IDC_SEARCH_TYPES = 4188;
inline constexpr int IDC_SEARCH_OWN = 4137;
inline constexpr int IDC_SEARCH_PUBLIC = 4138;
inline constexpr int IDC_SEARCH_START = 4033;
inline constexpr int IDC_SEARCH_CLEAR = 4020;

class CSimpleSearchForm : public wxPanel {
  public:
    CSimpleSearchForm(wxWindow* parent, int id, mainwnd::IDialogLauncher::SearchStart start);

    // The control rules, again (after a change of the sign-in state, for instance).
    void UpdateControls();
    // Starts when "Start Search!" is enabled; false otherwise.
    bool Start();
    void Clear();

    wxTextCtrl* GetText() const { return text_; }
    CCheckComboBox* GetTypes() const { return types_; }
    wxRadioButton* GetOwn() const { return own_; }
    wxRadioButton* GetPublic() const { return public_; }
    CDlgButton* GetStart() const { return start_button_; }

  private:
    bool PublicSearchEnabled() const;

    mainwnd::IDialogLauncher::SearchStart start_;
    wxTextCtrl* text_ = nullptr;
    CCheckComboBox* types_ = nullptr;
    wxRadioButton* own_ = nullptr;
    wxRadioButton* public_ = nullptr;
    CDlgButton* start_button_ = nullptr;
    CDlgButton* clear_button_ = nullptr;
};
