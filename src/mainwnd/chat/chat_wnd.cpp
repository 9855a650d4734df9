/*
 * Builds the chat window, keeps it in step with the contact's state and routes its commands.
 * Everything it needs from outside comes through ChatServices(), apart from menus, events and
 * dialogs. Contact changes, request answers and changes of the own profile arrive as window
 * messages in OnWindowMessage; the first leads to RefreshContactState, which reads the state into
 * contact_ and redraws what depends on it. Menus, buttons and the context menu all end in
 * OnCommand. CChatWindowManager creates the windows; each takes itself out of the manager's table
 * when destroyed.
 */
#include "mainwnd/chat/chat_wnd.h"

#include <wx/accel.h>
#include <wx/dcbuffer.h>
#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include <limits>
#include <string_view>

#include "controls/live_button.h"
#include "controls/look.h"
#include "controls/menus.h"
#include "controls/model/menu_table.h"
#include "controls/model/resources.h"
#include "controls/painters.h"
#include "controls/resource_images.h"
#include "controls/static_pic.h"
#include "controls/theme.h"
#include "controls/wx_window_target.h"
#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/live_event.h"
#include "core/log_window.h"
#include "core/registered_messages.h"
#include "core/string_table.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/model/chat/chat_conversation.h"
#include "services/service_hooks.h"

namespace mainwnd {

namespace {

constexpr int kChatMenuId = 7100;
constexpr int kEditPopupMenuId = 14019;
constexpr int kDefaultPictureId = 14054;
// OnWindowMessage tells its sources apart by message number alone, so these two must differ from
// each other.
constexpr unsigned kContactsChangedMsg = 1039;
constexpr unsigned kResultMsg = 1038;
// LayOut keeps this strip free of controls, and PaintClient writes the header into it.
constexpr int kHeaderHeight = 32;
constexpr int kPictureSize = 96;
// The 96 pixel picture with 4 pixels on either side, which is where PaintClient draws the frame
// around the column.
constexpr int kPictureColumnWidth = 104;

// The theme's palette and fonts used here.
constexpr int kGradientTop = 1;
constexpr int kGradientBottom = 2;
constexpr int kFrameBrush = 1;
constexpr int kButtonBrush = 4;
constexpr int kStatusPen = 5;
constexpr int kStatusBrush = 6;
constexpr int kConversationFont = 7;
constexpr int kStatusFont = 8;
constexpr int kHeaderFont = 9;

// A picture of the program's resources as a picture-library bitmap, laid on white where it is
// transparent.
pictures::Bitmap BitmapFromResource(int id, int w, int h) {
    wxImage image = LoadResourceBitmap(id, w, h).ConvertToImage();
    pictures::Bitmap out;
    // An unreadable image or a failed allocation gives the bitmap as it stands; DefaultPicture
    // recognises such a result by its empty pixels.
    if (!image.IsOk() || !out.Allocate(image.GetWidth(), image.GetHeight())) return out;
    const bool alpha = image.HasAlpha();
    for (int y = 0; y < out.height; ++y) {
        std::uint8_t* row = out.Row(y);
        for (int x = 0; x < out.width; ++x) {
            const int a = alpha ? image.GetAlpha(x, y) : 255;
            // Mixes the colour with white by its opacity. For c = 200 and a = 128 that is (25600 +
            // 32385) / 255 = 227; a = 0 gives 255, plain white, and a = 255 gives c unchanged.
            auto blend = [a](int c) { return static_cast<std::uint8_t>((c * a + 255 * (255 - a)) / 255); };
            // The library's pixels are stored blue, green, red, alpha. Alpha is always full, since
            // transparency has already been mixed in.
            row[x * 4 + 0] = blend(image.GetBlue(x, y));
            row[x * 4 + 1] = blend(image.GetGreen(x, y));
            row[x * 4 + 2] = blend(image.GetRed(x, y));
            row[x * 4 + 3] = 255;
        }
    }
    return out;
}

// The table with its framework commands under the toolkit's stock ids.
void MapTableCommands(controls::MenuTableItem* item) {
    // Goes down through every submenu, so commands at any depth are translated.
    item->command = ChatCommandId(item->command);
    for (controls::MenuTableItem& child : item->children) MapTableCommands(&child);
}

// `root` is ready for use only when this returns true. A missing resource is logged in the same
// way as a bad one, but with an empty reason, because the parser never ran.
bool LoadMenuTable(int id, controls::MenuTableItem* root) {
    const controls::ResourceData data = controls::FindResource(controls::ResourceKind::kMenu, id);
    std::string error;
    if (!data || !controls::ParseMenuTable(std::string_view(reinterpret_cast<const char*>(data.data), data.size),
                                           root, &error)) {
        LogPrintf("Menu %d unusable: %s", id, error.c_str());
        return false;
    }
    MapTableCommands(root);
    return true;
}

}  // namespace

// An id without a stock counterpart comes back unchanged, so one menu table can mix the program's
// own commands with the framework's.
int ChatCommandId(int table_id) {
    switch (table_id) {
        case 57634: return wxID_COPY;
        case 57635: return wxID_CUT;
        case 57637: return wxID_PASTE;
        case 57643: return wxID_UNDO;
        case 57664: return wxID_ABOUT;
        case 57667: return wxID_HELP;
        default: return table_id;
    }
}

// The status line under the history: the text centred on one line in a framed box, cut with
// an ellipsis; it takes no height while it has no text.
class ChatStatusLine : public wxWindow {
  public:
    ChatStatusLine(wxWindow* parent, int id) : wxWindow(parent, id, wxDefaultPosition, wxSize(-1, 20)) {
        // wxAutoBufferedPaintDC needs this style: the paint handler draws the whole background
        // itself.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &ChatStatusLine::OnPaint, this);
    }
    void SetLine(const std::string& text) {
        text_ = wxString::FromUTF8(text);
        Refresh();
    }
    const wxString& GetLine() const { return text_; }

