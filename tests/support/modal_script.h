// Answers the modal dialogs a GUI test provokes, from a script, and records each one: for
// chains such as chooser -> form -> error box, without a person and without timers.
//
// Each modal dialog that opens while a ModalScript lives takes the next step of the script:
//  - Answer(id): the dialog is not shown at all; ShowModal returns `id` at once.
//  - Act(fn): the dialog is shown; once it runs its modal loop `fn(dialog)` is called (fill
//    its fields, press its buttons; it must end the dialog, e.g. with EndModal or a button
//    event) .
// A dialog beyond the script is answered with wxID_CANCEL and counted as unexpected.
//
// Threading: the test's (UI) thread. Only one ModalScript at a time.
#pragma once

#include <wx/modalhook.h>

#include <functional>
#include <string>
#include <vector>

class wxDialog;

namespace gui_test {

class ModalScript : public wxModalDialogHook {
  public:
    struct Seen {
        std::string title;
        std::string class_name;  // the dialog's run-time class
        std::string text;        // its static texts, one per line
    };

    ModalScript();
    ~ModalScript() override;

    ModalScript& Answer(int id);
    ModalScript& Act(std::function<void(wxDialog*)> act);

    const std::vector<Seen>& seen() const { return seen_; }
    int unexpected() const { return unexpected_; }
    // Steps not reached yet.
    std::size_t remaining() const { return steps_.size() - next_; }

  protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

  private:
    struct Step {
        int answer = 0;
        std::function<void(wxDialog*)> act;
    };
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::vector<Seen> seen_;
    int unexpected_ = 0;
};

}  // namespace gui_test
