/*
 * Checks that a list of scripted steps can drive real modal dialogs, nested ones included. The
 * script is filled before the form's ShowModal is called: its first step clicks the form's OK,
 * whose handler opens a message box, and its second answers that box. The titles, text and
 * counters it recorded are then compared with what was shown.
 */
#include "support/modal_script.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

namespace modal_script_test {

// A dialog whose OK asks a nested question before it closes, as a form that reports an error.
class FormDialog : public wxDialog {
  public:
    FormDialog() : wxDialog(nullptr, wxID_ANY, "Form") {
        new wxStaticText(this, wxID_ANY, "Fill in the form", wxPoint(10, 10));
        auto* ok = new wxButton(this, wxID_OK, "OK", wxPoint(10, 40));
        ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            nested_answer = wxMessageDialog(this, "Really?", "Question", wxYES_NO).ShowModal();
            EndModal(wxID_OK);
        });
    }
    int nested_answer = 0;
};

TEST(ModalScript, AnswersAChainOfDialogsAndRecordsThem) {
    gui_test::ModalScript script;
    script
        .Act([](wxDialog* d) {
            // ProcessEvent runs the OK handler at once, so the question opens and takes the second
            // step before this first step has returned.
            wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
            click.SetEventObject(d->FindWindow(wxID_OK));
            d->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(click);
        })
        .Answer(wxID_YES);
    FormDialog form;
    EXPECT_EQ(wxID_OK, form.ShowModal());
    EXPECT_EQ(wxID_YES, form.nested_answer);
    ASSERT_EQ(2u, script.seen().size());
    EXPECT_EQ("Form", script.seen()[0].title);
    EXPECT_EQ("Fill in the form", script.seen()[0].text);
    EXPECT_EQ("Question", script.seen()[1].title);
    EXPECT_EQ(0u, script.remaining());

    // Beyond the script: cancelled, and counted.
    EXPECT_EQ(wxID_CANCEL, wxMessageDialog(nullptr, "Extra", "Extra").ShowModal());
    EXPECT_EQ(1, script.unexpected());
}

}  // namespace modal_script_test