  private:
    void OnPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        CTheme& theme = GetTheme();
        const wxRect r(GetClientSize());
        dc.SetPen(theme.GetPen(kStatusPen));
        dc.SetBrush(theme.GetBrush(kStatusBrush));
        dc.DrawRectangle(r);
        dc.SetFont(theme.GetFont(kStatusFont));
        dc.SetBackgroundMode(wxTRANSPARENT);
        const wxString shown = wxControl::Ellipsize(text_, dc, wxELLIPSIZE_END, r.width - 8);
        dc.DrawLabel(shown, r, wxALIGN_CENTER);
    }
    wxString text_;
};

// The order matters: the controls exist before the contact's state is read, because
// RefreshContactState writes to the input, the buttons, the picture and the status line. The
// manager is not owned and may be null, so each use of it is guarded.
CChatWnd::CChatWnd(CChatManager* manager, const std::string& contact_id)
    : wxFrame(nullptr, wxID_ANY, wxString()), manager_(manager), contact_id_(contact_id), typing_timer_(this) {
    SetIcons(LoadProgramIcons());
    EnableMenuXP(this, true);
    BuildMenus();
    CreateStatusBar(1, wxSTB_DEFAULT_STYLE, kChatStatusBarId);
    CreateControls();
    LayOut();
    SubscribeEvents();
    timestamp_ = ChatServices().TimestampSetting();

    RefreshContactState();
    ShowPlaceholder();
    ReloadOwnPicture();
    // Offline there is nobody to ask, so the contact's picture is then whatever is stored already.
    if (ChatServices().IsOnline()) ChatServices().RequestAvatarList(contact_id_);

    Bind(wxEVT_MENU, &CChatWnd::OnCommand, this);
    Bind(wxEVT_BUTTON, &CChatWnd::OnCommand, this);
    Bind(wxEVT_UPDATE_UI, &CChatWnd::OnUpdateUi, this);
    Bind(wxEVT_CLOSE_WINDOW, &CChatWnd::OnClose, this);
    Bind(wxEVT_ACTIVATE, &CChatWnd::OnActivate, this);
    // typing_timer_ has this window as its owner, so its events arrive here.
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ClearTypingPane(); });
    Bind(controls::EVT_WINDOW_MESSAGE, &CChatWnd::OnWindowMessage, this);

    // The window's size, never below what its layout needs.
    const wxSize fitted = GetBestSize();
    // Each side has its own floor: a best size of 430 x 520 becomes 500 x 520.
    SetSize(wxSize(std::max(500, fitted.x), std::max(480, fitted.y)));
    input_->SetFocus();
}

// Covers a window deleted without Destroy. After Destroy, manager_ is null and the subscription
// ids are 0, so neither step is done twice.
CChatWnd::~CChatWnd() {
    typing_timer_.Stop();
    UnsubscribeEvents();
    if (manager_) manager_->Remove(contact_id_);
}

bool CChatWnd::Destroy() {
    // Out of the table at once: a message arriving before the window is deleted opens a new one.
    if (manager_) manager_->Remove(contact_id_);
    // The window may outlive this call, so it must not reach the manager again, not even from its
    // destructor.
    manager_ = nullptr;
    // wxFrame::Destroy only schedules the deletion; without this, events could still arrive for a
    // window that is on its way out.
    UnsubscribeEvents();
    return wxFrame::Destroy();
}

