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

class wxImage;
class wxRichTextCtrl;
class wxRichTextObject;

void RichEditAppendText(wxRichTextCtrl* edit, const std::string& text);
// Returns the character position where the link starts.
long RichEditAppendLink(wxRichTextCtrl* edit, const std::string& text);
// Returns the character position of the picture.
long RichEditAppendPicture(wxRichTextCtrl* edit, const wxImage& picture, std::int64_t user_value);

// The user value of the picture at `position`; false when there is no picture there.
bool RichEditPictureValue(wxRichTextCtrl* edit, long position, std::int64_t* user_value);
