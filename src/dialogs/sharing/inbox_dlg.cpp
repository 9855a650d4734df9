/*
 * Lists the stored inbox rows and acts on the selected or opened one. The rows are fetched into
 * cache_, which owns them, and rows_ holds pointers to the listed ones in display order; the
 * virtual list asks for texts and icons by index into rows_. Rules about wording, hints and what
 * opening does come from dialogs::sharing, and effects outside the dialog go mostly through
 * actions_. Arrivals and status changes come in as window messages, which update rows_ and then
 * the list. Opening an invitation can start a timed wait for its sender, which ends by showing the
 * album or is cancelled with the dialog.
 */
#include "dialogs/sharing/inbox_dlg.h"

#include <wx/imaglist.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "controls/dialog/message_boxes.h"
#include "controls/label.h"
#include "controls/lists/check_combo.h"
#include "controls/lists/custom_list.h"
#include "controls/lists/live_list.h"
#include "controls/live_button.h"
#include "controls/resource_images.h"
#include "controls/static_pic.h"
#include "controls/look.h"
#include "controls/theme.h"
#include "controls/wx_window_target.h"
#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "core/time_format.h"
#include "database/db_generic_cmds.h"
#include "database/db_groups.h"
#include "database/db_inbox.h"
#include "database/record_helpers.h"
#include "dialogs/account/prompts.h"
#include "dialogs/model/sharing/inbox_rules.h"
#include "dialogs/sharing/quick_share_dlg.h"
#include "mainwnd/contacts/contact_pane.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/model/contacts/inbox_signals.h"
#include "net/net_addresses.h"
#include "pictures/album_cards.h"
#include "platform/ascii.h"
#include "services/contacts.h"
#include "services/server/inbox_items.h"
#include "services/server/inbox_sends.h"
#include "services/sharing_commands.h"

namespace {

constexpr int kInboxBanner = 14179;
// OnWindowMessage tells messages apart by number alone, so these two must differ from each other
// and from kStaticPicDoubleClick.
constexpr unsigned kArrivalMsg = 0x0402;
constexpr unsigned kStatusMsg = 0x0403;

}  // namespace

// Binds the actions to the running program. The dialog tests each action before calling it, so a
// table may leave some unset: a missing question then counts as "no", except that without
// ensure_online an item opens with no online check.
InboxActions DefaultInboxActions() {
    InboxActions a;
    a.is_online = [](const std::string& c) { return IsContactOnline(c); };
    a.is_ignored = [](const std::string& c) { return IsContactBlocked(c) != 0; };
    a.is_known = [](const std::string& c) { return IsThemToMeActiveById(c); };
    a.own_unavailable = [] { return IsOwnStatusUnavailable(); };
    a.ensure_online = [] { return services::EnsureOnline(); };
    a.adult_hidden = [] { return services::IsAdultContentHidden(); };
    a.add_contact = [](const CT_InBox& row) {
        // Listed, seen by the user; the private access stays as it is.
        AddOrUpdateContact(row.INCLGuid.Value(), row.INUName.Value(), row.INAlias.Value(), "",
                           kRelationListed);
    };
    a.send_server_coupon = [](const std::string& coupon) { services::SendServerClaimCoupon(coupon); };
    a.send_peer_coupon = [](const std::string& contact, const std::string& coupon, const std::string& code) {
        services::SendPeerClaimCoupon(contact, coupon, UserOptionString("Username"), UserOptionString("ScreenName"), code);
    };
    a.mark_read = [](CT_InBox* row) { services::MarkInboxItemRead(row); };
    a.open_url = [](const std::string& url) { return OpenURL(url); };
    // The user opens what this member sent: his row may come from the answer.
    a.request_identity = [](const std::string& contact) { RequestPeerIdentity(contact, /*add_row=*/true); };
    a.browse_album = [](const std::string& album, const std::string& contact) {
        // The sender opens in the contact tree, where the album then shows as chosen.
        if (CContactPane* pane = GetContactPane()) {
            if (const auto item = pane->FindContactItem(contact)) pane->GetTreeCtrl()->Expand(item);
        }
        // The arguments are read by position: album first, contact second. The event is fired even
        // when there is no contact pane or the contact is not in its tree.
        ArgList args;
        args.PushOwnedText(album);
        args.PushOwnedText(contact);
        core::FireNamedEvent("CP_BROWSE_TO_ALBUM", args);
    };
    a.open_chat = [](const std::string& contact) {
        if (CContactPane* pane = GetContactPane()) pane->StartChat(contact);
    };
    a.refresh_unread = [] {
        if (CContactPane* pane = GetContactPane()) pane->UpdateUnreadCount();
    };
    return a;
}