// The close is never vetoed: every way of closing the window ends in Destroy.
void CChatWnd::OnClose(wxCloseEvent&) { Destroy(); }

// If the menu table cannot be loaded, the window goes without a menu bar, but Escape and F1 still
// work.
void CChatWnd::BuildMenus() {
    controls::MenuTableItem root;
    if (LoadMenuTable(kChatMenuId, &root)) {
        auto* bar = new wxMenuBar;
        for (const controls::MenuTableItem& popup : root.children) {
            // Only submenus can stand on a menu bar, so a plain entry at the top level of the
            // table is passed over.
            if (popup.kind != controls::MenuTableItem::kPopup) continue;
            wxMenu* menu = BuildTableMenu(popup);
            // "Show Timestamp" carries a check mark.
            if (wxMenuItem* item = menu->FindItem(kChatCmdTimestamp)) {
                // The item is replaced by a new one, because a check mark needs an item made with
                // wxITEM_CHECK. The label is copied first, since `item` is gone after
                // menu->Destroy.
                const wxString label = item->GetItemLabel();
                // Counts the place of the item in its menu, so that the replacement goes where the
                // old one stood.
                std::size_t pos = 0;
                for (wxMenuItemList::compatibility_iterator node = menu->GetMenuItems().GetFirst(); node;
                     node = node->GetNext(), ++pos)
                    if (node->GetData() == item) break;
                menu->Destroy(item);
                menu->Insert(pos, kChatCmdTimestamp, label, wxString(), wxITEM_CHECK);
            }
            bar->Append(menu, wxString::FromUTF8(popup.text));
        }
        SetMenuBar(bar);
    }
    // The keys the menu labels do not carry.
    wxAcceleratorEntry keys[] = {
        wxAcceleratorEntry(wxACCEL_NORMAL, WXK_ESCAPE, kChatCmdClose),
        wxAcceleratorEntry(wxACCEL_NORMAL, WXK_F1, kChatCmdHelp),
    };
    // The 2 is the number of entries in `keys` and must grow with it.
    SetAcceleratorTable(wxAcceleratorTable(2, keys));
}

void CChatWnd::CreateControls() {
    client_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    // Needed for the buffered painting in PaintClient; the toolkit then leaves the background to
    // that handler.
    client_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    client_->Bind(wxEVT_PAINT, &CChatWnd::PaintClient, this);
    CTheme& theme = GetTheme();

    history_ = new wxRichTextCtrl(client_, kChatHistoryId, wxString(), wxDefaultPosition, wxSize(420, 100),
                                  wxRE_MULTILINE | wxRE_READONLY | wxBORDER_THEME | wxVSCROLL);
    input_ = new wxRichTextCtrl(client_, kChatInputId, wxString(), wxDefaultPosition, wxSize(-1, 50),
                                wxRE_MULTILINE | wxBORDER_THEME | wxVSCROLL | wxWANTS_CHARS);
    // The font is also put into the basic style, so text added without a style of its own appears
    // in the conversation font too.
    for (wxRichTextCtrl* edit : {history_, input_}) {
        edit->SetFont(theme.GetFont(kConversationFont));
        wxRichTextAttr basic;
        basic.SetFont(theme.GetFont(kConversationFont));
        edit->SetBasicStyle(basic);
        edit->SetDefaultStyle(basic);
    }
    // Past the threshold the control lays out only what shows after a change and then, once
    // idle, all of the text again: a long conversation would pay for every line at each
    // message. Appends only ever need the new lines laid out.
    history_->SetDelayedLayoutThreshold(std::numeric_limits<long>::max());
    // Floating objects are gathered from the whole text at each layout; the program's rich
    // text never floats anything.
    wxRichTextBuffer::SetFloatingLayoutMode(false);
    status_line_ = new ChatStatusLine(client_, kChatStatusLineId);

    // A text id of 0 gives an empty label and an icon id of 0 gives no picture; the Send button
    // has only a text, the two profile buttons only an icon here.
    auto make_button = [this](int id, int text_id, int icon) {
        auto* button = new CLiveButton(client_, id, wxString::FromUTF8(text_id ? LoadTarvoString(text_id) : ""),
                                       wxDefaultPosition, wxDefaultSize, controls::kButtonKindNormal);
        button->SetBackgroundIndex(kButtonBrush);
        if (icon) button->SetBitmap(LoadResourceIcon(icon, 16));
        return button;
    };
    send_ = make_button(kChatSendId, 6273, 0);
    send_->SetTextCentered(true);
    // Marks Send as the window's default button.
    send_->SetDefault();
    send_picture_ = make_button(kChatSendPictureId, 6313, 14078);
    send_album_ = make_button(kChatSendAlbumId, 6314, 14076);
    contact_profile_ = make_button(kChatContactProfileId, 0, 6104);
    own_profile_ = make_button(kChatOwnProfileId, 0, 6104);
    contact_profile_->SetTextCentered(true);
    own_profile_->SetTextCentered(true);
    contact_pic_ = new CRoundedPic(client_, kChatContactPicId, wxDefaultPosition, wxSize(kPictureSize, kPictureSize));
    own_pic_ = new CRoundedPic(client_, kChatOwnPicId, wxDefaultPosition, wxSize(kPictureSize, kPictureSize));

    input_->Bind(wxEVT_KEY_DOWN, &CChatWnd::OnInputKey, this);
    history_->Bind(wxEVT_TEXT_URL, &CChatWnd::OnHistoryUrl, this);
    history_->Bind(wxEVT_LEFT_DCLICK, &CChatWnd::OnHistoryDoubleClick, this);
    history_->Bind(wxEVT_CONTEXT_MENU, &CChatWnd::OnContextMenu, this);
    input_->Bind(wxEVT_CONTEXT_MENU, &CChatWnd::OnContextMenu, this);
}

