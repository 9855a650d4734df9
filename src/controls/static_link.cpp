/*
 * Paints underlined link text and sends a left press, Enter, keypad Enter or Space into the one
 * action in OnClicked. That action either hands over to the stored callback or opens the link and,
 * when this succeeds, recolours the text as visited. Two function-local statics serve the whole
 * program: the builder behind GetWebLinkURL, which has to be set before a kind yields an address,
 * and the icon list, made on first request and dropped by DestroySharedImageLists.
 */
#include "controls/static_link.h"

#include <wx/dcclient.h>
#include <wx/imaglist.h>
#include <wx/utils.h>

#include <memory>

#include "controls/lists/check_combo.h"
#include "controls/gui_helpers.h"
#include "controls/resource_images.h"
#include "controls/look.h"
#include "controls/theme.h"
#include "platform/url_opener.h"

namespace {
constexpr COLORREF kLinkColour = 0xFF0000;     // blue
constexpr COLORREF kVisitedColour = 0x800080;  // purple

std::function<std::string(int)>& WebLinkSource() {
    static std::function<std::string(int)> source;
    return source;
}
std::unique_ptr<wxImageList>& GroupIcons() {
    static std::unique_ptr<wxImageList> list;
    return list;
}
}  // namespace

CStaticLink::CStaticLink(wxWindow* parent, int id, const wxString& text, const wxPoint& pos,
                         const wxSize& size)
    : wxGenericStaticText(parent, id, text, pos, size) {
    wxFont f = GetFont();
    f.SetUnderlined(true);
    SetFont(f);
    SetCursor(LoadHandCursor());
    ApplyColour();
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { OnClicked(); });
    Bind(wxEVT_PAINT, &CStaticLink::OnPaint, this);
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        // These keys are consumed here. Any other key is skipped onwards so that the toolkit's own
        // key handling still sees it.
        if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_SPACE) return OnClicked();
        e.Skip();
    });
    // OnPaint draws the focus ring only while the control has the focus, so both gaining and
    // losing it need a repaint.
    for (auto type : {wxEVT_SET_FOCUS, wxEVT_KILL_FOCUS}) {
        Bind(type, [this](wxFocusEvent& e) {
            Refresh();
            e.Skip();
        });
    }
}

void CStaticLink::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxRect rect(GetClientSize());
    wxWindow* under = GetParent();
    // The text is drawn without a background of its own, so its contrast has to be judged against
    // the parent's colour.
    const wxColour background = under ? under->GetBackgroundColour() : SystemColour(wxSYS_COLOUR_WINDOW);
    dc.SetFont(GetFont());
    dc.SetTextForeground(ReadableText(GetForegroundColour(), background));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const int align = GetWindowStyle() & wxALIGN_CENTER_HORIZONTAL ? wxALIGN_CENTER_HORIZONTAL
                      : GetWindowStyle() & wxALIGN_RIGHT           ? wxALIGN_RIGHT
                                                                   : wxALIGN_LEFT;
    // DrawLabel would print a mnemonic ampersand as it stands, so the markers are taken out first.
    dc.DrawLabel(wxControl::RemoveMnemonics(GetLabel()), rect, align | wxALIGN_TOP);
    if (HasFocus()) DrawFocusRing(dc, rect, background);
}

void CStaticLink::SetClickCallback(ClickCallback callback, std::intptr_t user_value) {
    callback_ = callback;
    user_value_ = user_value;
}

void CStaticLink::ApplyColour() {
    SetForegroundColour(ColorRefToWx(visited_ ? kVisitedColour : kLinkColour));
    Refresh();
}

void CStaticLink::OnClicked() {
    // A callback replaces the whole default action: visited_ and the colour stay as they were,
    // even if the callback opens something.
    if (callback_) {
        callback_(this, user_value_);
        return;
    }
    // The label is stored as the link at the first click, so a later change of the label alone
    // does not change what opens.
    if (link_.empty()) link_ = GetLabel().utf8_string();
    if (!platform::OpenUrl(link_)) {
        wxBell();
        return;
    }
    visited_ = true;
    ApplyColour();
}

void SetWebLinkSource(std::function<std::string(int kind)> builder) {
    WebLinkSource() = std::move(builder);
}

std::string GetWebLinkURL(int kind) {
    auto& source = WebLinkSource();
    // Calling an empty std::function throws, hence the test. The empty string then goes to OpenUrl
    // like any other link.
    return source ? source(kind) : std::string();
}

void OpenWebLinkOnClick(CStaticLink* link, std::intptr_t kind) {
    if (!platform::OpenUrl(GetWebLinkURL(static_cast<int>(kind)))) wxBell();
}

wxImageList* GetGroupIconImageList() {
    auto& list = GroupIcons();
    if (!list) {
        list = std::make_unique<wxImageList>(16, 16, true, 4);
        // The order fixes the image indexes: 6129 is 0, 6131 is 1, 6116 is 2 and 6148 is 3.
        for (int id : {6129, 6131, 6116, 6148}) list->Add(LoadResourceIcon(id, 16));
    }
    return list.get();
}

void InitGroupIconCombo(CCheckComboBox* combo) {
    if (!combo) return;
    combo->SetImageList(GetGroupIconImageList(), 4);
    combo->SetItemHeight(16);
}

void DestroySharedImageLists() {
    // Pointers handed out by GetGroupIconImageList are dead after this; the next request builds a
    // new list.
    GroupIcons().reset();
}