CNewInboxDlg::CNewInboxDlg(wxWindow* parent, InboxActions actions)
    : CTarvoDlg(IDD_INBOX, parent, 8158, kInboxBanner), actions_(std::move(actions)) {
    SetTemplate(420, 282, "Inbox");
    browse_timer_.SetOwner(this);
    Bind(wxEVT_TIMER, &CNewInboxDlg::OnBrowseTimer, this, browse_timer_.GetId());
}

// Does the clean-up again that EndModal does, for a dialog destroyed without going through it.
// EndModal leaves update_subscription_ at 0, so that subscription is not released twice.
CNewInboxDlg::~CNewInboxDlg() {
    CancelBrowse();
    mainwnd::SetInboxDialogOpen(false);
    if (update_event_ && update_subscription_) update_event_->Unsubscribe(update_subscription_);
    if (status_event_ && status_subscription_) status_event_->Unsubscribe(status_subscription_);
    // The picture control and the list hold plain pointers to picture_bitmap_ and images_. Those
    // members are destroyed before the base class destroys the child windows, so the pointers are
    // taken back first.
    if (picture_) picture_->SetBitmap(nullptr);
    if (list_) list_->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
}

// Creates the controls, placed in dialog units, and connects their events. The plain text and the
// picture with its comment share one area: text_ spans 13 to 407, while picture_ spans 13 to 83
// and comment_ 88 to 407. ShowItemText therefore shows one of the two arrangements and hides the
// other.
void CNewInboxDlg::BuildTemplate() {
    auto place = [this](wxWindow* w, int x, int y, int cx, int cy) {
        const wxRect r = DluRect(x, y, cx, cy);
        w->SetPosition(r.GetPosition());
        w->SetSize(r.GetSize());
        return w;
    };
    list_ = new CInboxList(this, IDC_INBOX_LIST);
    list_->text = [this](long item, long column) { return CellText(item, column); };
    list_->icon = [this](long item) { return CellIcon(item); };
    place(list_, 7, 4, 406, 128);
    hint_ = new CLabel(this, IDC_INBOX_HINT, LoadTarvoString(6225));
    place(hint_, 7, 135, 406, 11);
    place(new CDlgButton(this, IDC_INBOX_MARK_READ, "&Mark as Read"), 7, 150, 62, 14);
    place(new CDlgButton(this, IDC_INBOX_IGNORE, "Ignore &Sender"), 73, 150, 62, 14);
    place(new CDlgButton(this, IDC_INBOX_OPTIONS, "O&ptions..."), 139, 150, 62, 14);
    place(new CDlgButton(this, IDC_INBOX_CLEAR, "Clea&r Inbox"), 205, 150, 62, 14);
    place(new CGrpBox(this, 4085, wxString()), 7, 168, 406, 90);
    text_ = new wxTextCtrl(this, IDC_INBOX_TEXT, wxString(), wxDefaultPosition, wxDefaultSize,
                           wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
    place(text_, 13, 176, 394, 76);
    picture_ = new CRoundedPic(this, IDC_INBOX_PICTURE);
    picture_->SetBorder(true);
    picture_->SetOwner(this);
    place(picture_, 13, 176, 70, 76);
    picture_->Hide();
    comment_ = new wxTextCtrl(this, IDC_INBOX_COMMENT, wxString(), wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
    place(comment_, 88, 176, 319, 76);
    comment_->Hide();
    auto* close = new CDlgButton(this, IDOK, "&Close");
    place(close, 363, 263, 50, 14);
    close->SetDefault();

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { MarkAsRead(); }, IDC_INBOX_MARK_READ);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { IgnoreSender(); }, IDC_INBOX_IGNORE);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            CInOptionsDlg options(this);
            options.DoModal();
        },
        IDC_INBOX_OPTIONS);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { ClearInbox(); }, IDC_INBOX_CLEAR);
    list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
        // While filling_ is set the row count is being changed, and a selection event from that
        // must not show an item; the code that fills shows the right one afterwards.
        if (!filling_ && e.GetIndex() >= 0) ShowItem(e.GetIndex());
    });
    list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) {
        // Acts only when nothing is left selected; a move to another row is handled by the
        // selected event.
        if (list_->GetSelectedItemCount() == 0) UpdateButtons();
    });
    list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) {
        if (e.GetIndex() >= 0) OpenItem(e.GetIndex());
    });
    Bind(controls::EVT_WINDOW_MESSAGE, &CNewInboxDlg::OnWindowMessage, this);
}

