#include "controls/markup/rich_edit.h"

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/weakref.h>

#include <algorithm>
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

namespace {

// Whether appends go straight into the buffer when they may (tests compare with the other way).
bool g_direct_append = true;

// Adds the runs' objects to `paragraph` (the paragraph at the end of the text, continued) and
// to paragraphs made by `next_paragraph` (a line break starts one), numbering them from `at`;
// every paragraph left without an object gets an empty text, as typed text would leave it.
template <class NextParagraph>
void BuildRuns(const std::vector<RichEditRun>& runs, const wxRichTextAttr& basic, wxRichTextParagraph* paragraph,
               long at, const NextParagraph& next_paragraph, std::vector<long>* starts) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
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
            paragraph = next_paragraph();
            ++at;  // the line break
            from = nl + 1;
        }
    }
    close_empty(paragraph);
}

// The control's own insertion: the runs as a fragment of paragraphs inserted as one change.
void AppendThroughInsertion(wxRichTextCtrl* edit, const std::vector<RichEditRun>& runs, std::vector<long>* starts) {
    FocusKeeper keep;
    UndoSuppressor no_undo(edit);
    const long insert_at = edit->GetLastPosition();
    // The first paragraph joins the paragraph at the end of the control, the last one stays
    // open, as typed text would.
    wxRichTextParagraphLayoutBox fragment;
    fragment.SetPartialParagraph(true);
    auto new_paragraph = [&fragment]() {
        auto* paragraph = new wxRichTextParagraph(&fragment);
        fragment.AppendChild(paragraph);
        return paragraph;
    };
    BuildRuns(runs, edit->GetBasicStyle(), new_paragraph(), insert_at, new_paragraph, starts);
    fragment.UpdateRanges();
    edit->GetFocusObject()->InsertParagraphsWithUndo(&edit->GetBuffer(), insert_at, fragment, edit, 0);
}

// Lays out the paragraphs from `from` to the end as the buffer's own layout does when they are
// what changed, and gives the buffer the sizes it would: the paragraphs before keep their
// places and sizes and are not visited (the buffer's layout walks every one, and moves each to
// where it already is).
void LayoutFrom(wxRichTextCtrl* edit, wxRichTextObjectList::compatibility_iterator from,
                wxRichTextDrawingContext& context) {
    wxRichTextBuffer& buffer = edit->GetBuffer();
    wxRect rect(edit->GetUnscaledSize(edit->GetClientSize()));
    if (rect.width == 0) rect.width = 10;
    if (rect.height == 0) rect.height = 10;
    wxClientDC dc(edit);
    edit->PrepareDC(dc);
    dc.SetFont(edit->GetFont());
    dc.SetUserScale(edit->GetScale(), edit->GetScale());
    context.SetLayingOut(true);

    wxRichTextAttr attr(buffer.GetAttributes());
    buffer.AdjustAttributes(attr, context);
    wxRect available = buffer.GetAvailableContentArea(dc, context, rect);
    // The top level has the control's width.
    attr.GetTextBoxAttr().GetWidth().SetValue(rect.GetWidth(), wxTEXT_ATTR_UNITS_PIXELS);
    const int style = wxRICHTEXT_VARIABLE_HEIGHT;
    int left = 0, right = 0, top = 0, bottom = 0;
    wxRichTextObject::GetTotalMargin(dc, &buffer, attr, left, right, top, bottom);

    // The widths of the paragraphs that stay as they are (a plain walk: their sizes are kept).
    int max_width = 0, max_min_width = 0, max_max_width = 0;
    for (wxRichTextObjectList::compatibility_iterator node = buffer.GetChildren().GetFirst(); node != from;
         node = node->GetNext()) {
        const wxRichTextObject* paragraph = node->GetData();
        max_width = std::max(max_width, paragraph->GetCachedSize().x);
        max_min_width = std::max(max_min_width, paragraph->GetMinSize().x);
        max_max_width = std::max(max_max_width, paragraph->GetMaxSize().x);
    }
    if (wxRichTextObjectList::compatibility_iterator before = from->GetPrevious()) {
        const wxRichTextObject* previous = before->GetData();
        available.y = previous->GetPosition().y + previous->GetCachedSize().y;
    }
    for (wxRichTextObjectList::compatibility_iterator node = from; node; node = node->GetNext()) {
        auto* paragraph = static_cast<wxRichTextParagraph*>(node->GetData());
        if (!paragraph->IsShown()) continue;
        paragraph->LayoutToBestSize(dc, context, &buffer, attr, paragraph->GetAttributes(), available, rect, style);
        available.y += paragraph->GetCachedSize().y;
        max_width = std::max(max_width, paragraph->GetCachedSize().x);
        max_min_width = std::max(max_min_width, paragraph->GetMinSize().x);
        max_max_width = std::max(max_max_width, paragraph->GetMaxSize().x);
    }
    const wxRichTextObject* final_paragraph = buffer.GetChildren().GetLast()->GetData();
    const int max_height =
        final_paragraph->GetPosition().y - (buffer.GetPosition().y + top) + final_paragraph->GetCachedSize().y;
    const wxRect parent = wxRichTextObject::AdjustAvailableSpace(dc, &buffer, wxRichTextAttr(), attr, rect, rect);
    const int width = parent.GetWidth() - left - right;
    max_width = std::max(max_width, width);
    max_max_width = std::max(max_max_width, width);
    // Each size with the buffer's margins around it.
    auto with_margins = [&](int content_width) {
        return wxSize(content_width + left + right, max_height + top + bottom);
    };
    buffer.SetCachedSize(with_margins(max_width));
    buffer.SetMaxSize(with_margins(max_max_width));
    buffer.SetMinSize(with_margins(max_min_width));
    dc.SetUserScale(1.0, 1.0);
}

