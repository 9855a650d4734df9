/*
 * Builds and runs the program's error, question and update-failure boxes. The ShowErrorBox
 * functions pass through ShowOnUiThread, which makes and runs the dialog on the UI thread
 * whichever thread asked. Each dialog's constructor stores its text and gives its template size,
 * and its BuildTemplate creates the controls. An error box sizes itself through FitText and
 * WrapToWidth, both when built and when SetText changes its message. The questions with an option
 * send their buttons to Answer, which stores the option values and then ends the modal run.
 */
#include "controls/dialog/message_boxes.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "controls/live_button.h"
#include "controls/model/dialog/question_options.h"
#include "controls/resource_images.h"
#include "controls/static_link.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "platform/ui_dispatch.h"

namespace {

constexpr int kTextId = 12052;
constexpr int kCheckId = 4189;
constexpr int kLinkId = 12096;
constexpr int kUpdateLinkKind = 6;

std::string ProductName() {
    return LoadTarvoString(kProductNameStringId);
}

// The icon, the separator and the message of every box.
void AddIconAndSeparator(wxWindow* dlg, const wxRect& icon, const wxRect& line) {
    // The 2x render on a doubled display, at the same logical size.
    new wxStaticBitmap(dlg, wxID_ANY, LoadResourceIcon(kMessageIconId, 32, nullptr, ArtScaleOf(dlg)),
                       icon.GetPosition(), wxSize(32, 32));
    // Neither control is kept or deleted here: a child window belongs to its parent, which
    // destroys it.
    new wxStaticLine(dlg, wxID_ANY, line.GetPosition(), line.GetSize());
}

CDlgButton* AddButton(wxWindow* dlg, int id, const wxString& label, const wxRect& r) {
    return new CDlgButton(dlg, id, label, r.GetPosition(), r.GetSize());
}

wxRect Down(wxRect r, int dy) {
    r.y += dy;
    return r;
}

int RunErrorBox(CErrorDlg& dlg) {
    dlg.DoModal();
    return 0;
}

// Runs `make` on the UI thread, since windows must be created there. From another thread the call
// only posts the work and returns 0 at once, without waiting for the box to be closed. The
// callable is therefore copied into the posted task and must own what it uses; a reference to the
// caller's text could dangle by the time it runs.
template <typename Make>
int ShowOnUiThread(Make make) {
    if (!wxThread::IsMain()) {
        const bool posted = platform::PostToUiThread([make] {
            auto dlg = make();
            RunErrorBox(*dlg);
        });
        if (!posted) LogPrintf("An error box could not be shown: the program is ending.\n");
        return 0;
    }
    auto dlg = make();
    return RunErrorBox(*dlg);
}

}  // namespace

wxWindow* GetErrorBoxOwner() {
    if (!wxTheApp) return nullptr;
    wxWindow* top = wxTheApp->GetTopWindow();
    // A top window that is hidden, being destroyed or itself one of these dialogs is passed over,
    // and the box then has no owner.
    if (!top || top->IsBeingDeleted() || !top->IsShown() || dynamic_cast<CTarvoDlg*>(top)) return nullptr;
    return top;
}

CErrorDlg::CErrorDlg(int string_id, wxWindow* owner)
    : CErrorDlg(std::string(LoadTarvoString(string_id)), owner) {}

CErrorDlg::CErrorDlg(const std::string& text, wxWindow* owner) : CErrorDlg(text, ProductName(), owner) {}

CErrorDlg::CErrorDlg(const std::string& text, const std::string& title, wxWindow* owner)
    : CTarvoDlg(6386, owner, title, kMessageBoxBitmapId), text_(text) {
    // The title names the window as well as its banner ("Server Message" for the service's
    // urgent messages; the product's name otherwise).
    SetTemplate(251, 75, wxString::FromUTF8(title));
}

// The text keeps its width and the box grows down to show all of it: an error is read whole,
// and a message that names a file must not lose the cause behind a long path.
void CErrorDlg::BuildTemplate() {
    const wxRect area = DluRect(49, 9, 188, 36);
    label_ =
        new wxStaticText(this, kTextId, wxString(), area.GetPosition(), area.GetSize(), wxST_NO_AUTORESIZE);
    // FitText reads this as the lower limit of the label's height, so it has to be set before the
    // call below.
    least_text_height_ = area.height;
    const int grow = FitText(text_);
    // The separator and the button lie below the text and move down by its growth; the icon beside
    // the text stays.
    AddIconAndSeparator(this, DluRect(7, 7, 21, 20), Down(DluRect(7, 49, 237, 1), grow));
    AddButton(this, IDOK, "&OK", Down(DluRect(100, 54, 50, 14), grow))->SetDefault();
    SetClientSize(GetClientSize() + wxSize(0, grow));
}

