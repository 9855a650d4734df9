// Appending to the end of a rich text control without leaving the keyboard focus in it:
// plain text (in the control's basic style, never continuing a link), a link (the text is its
// own address, drawn underlined in blue) and a picture carrying a value of the
// caller's. The chat window builds its conversation with these. Nothing appended can be
// undone, and whichever window had the focus has it again afterwards.
//
// Threading: UI thread only. Ownership: the control copies the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class wxImage;
class wxRichTextCtrl;
class wxRichTextObject;

void RichEditAppendText(wxRichTextCtrl* edit, const std::string& text);
// Returns the character position where the link starts.
long RichEditAppendLink(wxRichTextCtrl* edit, const std::string& text);
// Returns the character position of the picture.
long RichEditAppendPicture(wxRichTextCtrl* edit, const wxImage& picture, std::int64_t user_value);

// One piece of a batch append: text (bold, italic or both), a link, or a picture with a value
// (or, with value_is_position, its own position as its value).
struct RichEditRun {
    enum Kind { kText, kLink, kPicture } kind = kText;
    std::string text;
    bool bold = false;
    bool italic = false;
    const wxImage* picture = nullptr;
    std::int64_t user_value = 0;
    bool value_is_position = false;
};
// Appends the runs as one change of the control, made on the paragraphs at the end only, so
// an append costs the same however long the text already is. Each run has its own style (the
// basic style, bold or italic; links underlined in blue), whatever the caret's style.
// `starts` (may be null) gets each run's start position.
void RichEditAppendRuns(wxRichTextCtrl* edit, const std::vector<RichEditRun>& runs, std::vector<long>* starts);
// Tests: off, appends go through the control's own insertion of a fragment (the reference the
// direct change must match); on by default.
void TEST_SetRichEditDirectAppend(bool on);

// The user value of the picture at `position`; false when there is no picture there.
bool RichEditPictureValue(wxRichTextCtrl* edit, long position, std::int64_t* user_value);
