// CStaticLink: a text that works as a hyperlink: underlined, blue (purple once visited; both
// made lighter where the background is dark), with a hand cursor. A click calls the callback the dialog chose, or else opens the link
// (the text itself when no link was set) through platform::OpenUrl, which takes only web and
// mail addresses; a refused or failed open beeps and the link stays blue.
//
// The web links of the product (home, support, update ...) are built by the network layer;
// the program registers that builder at start-up with SetWebLinkSource, and
// OpenWebLinkOnClick and the update error dialog use it.
//
// InitGroupIconCombo gives a check combo box the shared 16 x 16 list of the four album kind
// icons (6129, 6131, 6116, 6148), made once for the whole program.
//
// Threading: UI thread only. Ownership: the window belongs to its parent; the shared image
// list lives until DestroySharedImageLists().
#pragma once

// wx/stattext.h first: once the generic header is in, it keeps wxStaticText itself out of
// every later include of wx/stattext.h in the file.
#include <wx/stattext.h>
#include <wx/generic/stattextg.h>

#include <cstdint>
#include <functional>
#include <string>

class CCheckComboBox;
class wxImageList;

class CStaticLink : public wxGenericStaticText {
  public:
    using ClickCallback = void (*)(CStaticLink* link, std::intptr_t user_value);

    CStaticLink(wxWindow* parent, int id, const wxString& text, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    void SetLink(const std::string& url) { link_ = url; }
    const std::string& GetLink() const { return link_; }
    // A click calls `callback` with (this, user_value) and opens nothing.
    void SetClickCallback(ClickCallback callback, std::intptr_t user_value);
    bool IsVisited() const { return visited_; }

    // What a click does (also for tests).
    void OnClicked();

    // A link takes the focus from the keyboard like a button; Enter or Space follows it, and it
    // shows a ring while it has the focus.
    bool AcceptsFocus() const override { return IsEnabled() && IsShown(); }
    bool AcceptsFocusFromKeyboard() const override { return AcceptsFocus(); }

  private:
    void ApplyColour();
    void OnPaint(wxPaintEvent& event);

    std::string link_;
    ClickCallback callback_ = nullptr;
    std::intptr_t user_value_ = 0;
    bool visited_ = false;
};

// The builder of the product's web links by kind (0 home, 1 support, 2 terms, 3 privacy,
// 5 lost password, 6 update). Without one, the links are empty and open nothing.
void SetWebLinkSource(std::function<std::string(int kind)> builder);
std::string GetWebLinkURL(int kind);

// A click callback that opens the web link of the kind given as the user value.
void OpenWebLinkOnClick(CStaticLink* link, std::intptr_t kind);

void InitGroupIconCombo(CCheckComboBox* combo);
wxImageList* GetGroupIconImageList();
void DestroySharedImageLists();