// Wraps the text to the label's present width, resizes the label and returns the change in height,
// leaving the rest of the box to the caller. With a least height of 36, a text needing 60 returns
// 24; a following text needing 40 returns -20, so the box can shrink again.
int CErrorDlg::FitText(const std::string& text) {
    const int width = label_->GetSize().x;
    const wxString wrapped = WrapToWidth(wxString::FromUTF8(text), width, [this](const wxString& line) {
        return label_->GetTextExtent(line).x;
    });
    // A file name may hold '&', which a label would take for a mnemonic.
    label_->SetLabel(wxControl::EscapeMnemonics(wrapped));
    label_->InvalidateBestSize();  // a label that does not resize itself keeps its old best size
    const int height = std::max(least_text_height_, label_->GetBestSize().y);
    const int grow = height - label_->GetSize().y;
    label_->SetSize(width, height);
    return grow;
}

// Changes the message of a box that may already be on screen. False means the box keeps its old
// text, either because the label no longer sits directly in it or because the new text would make
// it taller than the display's usable area.
bool CErrorDlg::SetText(const std::string& text) {
    if (!label_) {  // not built yet: the box is built with it
        text_ = text;
        return true;
    }
    if (label_->GetParent() != this) return false;  // a box taller than its display scrolls
    // Taken before FitText resizes the label, because the old bottom edge tells which controls lie
    // below the text.
    const int bottom = label_->GetRect().GetBottom();
    const int grow = FitText(text);
    const int index = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
    if (GetSize().y + grow > area.height) {
        // The label already holds the new text at this point, so the old one is fitted again. This
        // is why text_ is replaced only after the height check.
        FitText(text_);
        return false;
    }
    text_ = text;
    for (wxWindow* c : GetChildren())
        if (c->GetPosition().y > bottom) c->Move(c->GetPosition() + wxPoint(0, grow));
    SetClientSize(GetClientSize() + wxSize(0, grow));
    // Grown down past the display's foot, it moves up into view.
    const wxRect box = GetScreenRect();
    // GetBottom is inclusive, hence the + 1: with the area's bottom at 899 and a box 300 high, the
    // top goes to 600. The max keeps the top edge in view.
    if (box.GetBottom() > area.GetBottom()) Move(box.x, std::max(area.y, area.GetBottom() + 1 - box.height));
    Refresh();
    return true;
}

namespace {

// Packs `pieces` (each to be joined to the one before without a blank) into lines of at most
// `width`, starting on `line`; a piece wider than a line on its own is cut where it must be.
void PackPieces(const std::vector<wxString>& pieces, int width, const std::function<int(const wxString&)>& measure,
                wxString* line, wxString* out) {
    // On return *line holds the unfinished last line, without a newline, so the caller can go on
    // adding words to it.
    for (const wxString& piece : pieces) {
        if (measure(*line + piece) <= width) {
            *line += piece;
            continue;
        }
        if (!line->empty()) {
            *out += *line + "\n";
            line->clear();
        }
        if (measure(piece) <= width) {
            *line = piece;
            continue;
        }
        for (const wxUniChar c : piece) {
            // The test for an empty line lets at least one character through per line, so text
            // still comes out when the width is less than a single character.
            if (!line->empty() && measure(*line + c) > width) {
                *out += *line + "\n";
                line->clear();
            }
            *line += c;
        }
    }
}

}  // namespace

