// The options dialog: a tree of categories and pages (a wxTreebook) over the user's settings.
// A category's own page shows its description; its pages hang below it. Each page binds its
// controls to settings through a table (dialogs/model/options/option_bindings.h): loaded when
// the dialog opens, checked when the user leaves the page or presses OK, stored only when
// every page passed at OK. Leaving a page whose check fails is refused (the tree keeps it).
//
// Keyboard: Tab reaches the tree, the arrows there switch pages, Enter is OK, Escape Cancel.
//
// ShowOptionsDialog runs it and, after OK, does the rest (dialogs/model/options/option_pages.h
// ApplyOptionsAfterOk): the broadcasts, the birthday mark, the autostart entry and the update
// sent to the service through CProfileUpdateDlg.
//
// Threading: UI thread only. Ownership: modal, on the caller's stack; the pages belong to the
// tree book; the settings store (the user's unless a test gives another) outlives the dialog.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <wx/panel.h>

#include "controls/dialog/tarvo_dlg.h"
#include "dialogs/model/options/option_bindings.h"
#include "dialogs/model/options/option_pages.h"

class CLiveOption;
class COptionsDlg;
class wxTreebook;
class wxBookCtrlEvent;
class wxRadioButton;

inline constexpr int IDD_OPTIONS = 15001;
inline constexpr int IDC_OPTIONS_TREE = 1000;

// One page (or a category's description page when its table is empty).
class COptionPage : public wxPanel {
  public:
    COptionPage(wxWindow* parent, COptionsDlg* owner, const dialogs::OptionsPageInfo& info, CLiveOption& store);

    unsigned Flag() const { return flag_; }
    const std::string& Caption() const { return caption_; }
    COptionsDlg* Owner() const { return owner_; }
    CLiveOption& Store() const { return table_.Store(); }
    const dialogs::OptionBindingTable& Table() const { return table_; }

    // Creates the controls and loads the table; once, before the dialog shows.
    void Create();
    // The table's checks in row order; the first failure shows its message (with `show`),
    // takes the focus and answers false.
    bool CheckBindings(bool show);
    // The page's own check: mode -1 at OK, 0 when the page is left, 1 when it is entered.
    virtual bool Validate(int mode) { return true; }
    void SaveBindings();
    // Whether the control of the first row bound to `control` differs from its setting.
    bool IsBindingChanged(int control, bool exact);
    dialogs::ControlValue ReadControl(const dialogs::OptionBinding& row) const;
    void WriteControl(const dialogs::OptionBinding& row, const dialogs::ControlValue& value);

  protected:
    virtual void BuildControls() = 0;
    virtual void Prepare() {}  // after BuildControls, before the table loads
    virtual void AfterLoad() {}

    // Layout in dialog units within the page.
    void Place(wxWindow* window, int x, int y, int w, int h);
    wxWindow* Label(const wxString& text, int x, int y, int w, int h = 8);
    // A combo box listing `string_id`'s value|label pairs, sorted by label.
    void AddCombo(int id, int string_id, int x, int y, int w);
    // A radio group: the first radio carries the group's id.
    void AddRadioGroup(const std::vector<wxRadioButton*>& radios);
    dialogs::ControlShape ShapeOf(const dialogs::OptionBinding& row) const;
    // Finds a control among the page's own (ids repeat across pages).
    wxWindow* Control(int id) const;

  private:
    COptionsDlg* owner_;
    unsigned flag_;
    std::string caption_;
    dialogs::OptionBindingTable table_;
    std::map<int, std::vector<std::uint32_t>> combo_items_;
    std::map<int, std::vector<wxRadioButton*>> radio_groups_;
    bool created_ = false;
};

class COptionsDlg : public CTarvoDlg {
  public:
    COptionsDlg(wxWindow* parent, unsigned mask, unsigned first_page, CLiveOption& store);

    // What the pages found changed, read after OK.
    dialogs::OptionsChanges& Changes() { return changes_; }
    wxTreebook* GetBook() const { return book_; }
    // The page of a flag, or null when the mask left it out.
    COptionPage* FindPage(unsigned flag) const;
    // The page shown, or null when nothing is selected.
    wxWindow* GetShownPage() const;
    void SelectPage(COptionPage* page);

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnOK();
    void OnChanging(wxBookCtrlEvent& event);
    void OnChanged(wxBookCtrlEvent& event);
    int IndexOf(wxWindow* page) const;

    unsigned mask_;
    unsigned first_page_;
    CLiveOption& store_;
    wxTreebook* book_ = nullptr;
    std::vector<COptionPage*> pages_;  // in the order added
    dialogs::OptionsChanges changes_;
    bool nothing_selected_ = false;
};

// The pages of the program, made for a flag (options_pages.cpp).
COptionPage* MakeOptionPage(wxWindow* parent, COptionsDlg* owner, unsigned flag, CLiveOption& store);

// Runs the dialog and the steps after its OK; 2 when it was cancelled, else 1.
int ShowOptionsDialog(wxWindow* parent, unsigned first_page, unsigned mask);