// Only the conversation and the input field grow with the window; buttons, pictures and status
// line keep their height, and the pictures column keeps its width. Several gaps are not mere
// looks, because PaintClient draws frames in them.
void CChatWnd::LayOut() {
    auto* conversation = new wxBoxSizer(wxVERTICAL);
    history_->SetMinSize(wxSize(420, 100));
    conversation->Add(history_, 1, wxEXPAND);
    status_line_->SetMinSize(wxSize(-1, 20));
    conversation->Add(status_line_, 0, wxEXPAND);

    auto* pictures_column = new wxBoxSizer(wxVERTICAL);
    // An empty block that fixes the width of the column and also leaves 4 pixels above the
    // contact's picture.
    pictures_column->Add(kPictureColumnWidth, 4);
    contact_pic_->SetMinSize(wxSize(kPictureSize, kPictureSize));
    own_pic_->SetMinSize(wxSize(kPictureSize, kPictureSize));
    contact_profile_->SetMinSize(wxSize(kPictureSize, 22));
    own_profile_->SetMinSize(wxSize(kPictureSize, 22));
    pictures_column->Add(contact_pic_, 0, wxALIGN_CENTER_HORIZONTAL);
    pictures_column->AddSpacer(1);
    pictures_column->Add(contact_profile_, 0, wxALIGN_CENTER_HORIZONTAL);
    // Takes up the spare height, which keeps the contact's picture at the top and the user's own
    // at the bottom.
    pictures_column->AddStretchSpacer(1);
    pictures_column->Add(own_pic_, 0, wxALIGN_CENTER_HORIZONTAL);
    pictures_column->AddSpacer(1);
    pictures_column->Add(own_profile_, 0, wxALIGN_CENTER_HORIZONTAL);
    pictures_column->AddSpacer(4);

    auto* middle = new wxBoxSizer(wxHORIZONTAL);
    middle->AddSpacer(8);
    middle->Add(conversation, 1, wxEXPAND);
    middle->AddSpacer(8);
    middle->Add(pictures_column, 0, wxEXPAND);
    middle->AddSpacer(8);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddSpacer(8);
    buttons->Add(send_album_, 0);
    buttons->AddSpacer(4);
    buttons->Add(send_picture_, 0);
    buttons->AddStretchSpacer(1);

    auto* input_row = new wxBoxSizer(wxHORIZONTAL);
    input_row->AddSpacer(8);
    input_row->Add(input_, 1, wxEXPAND);
    input_row->AddSpacer(4);
    // The label decides the width only above the floor of 50: a preferred width of 38 becomes 50,
    // one of 70 stays 70.
    const wxSize send_size = send_->GetPreferredSize();
    send_->SetMinSize(wxSize(std::max(50, send_size.x), 50));
    input_row->Add(send_, 0, wxEXPAND);
    input_row->AddSpacer(8);

    auto* root = new wxBoxSizer(wxVERTICAL);
    root->AddSpacer(kHeaderHeight);
    root->Add(middle, 1, wxEXPAND);
    root->AddSpacer(4);
    root->Add(buttons, 0, wxEXPAND);
    root->AddSpacer(8);
    root->Add(input_row, 0, wxEXPAND);
    root->AddSpacer(8);
    client_->SetSizer(root);

    auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
    frame_sizer->Add(client_, 1, wxEXPAND);
    // Also sets the smallest size the window can be dragged to, from the minimum sizes given
    // above.
    SetSizerAndFit(frame_sizer);
}