// Breaks text into lines no wider than `width` as `measure` reports it, keeping the newlines
// already there. With a width of 10 and one unit a character, "see /usr/share/doc" becomes "see",
// "/usr/" and "share/doc": the path doesn't fit after "see", and "/usr/share/" would be 11.
wxString WrapToWidth(const wxString& text, int width, const std::function<int(const wxString&)>& measure) {
    wxString out;
    // The '\0' turns off wxSplit's escape character, which is a backslash by default and would be
    // dropped before a separator.
    const wxArrayString paragraphs = wxSplit(text, '\n', '\0');
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        if (p) out += "\n";
        wxString line;
        bool first = true;
        for (const wxString& word : wxSplit(paragraphs[p], ' ', '\0')) {
            // `first` is used instead of testing for an empty line so that leading blanks survive:
            // an empty first word still gets its blank before the next one.
            const wxString joined = first ? word : line + " " + word;
            first = false;
            if (measure(joined) <= width) {
                line = joined;
                continue;
            }
            if (!line.empty()) {
                out += line + "\n";
                line.clear();
            }
            // A word longer than a line is most likely a path: it is broken after its separators.
            std::vector<wxString> pieces;
            // Ordinary words that merely don't fit on the current line come through here too;
            // PackPieces puts them whole on the next line when they fit there.
            wxString piece;
            for (const wxUniChar c : word) {
                piece += c;
                if (c == '/') {
                    pieces.push_back(piece);
                    piece.clear();
                }
            }
            if (!piece.empty()) pieces.push_back(piece);
            PackPieces(pieces, width, measure, &line, &out);
        }
        out += line;
    }
    return out;
}

// The string and the owner are looked up inside the callable, so both happen on the UI thread when
// the box is made.
int ShowErrorBox(int string_id) {
    return ShowOnUiThread([string_id] { return std::make_unique<CErrorDlg>(string_id, GetErrorBoxOwner()); });
}

int ShowErrorBoxText(const std::string& text) {
    return ShowOnUiThread([text] { return std::make_unique<CErrorDlg>(text, GetErrorBoxOwner()); });
}

int ShowErrorBoxTitled(const std::string& text, const std::string& title) {
    return ShowOnUiThread(
        [text, title] { return std::make_unique<CErrorDlg>(text, title, GetErrorBoxOwner()); });
}

CYesNoDlg::CYesNoDlg(int question_id, wxWindow* parent) : CYesNoDlg(std::string(LoadTarvoString(question_id)), parent) {}

CYesNoDlg::CYesNoDlg(const std::string& question, wxWindow* parent)
    : CTarvoDlg(5171, parent, kProductNameStringId, kMessageBoxBitmapId), question_(question) {
    SetTemplate(251, 91, "Confirm");
    // Escape is set to answer No, although Yes is the default button.
    SetEscapeResult(IDNO);
}

void CYesNoDlg::BuildTemplate() {
    AddIconAndSeparator(this, DluRect(7, 7, 21, 20), DluRect(7, 65, 237, 1));
    const wxRect t = DluRect(49, 9, 188, 36);
    auto* text = new wxStaticText(this, kTextId, wxString::FromUTF8(question_), t.GetPosition(), t.GetSize());
    text->Wrap(t.width);
    AddButton(this, IDYES, "&Yes", DluRect(71, 70, 50, 14))->SetDefault();
    AddButton(this, IDNO, "&No", DluRect(128, 70, 50, 14));
}

CYesNoWarnDlg::CYesNoWarnDlg(int question_id, const char* option_name, wxWindow* parent,
                             const char* answer_option)
    : CYesNoWarnDlg(5152, question_id, option_name, parent, answer_option) {
    SetTemplate(251, 91, "Confirm");
    SetEscapeResult(IDNO);
}

CYesNoWarnDlg::CYesNoWarnDlg(int template_id, int question_id, const char* option_name, wxWindow* parent,
                             const char* answer_option)
    : CTarvoDlg(template_id, parent, kProductNameStringId, kMessageBoxBitmapId),
      question_(LoadTarvoString(question_id)),
      option_(option_name ? option_name : ""),
      answer_option_(answer_option ? answer_option : ""),
      store_(&g_userOptions) {
    // Button events travel up to the dialog, so these handlers can be bound before BuildTemplate
    // creates the buttons. IDCANCEL is bound for the derived box that has a Cancel button; this
    // one creates none.
    for (int id : {IDYES, IDNO, IDCANCEL}) {
        Bind(
            wxEVT_BUTTON, [this, id](wxCommandEvent&) { Answer(id); }, id);
    }
}