bool CNewInboxDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    SetEscapeResult(IDCANCEL);
    // The message target must exist before either subscription, as both events post to it.
    target_ = controls::WxWindowTarget::Create(this);
    status_event_ = GetLiveEventRegistry()->GetOrCreate("CONTACT_NS_STATUS_CHANGE");
    status_subscription_ = status_event_->SubscribeWindow(target_, kStatusMsg, 0);

    hint_->SetFontBold(true);
    hint_->SetFontSize(14);
    hint_->SetBkColor(DialogBackground());
    hint_->SetTextColor(ReadableText(GetTheme().GetWxColor(26), DialogBackground()));

    // The order in which the icons are added fixes the image index that CellIcon returns, so it
    // must stay in step with the icon numbers of InboxRowFor.
    images_ = std::make_unique<wxImageList>(16, 16, true, 8);
    for (int id : dialogs::sharing::kInboxIconIds) images_->Add(LoadResourceIcon(id, 16));
    list_->SetImageList(images_.get(), wxIMAGE_LIST_SMALL);
    // Widths from the list's font, once.
    const int date = list_->GetTextExtent("Wew Wew 00, 0000 - 00:00").GetWidth() + 2 + 12;
    // The last column takes what the others leave. With a character width of 6, forty is 240, from
    // is 122 and content is 162; a client width of 620, a date column of 150 and a scroll bar of
    // 17 leave 144. At a client width of 500 only 24 would be left, so the column gets its minimum
    // of 60 and the list scrolls sideways.
    const int forty = list_->GetCharWidth() * 40;
    const int from = forty / 2 + 2;
    const int content = forty * 2 / 3 + 2;
    const int rest = list_->GetClientSize().GetWidth() - 24 - date - from - content -
                     wxSystemSettings::GetMetric(wxSYS_VSCROLL_X) - 1;
    list_->InsertColumn(0, wxString(), wxLIST_FORMAT_LEFT, 24);
    list_->InsertColumn(1, LoadTarvoString(8153), wxLIST_FORMAT_LEFT, date);
    list_->InsertColumn(2, LoadTarvoString(8156), wxLIST_FORMAT_LEFT, from);
    list_->InsertColumn(3, LoadTarvoString(8152), wxLIST_FORMAT_LEFT, content);
    list_->InsertColumn(4, LoadTarvoString(8219), wxLIST_FORMAT_LEFT, std::max(rest, 60));

    UpdateButtons();
    // The rows are listed before arrivals are subscribed to, and the dialog is marked open last,
    // so that an arrival announced because of that mark already has a listener.
    FillFromDatabase();
    update_event_ = GetLiveEventRegistry()->GetOrCreate(mainwnd::kInboxUpdateEvent);
    update_subscription_ = update_event_->SubscribeWindow(target_, kArrivalMsg, 0);
    mainwnd::SetInboxDialogOpen(true);
    return true;
}