// The same change made straight in the buffer. The control's insertion renumbers, invalidates
// and defragments the whole text and looks the end paragraph up from the start, several times
// per change: a long conversation paid for every line it held at each message. Here only the
// paragraphs at the end are touched, in the same way (the same objects and attributes, the
// same merging, numbering and layout), and the rest of the text is left as it is. False, with
// nothing done, where the control's own insertion must do it.
bool AppendInPlace(wxRichTextCtrl* edit, const std::vector<RichEditRun>& runs, std::vector<long>* starts) {
    wxRichTextBuffer& buffer = edit->GetBuffer();
    // Laid out and not waiting for a layout: the paragraphs before the end keep their places.
    if (edit->IsFrozen() || edit->GetFocusObject() != &buffer || wxRichTextBuffer::GetFloatingLayoutMode() ||
        buffer.GetChildren().IsEmpty() || buffer.IsDirty() || buffer.GetCachedSize().x < 0)
        return false;
    wxRichTextObjectList::compatibility_iterator last_node = buffer.GetChildren().GetLast();
    wxRichTextObject* last_object = last_node->GetData();
    if (!last_object->IsKindOf(wxCLASSINFO(wxRichTextParagraph))) return false;
    auto* last = static_cast<wxRichTextParagraph*>(last_object);
    const long insert_at = edit->GetLastPosition();
    if (insert_at != last->GetRange().GetEnd() || last->GetLines().empty()) return false;

    // As the insertion splits the end paragraph at the insertion point: what starts there (an
    // empty text the paragraph was left with, carrying the style typing would continue in)
    // moves behind the new text, to the end of the last paragraph.
    std::vector<wxRichTextObject*> after_point;
    wxRichTextObjectList& children = last->GetChildren();
    wxRichTextObjectList::compatibility_iterator split = children.GetFirst();
    while (split && split->GetData()->GetRange().GetStart() != insert_at) split = split->GetNext();
    while (split) {
        wxRichTextObjectList::compatibility_iterator next = split->GetNext();
        after_point.push_back(split->GetData());
        children.Erase(split);
        split = next;
    }
    // A paragraph break moves the end paragraph's own attributes to the new last paragraph and
    // gives the continued one the attributes of a new paragraph, as the insertion does.
    const wxRichTextAttr end_attributes = last->GetAttributes();
    const wxRichTextProperties end_properties = last->GetProperties();
    std::vector<wxRichTextParagraph*> added;
    auto new_paragraph = [&buffer, &added]() {
        auto* paragraph = new wxRichTextParagraph(&buffer);
        buffer.AppendChild(paragraph);
        added.push_back(paragraph);
        return paragraph;
    };
    BuildRuns(runs, edit->GetBasicStyle(), last, insert_at, new_paragraph, starts);
    wxRichTextParagraph* final_paragraph = added.empty() ? last : added.back();
    for (wxRichTextObject* object : after_point) final_paragraph->AppendChild(object);
    if (!added.empty()) {
        last->SetAttributes(wxRichTextAttr());
        last->SetProperties(wxRichTextProperties());
        final_paragraph->SetAttributes(end_attributes);
        final_paragraph->SetProperties(end_properties);
    }

    // Merged and numbered: the changed paragraphs only (the others are as they were).
    wxRichTextDrawingContext context(&buffer);
    long end = last->GetRange().GetStart();
    last->Defragment(context);
    last->CalculateRange(last->GetRange().GetStart(), end);
    for (wxRichTextParagraph* paragraph : added) {
        paragraph->Defragment(context);
        paragraph->CalculateRange(end + 1, end);
    }
    buffer.SetOwnRange(wxRichTextRange(0, end));
    buffer.Modify(true);

    // Invalidated from the character before the insertion (which may end the paragraph before)
    // to the end, and laid out from the first paragraph that touches.
    const wxRichTextRange changed(std::max(0L, insert_at - 1), end);
    wxRichTextObjectList::compatibility_iterator from = last_node;
    if (last_node->GetPrevious() && !last_node->GetPrevious()->GetData()->GetRange().IsOutside(changed))
        from = last_node->GetPrevious();
    for (wxRichTextObjectList::compatibility_iterator node = from; node; node = node->GetNext())
        node->GetData()->Invalidate(changed);
    LayoutFrom(edit, from, context);
    edit->SetupScrollbars();

    // Repainted from the first changed paragraph down; the caret after the new text.
    const wxSize client = edit->GetUnscaledSize(edit->GetClientSize());
    const wxPoint first_visible = edit->GetUnscaledPoint(edit->GetFirstVisiblePoint());
    const int top = std::max(first_visible.y, last->GetPosition().y - 4);
    const int bottom = first_visible.y + client.y;
    if (bottom > top) {
        edit->RefreshRect(wxRect(edit->GetPhysicalPoint(edit->GetScaledPoint(wxPoint(first_visible.x, top))),
                                 edit->GetScaledSize(wxSize(client.x, bottom - top))));
    }
    edit->SetCaretPosition(end - 1);
    // Finding the caret's place walks the text from its start; the control places it again
    // when it gets the focus, so it is placed now only when it shows.
    if (edit->HasFocus()) edit->PositionCaret();
    return true;
}

}  // namespace

void RichEditAppendRuns(wxRichTextCtrl* edit, const std::vector<RichEditRun>& runs, std::vector<long>* starts) {
    if (starts) starts->clear();
    if (runs.empty()) return;
    if (g_direct_append && AppendInPlace(edit, runs, starts)) return;
    if (starts) starts->clear();
    AppendThroughInsertion(edit, runs, starts);
}

void TEST_SetRichEditDirectAppend(bool on) { g_direct_append = on; }