// The frames are drawn from the controls' present rectangles, so a change of layout needs a
// repaint of client_ as well; UpdateStatusLine does both for that reason.
void CChatWnd::PaintClient(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(client_);
    CTheme& theme = GetTheme();
    const wxRect all(client_->GetClientSize());
    CGradientFill fill;
    fill.Set(all, theme.GetWxColor(kGradientTop), theme.GetWxColor(kGradientBottom), false);
    fill.Draw(dc, all);

    dc.SetBackgroundMode(wxTRANSPARENT);
    dc.SetFont(theme.GetFont(kHeaderFont));
    // The band is the palette's, light on every desktop: a dark desktop's (light) text would not
    // read on it.
    dc.SetTextForeground(ReadableText(SystemColour(wxSYS_COLOUR_WINDOWTEXT), theme.GetWxColor(kGradientTop)));
    const wxString talking = wxString::FromUTF8(LoadTarvoString(8270));
    dc.DrawText(talking, 10, 10);
    // A stranger the service named is marked as not in the user's contacts; he has no status.
    const int standing = contact_.named ? kChatNotAContactString : contact_.online ? 8207 : 8206;
    const wxString who =
        wxString::FromUTF8(contact_.name) + " (" + wxString::FromUTF8(LoadTarvoString(standing)) + ")";
    // The name starts where the first text ends: 10 pixels of margin, the width of that text and a
    // gap of 4.
    dc.DrawText(who, 14 + dc.GetTextExtent(talking).x, 10);

    dc.SetPen(wxPen(wxColour(0, 0, 0x40)));
    dc.SetBrush(theme.GetBrush(kFrameBrush));
    const wxRect in = input_->GetRect();
    const wxRect send = send_->GetRect();
    // One frame around both the input field and Send, 4 pixels beyond their outer edges. It runs
    // from the input's top left to Send's right edge.
    dc.DrawRoundedRectangle(wxRect(wxPoint(in.x - 4, in.y - 4), wxPoint(send.GetRight() + 4, in.GetBottom() + 4)), 4);
    const wxRect pic = contact_pic_->GetRect();
    const wxRect own = own_profile_->GetRect();
    // The second frame spans the whole column, from the top of the contact's picture to the bottom
    // of the user's own profile button.
    dc.DrawRoundedRectangle(wxRect(wxPoint(pic.x - 4, pic.y - 4), wxPoint(pic.GetRight() + 4, own.GetBottom() + 4)), 4);
}

// Each subscription leaves an id for UnsubscribeEvents. An id of 0 means there is none, as when
// the contact collection or the profile event does not exist yet.
void CChatWnd::SubscribeEvents() {
    target_ = controls::WxWindowTarget::Create(this);
    // The answers of requests can come after the window is gone: the event lives in the
    // registry, and a list fired on it without a subscriber is freed at once.
    result_event_ = GetLiveEventRegistry()->GetOrCreate(nullptr, "CChatWnd::m_pEvResult");
    result_sub_ = result_event_->SubscribeWindow(target_, kResultMsg, 0);
    if (g_pContactCollection) contacts_sub_ = g_pContactCollection->SubscribeWindow(target_, kContactsChangedMsg, 0);
    // The number is registered under the event's name while the program runs, so it is held in a
    // member and not in a constant like the other two.
    profile_msg_ = core::RegisterMessage("MY_PROFILE_CHANGE");
    if (CLiveEvent* profile = GetLiveEventRegistry()->Find("MY_PROFILE_CHANGE"))
        profile_sub_ = profile->SubscribeWindow(target_, profile_msg_, 0);
}

// Can be called repeatedly, because each id is cleared after use; Destroy and the destructor both
// call it. The profile event is looked up by name again, as SubscribeEvents kept no pointer to it.
void CChatWnd::UnsubscribeEvents() {
    if (result_sub_ && result_event_) result_event_->Unsubscribe(result_sub_);
    result_sub_ = 0;
    if (contacts_sub_ && g_pContactCollection) g_pContactCollection->Unsubscribe(contacts_sub_);
    contacts_sub_ = 0;
    if (profile_sub_)
        if (CLiveEvent* profile = GetLiveEventRegistry()->Find("MY_PROFILE_CHANGE")) profile->Unsubscribe(profile_sub_);
    profile_sub_ = 0;
}

