/*
 * Appends text, links and pictures to the end of a wxRichTextCtrl without leaving undo steps, and
 * reads back the number stored with a picture. The append functions share two scope guards, one
 * for keyboard focus and one for undo. Each leaves the caret at the end.
 */
#include "controls/rich_edit.h"

#include <wx/richtext/richtextctrl.h>
#include <wx/weakref.h>

namespace {

// Shared key: RichEditAppendPicture writes it and RichEditPictureValue reads it.
constexpr char kUserValue[] = "user-value";

// Gives the focus back to the window that had it, if it is still there.
class FocusKeeper {
  public:
    FocusKeeper() : focused_(wxWindow::FindFocus()) {}
    ~FocusKeeper() {
        if (focused_ && wxWindow::FindFocus() != focused_.get()) focused_->SetFocus();
    }

  private:
    // A weak reference turns null if the window is destroyed meanwhile, so the destructor does not
    // touch a dead window.
    wxWeakRef<wxWindow> focused_;
};

// Ties the begin and end calls to a scope, so undo recording resumes on every exit.
class UndoSuppressor {
  public:
    explicit UndoSuppressor(wxRichTextCtrl* edit) : edit_(edit) { edit_->BeginSuppressUndo(); }
    ~UndoSuppressor() { edit_->EndSuppressUndo(); }

  private:
    wxRichTextCtrl* edit_;
};

}  // namespace

void RichEditAppendText(wxRichTextCtrl* edit, const std::string& text) {
    FocusKeeper keep;
    edit->SetFocus();
    UndoSuppressor no_undo(edit);
    edit->SetInsertionPointEnd();
    edit->WriteText(wxString::FromUTF8(text));
    edit->SetInsertionPointEnd();
}

long RichEditAppendLink(wxRichTextCtrl* edit, const std::string& text) {
    FocusKeeper keep;
    UndoSuppressor no_undo(edit);
    edit->SetInsertionPointEnd();
    // Taken before writing, so it marks where the link begins.
    const long start = edit->GetLastPosition();
    const wxString link = wxString::FromUTF8(text);
    edit->BeginURL(link);
    edit->WriteText(link);
    // Closes the link style; otherwise text written later would join the link.
    edit->EndURL();
    edit->SetInsertionPointEnd();
    return start;
}

long RichEditAppendPicture(wxRichTextCtrl* edit, const wxImage& picture, std::int64_t user_value) {
    FocusKeeper keep;
    edit->SetFocus();
    UndoSuppressor no_undo(edit);
    edit->SetInsertionPointEnd();
    const long at = edit->GetLastPosition();
    edit->WriteImage(picture);
    // The picture sits at the position noted before writing. If no object is found there, it stays
    // without a value.
    if (wxRichTextObject* object = edit->GetFocusObject()->GetLeafObjectAtPosition(at)) {
        object->GetProperties().SetProperty(kUserValue, wxString::Format("%lld", static_cast<long long>(user_value)));
    }
    edit->SetInsertionPointEnd();
    return at;
}

bool RichEditPictureValue(wxRichTextCtrl* edit, long position, std::int64_t* user_value) {
    wxRichTextObject* object = edit->GetFocusObject()->GetLeafObjectAtPosition(position);
    auto* image = wxDynamicCast(object, wxRichTextImage);
    if (!image || !image->GetProperties().HasProperty(kUserValue)) return false;
    long long value = 0;
    // On any failure the caller's value is left untouched.
    if (!image->GetProperties().GetPropertyString(kUserValue).ToLongLong(&value)) return false;
    *user_value = value;
    return true;
}