void CYesNoWarnDlg::BuildTemplate() {
    AddIconAndSeparator(this, DluRect(7, 7, 21, 20), DluRect(7, 65, 237, 1));
    const wxRect t = DluRect(49, 9, 188, 36);
    auto* text = new wxStaticText(this, kTextId, wxString::FromUTF8(question_), t.GetPosition(), t.GetSize());
    text->Wrap(t.width);
    const wxRect c = DluRect(49, 50, 195, 10);
    check_ = new wxCheckBox(this, kCheckId, "Do not ask or warn me again", c.GetPosition(), c.GetSize());
    AddButton(this, IDYES, "&Yes", DluRect(71, 70, 50, 14))->SetDefault();
    AddButton(this, IDNO, "&No", DluRect(128, 70, 50, 14));
}

bool CYesNoWarnDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    // The box is hidden and disabled in the template; only a question with an option shows it.
    const bool with_box = !option_.empty();
    // check_ is used without a test, so BuildTemplate must have run by now.
    check_->SetValue(false);
    check_->Show(with_box);
    check_->Enable(with_box);
    return result;
}

// Common end of the Yes, No and Cancel buttons. The check box counts only while it is shown, so a
// question without an option is never taken as checked. The options are written before EndModal,
// so they are up to date when the caller gets the result; with a null store_ nothing is written.
void CYesNoWarnDlg::Answer(int result) {
    const bool checked = check_ && check_->IsShown() && check_->GetValue();
    if (store_) {
        for (const auto& w :
             controls::QuestionOptionWrites(result, checked, option_.c_str(), answer_option_.c_str())) {
            store_->SetInt(w.name, w.value);
        }
    }
    // EndModal is valid only during a modal run; otherwise the answer is just stored.
    if (IsModal()) EndModal(result);
}

CYesNoCancelDlg::CYesNoCancelDlg(int question_id, const char* option_name, wxWindow* parent,
                                 const char* answer_option)
    : CYesNoWarnDlg(5161, question_id, option_name, parent, answer_option) {
    SetTemplate(287, 107, "Confirm");
    // Escape gives Cancel here, which keeps backing out distinct from answering No.
    SetEscapeResult(IDCANCEL);
}

void CYesNoCancelDlg::BuildTemplate() {
    AddIconAndSeparator(this, DluRect(7, 7, 21, 20), DluRect(7, 81, 273, 1));
    const wxRect t = DluRect(48, 7, 232, 57);
    // A read-only text control wraps the question itself and can scroll one that is longer than
    // its area, so no Wrap call is needed.
    new wxTextCtrl(this, kTextId, wxString::FromUTF8(question_), t.GetPosition(), t.GetSize(),
                   wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
    const wxRect c = DluRect(49, 68, 231, 10);
    check_ = new wxCheckBox(this, kCheckId, "Do not ask or warn me again", c.GetPosition(), c.GetSize());
    AddButton(this, IDYES, "&Yes", DluRect(61, 86, 50, 14))->SetDefault();
    AddButton(this, IDNO, "&No", DluRect(118, 86, 50, 14));
    AddButton(this, IDCANCEL, "Cancel", DluRect(175, 86, 50, 14));
}

CUpdateErrDlg::CUpdateErrDlg(wxWindow* parent)
    : CTarvoDlg(5121, parent, kProductNameStringId, kMessageBoxBitmapId) {
    SetTemplate(251, 75, "Update");
    SetEscapeResult(IDCANCEL);
}

void CUpdateErrDlg::BuildTemplate() {
    AddIconAndSeparator(this, DluRect(7, 7, 21, 20), DluRect(7, 49, 237, 1));
    const wxRect t = DluRect(38, 7, 206, 20);
    auto* text =
        new wxStaticText(this, wxID_ANY,
                         "An error occurred retrieving this Tarvo update.  Please go to our website to "
                         "download this update.",
                         t.GetPosition(), t.GetSize());
    text->Wrap(t.width);
    const wxRect l = DluRect(38, 36, 206, 8);
    link_ = new CStaticLink(this, kLinkId, "Tarvo Website", l.GetPosition(), l.GetSize());
    AddButton(this, IDOK, "OK", DluRect(194, 54, 50, 14))->SetDefault();
}

bool CUpdateErrDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    // The address is looked up each time the box is initialised. link_ comes from BuildTemplate,
    // which has to run before this line.
    link_->SetLink(GetWebLinkURL(kUpdateLinkKind));
    return result;
}