void CChatWnd::OnWindowMessage(controls::WindowMessageEvent& event) {
    // The message carries only the id of the fired argument list; PopArgList hands over the list
    // itself, or null, in which case there is nothing to handle.
    const int id = static_cast<int>(event.GetLParam());
    if (event.GetMessage() == kResultMsg && result_event_) {
        if (ArgList* list = result_event_->PopArgList(id)) {
            const int code = static_cast<int>((*list)[0]);
            // The reply is the fourth argument and exists only in the longer form of the answer.
            // With three arguments `reply` is null and the code alone tells the result.
            const auto* reply = list->GetCount() > 3 ? reinterpret_cast<const peermsg::Message*>((*list)[3]) : nullptr;
            // Must come before the list is passed on or released, because `reply` points at a
            // document the list carries.
            ShowRequestResult(code, reply);
            // The client-response handler still sees the answer (an unreachable contact is
            // marked offline there); the fired copy owns the documents from here on.
            if (CLiveEvent* handler = GetClientResponseEvent()) {
                handler->Fire(*list);
                // Deletes the list alone; Release here would also free the documents that the
                // fired copy now owns.
                delete list;
            } else {
                list->Release();
            }
        }
    } else if (event.GetMessage() == kContactsChangedMsg && g_pContactCollection) {
        if (ArgList* list = g_pContactCollection->PopArgList(id)) {
            // The contents do not matter: the list only says that some contact changed, and the
            // state is read afresh.
            list->Release();
            // Only a change of this contact shows: the rest leaves the window as it is.
            const ChatContactState now = ReadContactState();
            // The call above has already brought vouched_ up to date, so the remembered names stay
            // current even when nothing is redrawn.
            if (now.known != contact_.known || now.name != contact_.name || now.status != contact_.status ||
                now.avatar_guid != contact_.avatar_guid || now.online != contact_.online ||
                now.private_access != contact_.private_access || now.named != contact_.named)
                RefreshContactState();
        }
    } else if (profile_msg_ && event.GetMessage() == profile_msg_) {
        // The list is taken only to be freed; the picture's id is read from the settings by
        // ReloadOwnPicture.
        if (CLiveEvent* profile = GetLiveEventRegistry()->Find("MY_PROFILE_CHANGE"))
            if (ArgList* list = profile->PopArgList(id)) list->Release();
        ReloadOwnPicture();
    }
}

// A sender without a row has no status to judge by, so he never counts as unavailable.
bool CChatWnd::IsContactUnavailable() const {
    return contact_.known && IsChatStatusUnavailable(contact_.status);
}

// Needs text in the input, a connection and a contact who is not unavailable. OnCommand asks again
// before sending, so the button's look is not relied on.
bool CChatWnd::CanSend() const {
    return !input_->IsEmpty() && ChatServices().IsOnline() && !IsContactUnavailable();
}

ChatContactState CChatWnd::ReadContactState() {
    ChatContactState now = ChatServices().ReadContact(contact_id_);
    if (now.known || now.named) {
        // Remembers the latest state that had a row or a name from the service, for the case
        // below.
        vouched_ = now;
        return now;
    }
    // Nobody has vouched for this id since the window opened, so there are no names to fall back
    // on.
    if (!vouched_) return now;
    // Still the member the window talked to, now without a row or a standing name: shown and
    // ignored under his last names, as no contact.
    ChatContactState kept;
    // Suppose the contact's row is deleted during the chat: the window keeps his name, and Ignore
    // still works because `named` is set. Status, picture, online and private access fall back to
    // their defaults, as they belonged to the row.
    kept.named = true;
    kept.name = vouched_->name;
    kept.username = vouched_->username;
    kept.alias = vouched_->alias;
    kept.stranger = now.stranger;
    return kept;
}

void CChatWnd::RefreshContactState() {
    // Comes first, because the availability test, the title, the picture and the status line below
    // all read contact_.
    contact_ = ReadContactState();
    const bool usable = ChatServices().IsOnline() && !IsContactUnavailable();
    input_->Enable(usable);
    // Sets Send at once; as the text changes later, OnUpdateUi keeps the button right.
    send_->Enable(usable && !input_->IsEmpty());
    SetTitle(wxString::FromUTF8(contact_.name + LoadTarvoString(8212)));
    LoadContactPicture();
    UpdateStatusLine();
    client_->Refresh();
}

void CChatWnd::UpdateStatusLine() {
    if (!contact_.known) return;
    const std::string line = ChatStatusLineText(contact_.status, contact_.name);
    status_line_->SetLine(line);
    const bool unavailable = IsChatStatusUnavailable(contact_.status);
    send_picture_->Enable(!unavailable);
    send_album_->Enable(!unavailable);
    // Lays out again only when the line appears or goes away. A change from one text to another
    // needs no new layout, since the line's height is fixed.
    if (status_line_->IsShown() != !line.empty()) {
        status_line_->Show(!line.empty());
        client_->Layout();
        client_->Refresh();
    }
}

// A hidden line counts as empty, whatever text it last held.
std::string CChatWnd::GetStatusLineText() const {
    return status_line_->IsShown() ? status_line_->GetLine().utf8_string() : std::string();
}