CInboxList::CInboxList(wxWindow* parent, int id)
    : CImageListCtrl(
          parent, id, wxDefaultPosition, wxDefaultSize,
          wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxBORDER_THEME) {}

wxString CInboxList::OnGetItemText(long item, long column) const {
    return text ? text(item, column) : wxString();
}

int CInboxList::OnGetItemImage(long item) const {
    return icon ? icon(item) : -1;
}

int CInboxList::OnGetItemColumnImage(long item, long column) const {
    return column == 0 ? OnGetItemImage(item) : -1;
}

// Returns null for an index outside the list. Callers pass GetFirstSelected() straight in and rely
// on this, as it is -1 when nothing is selected.
CT_InBox* CNewInboxDlg::RowAt(long index) const {
    if (index < 0 || index >= static_cast<long>(rows_.size())) return nullptr;
    return rows_[index];
}

// A virtual list knows only its row count, so this must follow a change in the size of rows_. The
// full repaint is needed as well, since a sort can move rows without changing the count.
void CNewInboxDlg::ShowRowCount() {
    list_->SetItemCount(static_cast<long>(rows_.size()));
    list_->Refresh();
}

// Fetches the rows into the cache, lists those AddItemRow accepts, and selects the newest. A
// failed fetch leaves the list empty and only sets the buttons. Rows that are not accepted stay in
// the cache unlisted, so the cache can hold more rows than the list.
void CNewInboxDlg::FillFromDatabase() {
    if (!DBFetchInbox(&cache_)) {
        UpdateButtons();
        return;
    }
    filling_ = true;
    rows_.reserve(cache_.GetCount());
    for (const auto& [key, row] : cache_) AddItemRow(row.get());
    SortRows();
    ShowRowCount();
    filling_ = false;
    if (list_->GetItemCount() > 0) {
        list_->SelectItem(0);
        ShowItem(0);
    } else {
        UpdateButtons();
    }
}

wxString CNewInboxDlg::CellText(long index, long column) const {
    const CT_InBox* row = RowAt(index);
    if (!row || column == 0) return wxString();
    if (column == 1) return wxString::FromUTF8(FormatLongDateTime(row->INDate.Value()));
    const bool online = actions_.is_online && actions_.is_online(row->INCLGuid.Value());
    // The ignored flag is passed as false because that test was made when the row was listed. A
    // sender ignored later keeps his visible rows and their texts until the inbox is filled again.
    const auto text = dialogs::sharing::InboxRowFor(*row, online, false);
    if (!text) return wxString();
    switch (column) {
        case 2:
            return wxString::FromUTF8(text->from);
        case 3:
            return wxString::FromUTF8(text->content);
        default:
            return wxString::FromUTF8(text->status);
    }
}

int CNewInboxDlg::CellIcon(long index) const {
    const CT_InBox* row = RowAt(index);
    if (!row) return -1;
    const bool online = actions_.is_online && actions_.is_online(row->INCLGuid.Value());
    const auto text = dialogs::sharing::InboxRowFor(*row, online, false);
    return text ? text->icon : -1;
}

// Appends the row if InboxRowFor has something to show for it, and returns whether it did. The
// caller sorts and updates the list count afterwards. The row must already belong to cache_,
// because rows_ keeps just the pointer.
bool CNewInboxDlg::AddItemRow(CT_InBox* row) {
    if (!row) return false;
    const std::string sender = row->INCLGuid.Value();
    const bool network =
        dialogs::sharing::InboxKindOf(row->INType.Value()) == dialogs::sharing::InboxKind::kNetwork;
    // Network items are exempt from the ignore test, so blocking a contact cannot hide them.
    const bool ignored = !network && actions_.is_ignored && actions_.is_ignored(sender);
    // Only whether there is a result matters here; the online state is passed as false and
    // CellText asks for the real one when painting.
    if (!dialogs::sharing::InboxRowFor(*row, false, ignored)) return false;
    rows_.push_back(row);
    return true;
}

