// CTheme: the one process-wide holder of the program's look: 33 colours with a solid pen and a
// solid brush each, 16 fonts and the names of the two event sounds. Owner-drawn windows take
// them by index (the tables are in controls/model/theme_tables.h) and never free them.
//
// Fonts need the toolkit, so the theme is built on the first GetTheme() after the toolkit is
// up and freed by DestroyTheme() when the program (or a test program) ends. An index outside
// a table gets entry 0 and a log line.
//
// Threading: UI thread only. After construction nothing changes, so no lock is used.
#pragma once

#include <wx/brush.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/pen.h>

#include <string>

#include "controls/model/theme_tables.h"

// The one conversion from a COLORREF (0x00BBGGRR) to a toolkit colour.
wxColour ColorRefToWx(COLORREF c);

class CTheme {
  public:
    CTheme();

    COLORREF GetColor(int index) const;
    wxColour GetWxColor(int index) const;
    const wxPen& GetPen(int index) const;
    const wxBrush& GetBrush(int index) const;
    const wxFont& GetFont(int index) const;
    std::string GetSoundName(int index) const;

  private:
    COLORREF colors_[controls::kThemeColorCount];
    wxPen pens_[controls::kThemeColorCount];
    wxBrush brushes_[controls::kThemeColorCount];
    wxFont fonts_[controls::kThemeFontCount];
};

// The theme, built on first use (toolkit up, UI thread).
CTheme& GetTheme();
// Frees the theme at the end of the program; a later GetTheme() builds it again.
void DestroyTheme();
