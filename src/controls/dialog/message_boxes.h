// The program's own message boxes: the error box (CErrorDlg and the three ShowErrorBox
// functions), the question dialogs (yes/no; yes/no with "Do not ask or warn me again"; yes/no/
// cancel with the same box) and the update error dialog. All have the banner "Tarvo" with
// picture 14178 and skinned dialog buttons; they return 1 OK, 2 Cancel, 6 Yes, 7 No. Escape is
// No, or Cancel where there is one.
//
// The error functions run the box modally over the main window, ownerless before there is
// one, and return 0. Called off the user-interface thread they hand the box over to it and
// return at once.
//
// The question dialogs write the check box into the per-user settings as
// controls/model/question_options.h says: a checked box stops the question only after a Yes,
// and the copy question, given both names, remembers the answer in its own option.
//
// Threading: dialogs on the UI thread only; ShowErrorBox* from any thread. Ownership: dialogs
// live on the caller's stack.
#pragma once

#include <functional>
#include <string>

#include <wx/string.h>

#include "controls/dialog/tarvo_dlg.h"
#include "controls/model/dialog/open_dialogs.h"

class CLiveOption;
class wxCheckBox;
class wxStaticText;
class CStaticLink;

inline constexpr int kMessageBoxBitmapId = 14178;
inline constexpr int kMessageIconId = 6112;

class CErrorDlg : public CTarvoDlg {
  public:
    CErrorDlg(int string_id, wxWindow* owner);
    CErrorDlg(const std::string& text, wxWindow* owner);
    // The title is the banner caption; an empty title shows no banner.
    CErrorDlg(const std::string& text, const std::string& title, wxWindow* owner);
    const std::string& GetText() const { return text_; }
    // Says `text` instead, in the box as it stands: the text keeps its width and the box grows
    // or shrinks below it. False, with the box unchanged, when the box would no longer fit on
    // its display or already scrolls its text.
    bool SetText(const std::string& text);

  protected:
    void BuildTemplate() override;

  private:
    // Wraps `text` into the label and sizes the label to it (never below the template's
    // height); the label's height grown.
    int FitText(const std::string& text);

    std::string text_;
    wxStaticText* label_ = nullptr;
    int least_text_height_ = 0;
    // Open while the box lives, so that other errors are not stacked on top of it.
    controls::OpenDialogMark mark_{controls::DialogKind::kError};
};

// `text` broken into lines no wider than `width` as `measure` finds them: at blanks, and a word
// too long for a line (a path) after its '/' separators, or anywhere when even a piece
// between separators is too long. The text's own line breaks stay; nothing else changes.
wxString WrapToWidth(const wxString& text, int width, const std::function<int(const wxString&)>& measure);

int ShowErrorBox(int string_id);
int ShowErrorBoxText(const std::string& text);
int ShowErrorBoxTitled(const std::string& text, const std::string& title);
// The owner the error boxes take: the application's main window, or null.
wxWindow* GetErrorBoxOwner();

class CYesNoDlg : public CTarvoDlg {
  public:
    CYesNoDlg(int question_id, wxWindow* parent);
    CYesNoDlg(const std::string& question, wxWindow* parent);

  protected:
    void BuildTemplate() override;
    std::string question_;
};

// `option_name` null: no check box and nothing stored. `answer_option` (the copy question's
// "DoImageCopy", with "ConfirmImageCopy" as `option_name`) remembers the answer too.
class CYesNoWarnDlg : public CTarvoDlg {
  public:
    CYesNoWarnDlg(int question_id, const char* option_name, wxWindow* parent,
                  const char* answer_option = nullptr);
    // The store written to; the per-user settings unless a test gives another.
    void SetOptionStore(CLiveOption* store) { store_ = store; }
    wxCheckBox* GetCheckBox() const { return check_; }

  protected:
    CYesNoWarnDlg(int template_id, int question_id, const char* option_name, wxWindow* parent,
                  const char* answer_option);
    void BuildTemplate() override;
    bool OnInitDialog() override;
    void Answer(int result);

    std::string question_;
    std::string option_;
    std::string answer_option_;
    CLiveOption* store_;
    wxCheckBox* check_ = nullptr;
};

class CYesNoCancelDlg : public CYesNoWarnDlg {
  public:
    CYesNoCancelDlg(int question_id, const char* option_name, wxWindow* parent,
                    const char* answer_option = nullptr);

  protected:
    void BuildTemplate() override;
};

class CUpdateErrDlg : public CTarvoDlg {
  public:
    explicit CUpdateErrDlg(wxWindow* parent);
    CStaticLink* GetLink() const { return link_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    CStaticLink* link_ = nullptr;
};