// The sort is stable, so rows that compare equal keep their order and a new arrival, appended
// last, lands below its equals.
void CNewInboxDlg::SortRows() {
    std::stable_sort(rows_.begin(), rows_.end(), [](const CT_InBox* a, const CT_InBox* b) {
        return dialogs::sharing::InboxNewerFirst(*a, *b);
    });
}

// Sets the buttons from the list alone: marking and ignoring need a selection, clearing needs just
// one row. The hint shows the standard text for an empty list and is blank otherwise. ShowItemHint
// then narrows this for the selected row.
void CNewInboxDlg::UpdateButtons() {
    const bool any = list_->GetItemCount() > 0;
    const bool selected = list_->GetSelectedItemCount() > 0;
    SetControlEnabled(IDC_INBOX_MARK_READ, any && selected);
    SetControlEnabled(IDC_INBOX_IGNORE, any && selected);
    SetControlEnabled(IDC_INBOX_CLEAR, any);
    hint_->SetText(any ? wxString() : wxString(LoadTarvoString(6225)));
}

void CNewInboxDlg::ShowItem(long index) {
    const CT_InBox* row = RowAt(index);
    if (!row) return;
    ShowItemText(*row);
    ShowItemHint(*row);
}

void CNewInboxDlg::ShowItemText(const CT_InBox& row) {
    std::vector<std::uint8_t> bytes;
    // A missing or empty text blob shows as an empty text, so the text of the item shown before
    // does not stay on screen.
    const std::string text =
        DBGetTextBlob(&row, &bytes) && !bytes.empty() ? dialogs::sharing::InboxDisplayText(bytes) : "";
    if (dialogs::sharing::InboxKindOf(row.INType.Value()) == dialogs::sharing::InboxKind::kComment) {
        // The control points at the member bitmap, so it is detached before the new thumbnail is
        // loaded and attached again only if loading worked. After a failure GetBitmap() is null,
        // and OnWindowMessage uses that to keep the viewer from opening.
        picture_bitmap_ = pictures::Bitmap();
        picture_->SetBitmap(nullptr);
        if (LoadTurnedThumbnail(row.INConGd.Value(), &picture_bitmap_)) picture_->SetBitmap(&picture_bitmap_);
        picture_->Show();
        comment_->Show();
        text_->Hide();
        picture_->Refresh();
        comment_->ChangeValue(wxString::FromUTF8(text));
    } else {
        picture_->Hide();
        comment_->Hide();
        text_->Show();
        text_->ChangeValue(wxString::FromUTF8(text));
    }
}

void CNewInboxDlg::ShowItemHint(const CT_InBox& row) {
    // Must come first: it enables the buttons again for a selected row, and the code below only
    // disables. In the other order the limits of this row would be lost.
    UpdateButtons();
    const std::string sender = row.INCLGuid.Value();
    dialogs::sharing::InboxHintFacts facts;
    const bool network =
        dialogs::sharing::InboxKindOf(row.INType.Value()) == dialogs::sharing::InboxKind::kNetwork;
    // For network items the three facts about the sender stay false and the contact lookups are
    // not made.
    facts.sender_online = !network && actions_.is_online && actions_.is_online(sender);
    facts.sender_ignored = !network && actions_.is_ignored && actions_.is_ignored(sender);
    facts.known = !network && actions_.is_known && actions_.is_known(sender);
    facts.own_unavailable = actions_.own_unavailable && actions_.own_unavailable();
    const dialogs::sharing::InboxHint hint = HintFor(row, facts);
    if (!hint.mark_read_enabled) DisableControl(IDC_INBOX_MARK_READ);
    if (!hint.ignore_enabled) DisableControl(IDC_INBOX_IGNORE);
    hint_->SetText(hint.string_id ? wxString(LoadTarvoString(hint.string_id)) : wxString());
}