// Loaded on first use and shared by both picture controls. If loading fails the pixels stay empty,
// so the next call tries again.
const pictures::Bitmap& CChatWnd::DefaultPicture() {
    if (default_picture_.pixels.empty())
        default_picture_ = BitmapFromResource(kDefaultPictureId, kPictureSize, kPictureSize);
    return default_picture_;
}

// The thumbnail is decoded into a local bitmap and moved to *slot only on success. With an empty
// id or a failed load the control shows the default picture and *slot keeps its old content.
void CChatWnd::ShowPicture(CRoundedPic* control, pictures::Bitmap* slot, const std::string& file_guid) {
    pictures::Bitmap picture;
    if (!file_guid.empty() && ChatServices().LoadThumbnail(file_guid, &picture)) {
        *slot = std::move(picture);
        control->SetBitmap(slot);
    } else {
        control->SetBitmap(&DefaultPicture());
    }
    control->Refresh();
}

void CChatWnd::LoadContactPicture() {
    // Without a row there is no picture id, and the empty text leads to the default picture.
    ShowPicture(contact_pic_, &contact_picture_, contact_.known ? contact_.avatar_guid : std::string());
}

void CChatWnd::ReloadOwnPicture() { ShowPicture(own_pic_, &own_picture_, ChatServices().OwnAvatarGuid()); }

// With `activate` the window is restored, raised and given the focus. Otherwise it appears without
// taking the focus from where the user is typing, and only asks for attention.
void CChatWnd::BringToFront(bool activate) {
    if (activate) {
        if (IsIconized()) Iconize(false);
        Show();
        Raise();
        input_->SetFocus();
    } else {
        if (!IsShown()) ShowWithoutActivating();
        // The toolkit flashes a window only from inside a running event loop (it yields
        // to it first).
        CallAfter([this] {
            // Tested when the delayed call runs, not when it was queued: by then the user may have
            // gone to the window himself, and it need not flash.
            if (wxEventLoopBase::GetActive() && IsShownOnScreen() && !IsActive())
                RequestUserAttention(wxUSER_ATTENTION_INFO);
        });
    }
}

void CChatWnd::OnActivate(wxActivateEvent& event) {
    if (event.GetActive() && input_) input_->SetFocus();
    // Lets the frame do its own work on activation too.
    event.Skip();
}

void CChatWnd::OnCommand(wxCommandEvent& event) {
    // Read once before the switch, because the edit commands act on the field that has the focus.
    // Copy and Select All work in either field; Cut, Paste, Undo and Delete work only in the
    // input, since the history is read-only.
    wxWindow* focus = FindFocus();
    const bool in_input = focus == input_;
    wxRichTextCtrl* focused_edit = in_input ? input_ : (focus == history_ ? history_ : nullptr);
    switch (event.GetId()) {
        case kChatSendId:
            // Being offline is the only refusal explained to the user. With an empty input or an
            // unavailable contact the command does nothing.
            if (CanSend()) SendInputText();
            else if (!ChatServices().IsOnline()) ChatServices().ShowError(this, LoadTarvoString(6254));
            break;
        case kChatCmdSendPicture:
        case kChatSendPictureId:
            OnSendPictureInvite();
            break;
        case kChatCmdSendAlbum:
        case kChatSendAlbumId:
            OnSendAlbumInvite();
            break;
        case kChatCmdSaveLog:
            SaveChatLog();
            break;
        case kChatCmdClose:
            Close();
            break;
        case kChatCmdGrantAccess:
            // Tested here as well as in OnUpdateUi, which looks at the connection and the status
            // but not at whether there is a row.
            if (contact_.known) ChatServices().GrantPrivateAccess(contact_id_);
            break;
        case kChatCmdIgnore:
            // A contact, or a stranger the service named (his chat verified with the key it gave
            // for his id); an id nobody verified is only a claim, and no row is kept for it.
            if (contact_.known || contact_.named) ChatServices().BlockContact(contact_id_, contact_.name);
            // The window closes in either case, also when no entry was made for the sender.
            Close();
            break;
        case kChatCmdTimestamp:
            ToggleTimestamp();
            break;
        case kChatContactProfileId:
            if (contact_.known) DialogLauncher().ShowChatContactProfile(this, contact_id_, contact_.username, contact_.alias);
            break;
        case kChatOwnProfileId:
            DialogLauncher().ShowProfileOptions(this);
            break;
        case kChatCmdCopy:
            if (focused_edit) focused_edit->Copy();
            break;
        case kChatCmdCut:
            if (in_input) input_->Cut();
            break;
        case kChatCmdPaste:
            if (in_input) input_->Paste();
            break;
        case kChatCmdUndo:
            if (in_input) input_->Undo();
            break;
        case kChatCmdDelete:
            if (in_input) {
                // Does what the Delete key does: it removes the selection, or else the character
                // behind the caret. With the caret at 3 the range 3 to 4 goes; at the end of the
                // text nothing happens.
                if (input_->HasSelection()) {
                    input_->DeleteSelection();
                } else if (input_->GetInsertionPoint() < input_->GetLastPosition()) {
                    input_->Remove(input_->GetInsertionPoint(), input_->GetInsertionPoint() + 1);
                }
            }
            break;
        case kChatCmdSelectAll:
            if (focused_edit) focused_edit->SelectAll();
            break;
        case kChatCmdHelp:
            ChatServices().ShowHelpTopics();
            break;
        case kChatCmdAbout:
            ChatServices().ShowAbout();
            break;
        default:
            // Commands not handled here go on to the toolkit's own handlers.
            event.Skip();
    }
}

