#include "controls/markup/rich_edit.h"

#include <wx/image.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/weakref.h>

#include <map>

namespace {

constexpr char kUserValue[] = "user-value";

// The picture object that starts at `position`, or null.
wxRichTextImage* PictureAt(wxRichTextCtrl* edit, long position) {
    wxRichTextParagraph* paragraph = edit->GetFocusObject()->GetParagraphAtPosition(position);
    if (!paragraph) return nullptr;
    for (wxRichTextObjectList::compatibility_iterator node = paragraph->GetChildren().GetFirst(); node;
         node = node->GetNext()) {
        // Asked of the object first: wxDynamicCast casts before it checks, which the
        // sanitizer reports on every text object.
        wxRichTextObject* object = node->GetData();
        if (!object->IsKindOf(wxCLASSINFO(wxRichTextImage))) continue;
        auto* image = static_cast<wxRichTextImage*>(object);
        if (image->GetRange().GetStart() == position) return image;
    }
    return nullptr;
}

// Gives the focus back to the window that had it, if it is still there.
class FocusKeeper {
  public:
    FocusKeeper() : focused_(wxWindow::FindFocus()) {}
    ~FocusKeeper() {
        if (focused_ && wxWindow::FindFocus() != focused_.get()) focused_->SetFocus();
    }

  private:
    wxWeakRef<wxWindow> focused_;
};

class UndoSuppressor {
  public:
    explicit UndoSuppressor(wxRichTextCtrl* edit) : edit_(edit) { edit_->BeginSuppressUndo(); }
    ~UndoSuppressor() { edit_->EndSuppressUndo(); }

  private:
    wxRichTextCtrl* edit_;
};

// Moves the caret to the end with the control's basic style for what is written next: the
// control would otherwise continue the style of the character before the caret (a link's
// colour, underline and address would run on into the text after it).
void StartAtEnd(wxRichTextCtrl* edit) {
    edit->SetInsertionPointEnd();
    edit->SetDefaultStyle(edit->GetBasicStyle());
}

}  // namespace

void RichEditAppendText(wxRichTextCtrl* edit, const std::string& text) {
    FocusKeeper keep;
    edit->SetFocus();
    UndoSuppressor no_undo(edit);
    StartAtEnd(edit);
    edit->WriteText(wxString::FromUTF8(text));
    edit->SetInsertionPointEnd();
}

long RichEditAppendLink(wxRichTextCtrl* edit, const std::string& text) {
    FocusKeeper keep;
    UndoSuppressor no_undo(edit);
    StartAtEnd(edit);
    const long start = edit->GetLastPosition();
    const wxString link = wxString::FromUTF8(text);
    // The URL attribute alone draws plain text: a link must look like one.
    edit->BeginTextColour(wxColour(0, 0, 0xFF));
    edit->BeginUnderline();
    edit->BeginURL(link);
    edit->WriteText(link);
    edit->EndURL();
    edit->EndUnderline();
    edit->EndTextColour();
    edit->SetInsertionPointEnd();
    return start;
}

long RichEditAppendPicture(wxRichTextCtrl* edit, const wxImage& picture, std::int64_t user_value) {
    FocusKeeper keep;
    edit->SetFocus();
    UndoSuppressor no_undo(edit);
    StartAtEnd(edit);
    const long at = edit->GetLastPosition();
    // The control keeps its pictures as PNG blocks.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    edit->WriteImage(picture);
    if (wxRichTextImage* image = PictureAt(edit, at)) {
        image->GetProperties().SetProperty(kUserValue, wxString::Format("%lld", static_cast<long long>(user_value)));
    }
    edit->SetInsertionPointEnd();
    return at;
}

bool RichEditPictureValue(wxRichTextCtrl* edit, long position, std::int64_t* user_value) {
    wxRichTextImage* image = PictureAt(edit, position);
    if (!image || !image->GetProperties().HasProperty(kUserValue)) return false;
    long long value = 0;
    if (!image->GetProperties().GetPropertyString(kUserValue).ToLongLong(&value)) return false;
    *user_value = value;
    return true;
}

void RichEditAppendRuns(wxRichTextCtrl* edit, const std::vector<RichEditRun>& runs, std::vector<long>* starts) {
    if (starts) starts->clear();
    if (runs.empty()) return;
    FocusKeeper keep;
    UndoSuppressor no_undo(edit);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    // Every run carries its own style, so the caret need not be moved first (finding a
    // position walks the whole text).
    const long insert_at = edit->GetLastPosition();
    long at = insert_at;

    // The runs as paragraphs (a line break starts the next one), the first joining the
    // paragraph at the end of the control and the last one open, as typed text would be.
    wxRichTextParagraphLayoutBox fragment;
    fragment.SetPartialParagraph(true);
    wxRichTextAttr basic = edit->GetBasicStyle();
    auto new_paragraph = [&]() {
        auto* paragraph = new wxRichTextParagraph(&fragment);
        fragment.AppendChild(paragraph);
        return paragraph;
    };
    wxRichTextParagraph* paragraph = new_paragraph();
    // The control keeps each picture as a PNG block: each picture is encoded once a call, however
    // often it appears (a message's emoticons are a few pictures many times over).
    std::map<const wxImage*, wxRichTextImageBlock> blocks;
    auto close_empty = [](wxRichTextParagraph* p) {
        if (p->GetChildCount() == 0) p->AppendChild(new wxRichTextPlainText(wxString(), p));
    };
    for (const RichEditRun& run : runs) {
        if (starts) starts->push_back(at);
        wxRichTextAttr style = basic;
        if (run.bold) style.SetFontWeight(wxFONTWEIGHT_BOLD);
        if (run.italic) style.SetFontStyle(wxFONTSTYLE_ITALIC);
        if (run.kind == RichEditRun::kPicture) {
            if (!run.picture || !run.picture->IsOk()) continue;
            auto block = blocks.find(run.picture);
            if (block == blocks.end()) {
                block = blocks.emplace(run.picture, wxRichTextImageBlock()).first;
                block->second.MakeImageBlockDefaultQuality(*run.picture, wxBITMAP_TYPE_PNG);
            }
            auto* image = new wxRichTextImage(block->second, paragraph, &style);
            const long long value = run.value_is_position ? at : run.user_value;
            image->GetProperties().SetProperty(kUserValue, wxString::Format("%lld", value));
            paragraph->AppendChild(image);
            ++at;
            continue;
        }
        const wxString text = wxString::FromUTF8(run.text);
        if (run.kind == RichEditRun::kLink) {
            style.SetTextColour(wxColour(0, 0, 0xFF));
            style.SetFontUnderlined(true);
            style.SetURL(text);
        }
        std::size_t from = 0;
        for (;;) {
            const std::size_t nl = text.find('\n', from);
            const wxString piece = text.substr(from, nl == wxString::npos ? wxString::npos : nl - from);
            if (!piece.empty()) {
                paragraph->AppendChild(new wxRichTextPlainText(piece, paragraph, &style));
                at += static_cast<long>(piece.length());
            }
            if (nl == wxString::npos) break;
            close_empty(paragraph);
            paragraph = new_paragraph();
            ++at;  // the line break
            from = nl + 1;
        }
    }
    close_empty(paragraph);
    fragment.UpdateRanges();
    edit->GetFocusObject()->InsertParagraphsWithUndo(&edit->GetBuffer(), insert_at, fragment, edit, 0);
}