void CNewInboxDlg::MarkAsRead() {
    const long index = list_->GetFirstSelected();
    CT_InBox* row = RowAt(index);
    if (!row) return;
    if (actions_.mark_read) actions_.mark_read(row);
    // The action changes the row object itself, and the list reads icon and texts from it on
    // repaint, so repainting one line is enough.
    list_->RefreshItem(index);  // the read icon
}

// Blocks the sender of the selected row and marks that row read. Network items and senders already
// blocked are left alone. The block is looked up and stored directly in the database, not through
// actions_. The rows of this sender stay listed, since AddItemRow tests for blocked senders only
// when a row is added.
void CNewInboxDlg::IgnoreSender() {
    const long index = list_->GetFirstSelected();
    CT_InBox* row = RowAt(index);
    if (!row || dialogs::sharing::InboxKindOf(row->INType.Value()) == dialogs::sharing::InboxKind::kNetwork)
        return;
    const std::string sender = row->INCLGuid.Value();
    if (DBIsBlockedContact(sender)) return;
    // The alias is stored as the name, or the user name if the alias is empty.
    const std::string name = row->INAlias.Value().empty() ? row->INUName.Value() : row->INAlias.Value();
    DBAddBlockedContact(sender, name);
    if (actions_.mark_read) actions_.mark_read(row);
    list_->RefreshItem(index);  // the read icon
    // Only the facts about the sender have changed, so hint and buttons are worked out again while
    // the text or picture stays.
    ShowItemHint(*row);
}

void CNewInboxDlg::ClearInbox() {
    if (list_->GetItemCount() == 0) return;
    std::vector<const CT_InBox*> rows;
    for (const CT_InBox* row : rows_) rows.push_back(row);
    CYesNoDlg ask(dialogs::sharing::ClearQuestionFor(rows), this);
    if (ask.DoModal() != IDYES) return;
    // A row whose deletion failed stays listed (the cache keeps every row until the dialog goes).
    list_->DeselectAll();
    // Rows that could not be deleted, or have no id to delete them by, are collected in their old
    // order. If one deletion in five rows fails, kept holds that single row, which is then
    // selected and shown at index 0.
    std::vector<CT_InBox*> kept;
    for (CT_InBox* row : rows_) {
        if (row->INUni.Value().empty() || !DBDeleteInboxItem(row)) kept.push_back(row);
    }
    rows_.swap(kept);
    ShowRowCount();
    UpdateButtons();
    if (list_->GetItemCount() > 0) {
        list_->SelectIfInRange(0);
        ShowItem(0);
    } else {
        text_->ChangeValue(wxString());
        comment_->ChangeValue(wxString());
    }
    // Runs after the deletions, so that the count is taken from what is left.
    if (actions_.refresh_unread) actions_.refresh_unread();
}