// The toolkit asks this again and again for each menu item and button, so their state follows the
// focus, the connection and the input without being set at every change.
void CChatWnd::OnUpdateUi(wxUpdateUIEvent& event) {
    const bool in_input = FindFocus() == input_;
    const bool usable = ChatServices().IsOnline() && !IsContactUnavailable();
    switch (event.GetId()) {
        case kChatSendId:
            // Ties the button to the same test that OnCommand applies before sending.
            event.Enable(CanSend());
            break;
        case kChatCmdSendPicture:
        case kChatCmdSendAlbum:
        case kChatCmdGrantAccess:
            event.Enable(usable);
            break;
        case kChatCmdIgnore:
            // A sender nobody vouched for is only the id he claims: nothing is recorded for it.
            event.Enable(contact_.known || contact_.named);
            break;
        case kChatCmdTimestamp:
            // The mark shows this window's flag, not the stored setting, which another window may
            // have changed since.
            event.Check(timestamp_);
            break;
        case kChatCmdCut:
        case kChatCmdDelete:
        case kChatCmdPaste:
        case kChatCmdUndo:
            event.Enable(in_input);
            break;
        default:
            event.Skip();
    }
}

void CChatWnd::ToggleTimestamp() {
    // The window's own flag turns, and the setting follows it for windows opened later.
    timestamp_ = !timestamp_;
    // Windows already open keep their own flag, since the setting is read only in the constructor.
    ChatServices().SetTimestampSetting(timestamp_);
}

void CChatWnd::OnContextMenu(wxContextMenuEvent&) {
    wxWindow* focus = FindFocus();
    // The menu's commands go by the focus, so without it in one of the two fields they would have
    // nothing to act on.
    if (focus != input_ && focus != history_) return;
    controls::MenuTableItem root;
    if (!LoadMenuTable(kEditPopupMenuId, &root)) return;
    const int command = TrackMenuTable(root, wxGetMousePosition(), this);
    // Nothing was chosen.
    if (command <= 0) return;
    // Handled at once and not queued, so that OnCommand looks at the focus right after the choice.
    wxCommandEvent chosen(wxEVT_MENU, command);
    OnCommand(chosen);
}

CChatWindowManager::CChatWindowManager() : CChatManager(this) {}

// Closes every chat window still open, so that none is left pointing at a manager that no longer
// exists.
CChatWindowManager::~CChatWindowManager() {
    Unregister();
    std::vector<CChatWnd*> open;
    // The windows are gathered first and closed afterwards, because Remove changes the table that
    // ForEachWindow walks through. Windows of another class than CChatWnd are left alone.
    ForEachWindow([&open](IChatWindow& window) {
        if (auto* wnd = dynamic_cast<CChatWnd*>(&window)) open.push_back(wnd);
    });
    for (CChatWnd* wnd : open) {
        // The window is parted from the manager before it is destroyed, and its entry is removed
        // here by the manager itself.
        wnd->DetachManager();
        Remove(wnd->GetContactId());
        wnd->Destroy();
    }
}

// The new window has no parent and is not deleted by the caller: it goes away through its own
// Destroy.
IChatWindow* CChatWindowManager::CreateChatWindow(const std::string& contact_id) {
    // Shown by BringToFront: raised for the user's own "start chat", without taking the
    // focus for a message that arrives.
    return new CChatWnd(this, contact_id);
}

// Null when no chat is open for the contact, and also when the open one is not a CChatWnd.
CChatWnd* CChatWindowManager::FindChatWnd(const std::string& contact_id) const {
    return dynamic_cast<CChatWnd*>(FindChat(contact_id));
}

}  // namespace mainwnd
