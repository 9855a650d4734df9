// Small window helpers: running queued events now, asking a window to lay itself out again,
// the hand cursor, and the e-mail address check with its message.
//
// Threading: UI thread only.
#pragma once

#include <wx/cursor.h>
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