// Carries out what PlanOpenItem decides for the row. If the user does not get online, nothing
// happens and the row is not marked read. Otherwise the facts are gathered once, the plan is made
// from them, and its steps run in order, each only if the plan asks for it and the action is set.
void CNewInboxDlg::OpenItem(long index) {
    CT_InBox* row = RowAt(index);
    if (!row) return;
    if (actions_.ensure_online && !actions_.ensure_online()) return;
    const std::string sender = row->INCLGuid.Value();
    dialogs::sharing::InboxOpenFacts facts;
    facts.sender_online = actions_.is_online && actions_.is_online(sender);
    facts.adult_hidden = actions_.adult_hidden && actions_.adult_hidden();
    facts.own_unavailable = actions_.own_unavailable && actions_.own_unavailable();
    facts.sender_ignored = actions_.is_ignored && actions_.is_ignored(sender);
    const dialogs::sharing::InboxOpenPlan plan = PlanOpenItem(*row, facts);
    // A refused adult item is marked read but nothing else is done with it: no contact is added,
    // no coupon is sent and no album is opened.
    if (plan.adult_refused) {
        CErrorDlg(6374, this).DoModal();
        if (actions_.mark_read) actions_.mark_read(row);
        list_->RefreshItem(index);  // the read icon
        return;
    }
    if (plan.add_contact && actions_.add_contact) actions_.add_contact(*row);
    if (!plan.server_coupon.empty() && actions_.send_server_coupon)
        actions_.send_server_coupon(plan.server_coupon);
    if (plan.peer_coupon && actions_.send_peer_coupon)
        actions_.send_peer_coupon(sender, row->INSndrG.Value(), plan.claim_code);
    if (actions_.mark_read) actions_.mark_read(row);
    list_->RefreshItem(index);  // the read icon
    if (!plan.open_link.empty() && actions_.open_url) actions_.open_url(plan.open_link);
    // This may only start the timer and return, so a chat asked for by the same plan opens without
    // waiting for the sender.
    if (plan.browse_album) StartBrowse(sender, row->INConGd.Value());
    if (plan.chat && actions_.open_chat) actions_.open_chat(sender);
}

// Asks for the sender's identity and shows the album at once if the sender is online or no waits
// are set; otherwise it arms the first wait. A wait already running is dropped. CancelBrowse
// empties browse_contact_ and browse_album_, so the arguments must not refer to those members.
void CNewInboxDlg::StartBrowse(const std::string& contact, const std::string& album) {
    if (contact.empty()) return;
    CancelBrowse();
    browse_contact_ = contact;
    browse_album_ = album;
    browse_step_ = 0;
    busy_ = std::make_unique<CBusyCursor>();
    if (actions_.request_identity) actions_.request_identity(contact);
    if ((actions_.is_online && actions_.is_online(contact)) || browse_waits.empty()) {
        FinishBrowse();
        return;
    }
    browse_timer_.StartOnce(browse_waits[0]);
}

// Looks again for the sender after each wait. With the default steps the looks come 500, 1100,
// 1800, 2600, 3500 and 4500 ms after the start; the sixth raises browse_step_ to 6, the number of
// waits, and finishes even if the sender is still offline. The bound is tested before browse_waits
// is indexed.
void CNewInboxDlg::OnBrowseTimer(wxTimerEvent&) {
    ++browse_step_;
    const bool online = actions_.is_online && actions_.is_online(browse_contact_);
    if (online || browse_step_ >= browse_waits.size()) {
        FinishBrowse();
        return;
    }
    browse_timer_.StartOnce(browse_waits[browse_step_]);
}

void CNewInboxDlg::FinishBrowse() {
    browse_timer_.Stop();
    // The wait cursor goes before the album is opened, so it does not stay on during that work.
    busy_.reset();
    // The album is shown whether or not the sender came online: the main pane handles an
    // owner it cannot reach.
    if (!browse_album_.empty() && actions_.browse_album)
        actions_.browse_album(browse_album_, browse_contact_);
    // Cleared only after the call, because the action receives references to these two strings.
    browse_contact_.clear();
    browse_album_.clear();
}

// Ends a wait without showing the album. It does no harm when no wait is running, so the
// destructor and StartBrowse can call it unconditionally.
void CNewInboxDlg::CancelBrowse() {
    browse_timer_.Stop();
    busy_.reset();
    browse_contact_.clear();
    browse_album_.clear();
}

void CNewInboxDlg::EndModal(int result) {
    CancelBrowse();
    mainwnd::SetInboxDialogOpen(false);
    if (update_event_ && update_subscription_) {
        update_event_->Unsubscribe(update_subscription_);
        // Zero tells the destructor that this subscription is already released. The status
        // subscription is left for the destructor.
        update_subscription_ = 0;
    }
    // wxDialog expects EndModal only while the modal loop runs, so the base is not called for a
    // dialog shown another way or already ended.
    if (IsModal()) CTarvoDlg::EndModal(result);
}

void CNewInboxDlg::OnWindowMessage(controls::WindowMessageEvent& event) {
    const unsigned msg = event.GetMessage();
    if (msg == kStaticPicDoubleClick) {
        // The commented picture opens in the viewer.
        const CT_InBox* row = RowAt(list_->GetFirstSelected());
        if (row && !row->INConGd.Value().empty() && picture_->GetBitmap())
            mainwnd::DialogLauncher().ShowPictureViewer(this, row->INConGd.Value());
        event.SetResult(1);
        return;
    }
    if (msg != kArrivalMsg && msg != kStatusMsg) {
        event.Skip();
        return;
    }
    // The message carries only a key to its arguments, which are kept by the event that posted it,
    // so the list must be taken from that same event. For both events text 0 is an id; a status
    // change has a number at 1, non-zero when the contact came online.
    CLiveEvent* source = msg == kArrivalMsg ? update_event_ : status_event_;
    if (!source) return;
    ArgListRef list(source->PopArgList(static_cast<int>(event.GetLParam())));
    if (!list) return;
    const char* first = list->Text(0);
    const std::string id = first ? first : "";
    if (msg == kArrivalMsg) {
        OnArrival(id);
    } else {
        OnStatusChange(id, (*list)[1] != 0);
    }
}

void CNewInboxDlg::OnArrival(const std::string& id) {
    auto row = std::make_unique<CT_InBox>();
    // The message brings just the id; the content is read from the database, and an id not found
    // there is ignored.
    if (id.empty() || !DBGetMatchingUniGuid(id, row.get())) return;
    // A row already listed (written again: read, answered, its text changed) is rewritten in
    // place and keeps its position.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!platform::EqualsNoCase(rows_[i]->INUni.Value(), id)) continue;
        // The content is copied into the existing object instead of replacing it, so the pointer
        // in rows_ and the entry in cache_ stay valid.
        row->CopyTo(rows_[i]);
        const long at = static_cast<long>(i);
        list_->RefreshItem(at);  // texts and icon are read again from the row
        if (list_->GetFirstSelected() == at) ShowItem(at);
        return;
    }
    const long selected = list_->GetFirstSelected();
    // Kept because row is empty after the move. From then on the cache owns the object, as rows_
    // requires, even if AddItemRow does not list it.
    CT_InBox* raw = row.get();
    cache_.SetAt(raw->INUni.Value(), std::move(row));
    if (!AddItemRow(raw)) return;
    SortRows();
    // The selection stays at its position (single selection: a row sorted above the selected
    // one takes it, as the list always did).
    filling_ = true;
    ShowRowCount();
    filling_ = false;
    if (selected >= 0) {
        list_->SelectItem(selected);
        ShowItem(selected);
    }
}

void CNewInboxDlg::OnStatusChange(const std::string& contact, bool came_online) {
    if (contact.empty()) return;
    // An offline notice is dropped if the contact counts as online by the time it is handled,
    // since messages can arrive after the state has changed again.
    if (!came_online && actions_.is_online && actions_.is_online(contact)) return;
    bool rewrote = false;
    for (long i = 0; i < static_cast<long>(rows_.size()); ++i) {
        const CT_InBox* row = rows_[i];
        if (dialogs::sharing::InboxKindOf(row->INType.Value()) == dialogs::sharing::InboxKind::kNetwork)
            continue;
        if (!platform::EqualsNoCase(row->INCLGuid.Value(), contact)) continue;
        list_->RefreshItem(i);  // texts and icon are read again with the new state
        rewrote = true;
    }
    const long selected = list_->GetFirstSelected();
    // The selected item is shown again once some row of this contact was repainted, because its
    // hint and buttons depend on whether the sender is online.
    if (rewrote && selected >= 0) ShowItem(selected);
}
