// Small window helpers: running queued events now, asking a window to lay itself out again,
// the hand cursor, the e-mail address check with its message, placing a control at a rectangle
// and the two directions between UTF-8 strings and the toolkit's.
//
// Threading: UI thread only.
#pragma once

#include <wx/cursor.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/window.h>

#include <string>

// Runs every event already queued for the program's windows, without waiting for more.
bool PumpMessages(wxWindow* window);
// Sends the window a size event with its current size, so that it lays out its children.
void RelayoutClient(wxWindow* window);
// The pointing-hand cursor of links.
wxCursor LoadHandCursor();

// "This does not appear to be a valid email address. ..." in an error box.
void ShowInvalidEmailMessage(wxWindow* parent = nullptr);
// IsValidEmailAddress; when false, the message above and false.
bool CheckEmailAddress(const std::string& text, wxWindow* parent = nullptr);

// Puts a control at a rectangle of its parent (already in pixels, e.g. from DluRect); returns it.
template <class W>
W* Place(W* window, const wxRect& rect) {
    window->SetPosition(rect.GetPosition());
    window->SetSize(rect.GetSize());
    return window;
}

inline wxString Wx(const std::string& utf8) { return wxString::FromUTF8(utf8); }
inline std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }
