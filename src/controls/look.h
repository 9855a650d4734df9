// The look on any desktop: the desktop's own colours read when a window paints (so it follows a
// change of the desktop's theme), text colours chosen to read on the colour they stand on, the
// dialogs' colours on a light and on a dark desktop, the keyboard focus ring, and the expander
// the program's trees draw.
//
// Threading: UI thread only, like every drawing call.
#pragma once

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/settings.h>

class wxDC;
class wxWindow;

// The desktop's own colours, read when asked: a window that paints with them follows a change of
// the desktop's theme at its next paint. Where a control takes one colour of a background and
// text pair from here, it takes the other from here too.
wxColour SystemColour(wxSystemColour which);
// Whether the desktop's theme is a dark one (its window colour is dark).
bool IsDarkDesktop();
// `preferred` when it reads on `background` (contrast 4.5:1), else the nearest colour that does:
// text on the palette's fixed colours, links and state colours on the desktop's colours.
wxColour ReadableText(const wxColour& preferred, const wxColour& background);
// Dim text on `background`: halfway between the readable text and the background's colour.
wxColour DimText(const wxColour& background);
// A dialog's background and text: the palette's colours 14 and 15 on a light desktop; the
// desktop's own dialog colours on a dark one, so the dialog and its native fields agree.
wxColour DialogBackground();
wxColour DialogText();
// The ring around the control that has the keyboard focus: drawn inside `rect`, in the
// desktop's selection colour made readable on `background`.
void DrawFocusRing(wxDC& dc, const wxRect& rect, const wxColour& background, int width = 1);

// The rows' background of an owner-drawn tree or list: the colour set on the window, else the
// desktop's window colour read now (so the rows follow a change of the desktop's theme).
wxColour TreeRowBackground(const wxWindow* tree);

// The expander of the program's trees: a chevron pointing right (collapsed) or down (expanded),
// centred in `box`, drawn in `colour` (the rows' text colour, so it reads on any theme). Every
// owner-drawn tree draws this one, at every level.
void DrawTreeExpander(wxDC& dc, const wxRect& box, bool expanded, const wxColour& colour);
