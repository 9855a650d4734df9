// CLabel: a static text with its own text colour, background and font (bold and pixel size
// adjustable). The colour, weight and size setters repaint at once; SetBkColor shows at the
// next repaint. A click opens the text only when it is a web or mail address (through
// platform::OpenUrl): labels also show names that peers chose, which are never run or opened
// as files.
//
// Threading: UI thread only. Ownership: the window belongs to its parent.
#pragma once

// wx/stattext.h first: once the generic header is in, it keeps wxStaticText itself out of
// every later include of wx/stattext.h in the file.
#include <wx/stattext.h>
#include <wx/generic/stattextg.h>

class CLabel : public wxGenericStaticText {
  public:
    CLabel(wxWindow* parent, int id, const wxString& text, const wxPoint& pos = wxDefaultPosition,
           const wxSize& size = wxDefaultSize);

    void SetText(const wxString& text);
    void SetTextColor(const wxColour& colour);
    void SetBkColor(const wxColour& colour);
    void SetFontBold(bool bold);
    void SetFontSize(int pixels);

  private:
    void RedrawNow();
};
