/*
 * Gathers recipients, an album and a message in one modal window and starts the share. The setters
 * and button handlers change recipients_ and album_guid_, and FillList and ShowAlbum redraw the
 * controls from them; a setter does not redraw, so presets belong before DoModal. OnInitDialog
 * starts with the limits held in the settings store and launches a fetch whose end arrives in
 * OnWindowMessage, so sharing need not wait for it. OnShare saves the message, checks the input
 * step by step and passes one request to ShareAlbum; the dialog closes with IDOK only when that
 * succeeds.
 */
#include "dialogs/sharing/quick_share_dlg.h"

#include <wx/checkbox.h>
#include <wx/imaglist.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/dialog/message_boxes.h"
#include "controls/email_picker.h"
#include "controls/lists/check_combo.h"
#include "controls/lists/custom_list.h"
#include "controls/live_button.h"
#include "controls/model/dialog/strip_model.h"
#include "controls/resource_images.h"
#include "controls/static_pic.h"
#include "controls/wx_window_target.h"
#include "core/live_option.h"
#include "core/string_table.h"
#include "database/db_files.h"
#include "database/db_inbox.h"
#include "database/db_tables.h"
#include "database/record_helpers.h"
#include "dialogs/account/prompts.h"
#include "dialogs/sharing/share_dlg.h"
#include "dialogs/sharing/share_private_dlg.h"
#include "mainwnd/dialog_launcher.h"
#include "pictures/album_cards.h"
#include "services/album_records.h"
#include "services/contacts.h"
#include "controls/gui_helpers.h"

namespace {

constexpr int kQuickShareBanner = 14179;
constexpr unsigned kLimitsArrivedMsg = 0x0401;  // the limits worker has ended
// The position here is the image index in the recipient list, so the order must agree with what
// IconFor returns.
constexpr int kIconIds[4] = {6128, 6127, 6120, 14112};

}  // namespace

// The checks run in order and stop at the first that fails: an empty guid never reaches the
// database, and empty data never reaches the decoder.
bool LoadTurnedThumbnail(const std::string& file_guid, pictures::Bitmap* out) {
    std::vector<std::uint8_t> bytes;
    if (file_guid.empty() || !GetFileThumbnailBytes(file_guid, &bytes) || bytes.empty() ||
        !pictures::DecodeJpegToBitmap(bytes.data(), bytes.size(), out)) {
        return false;
    }
    CT_FileInfo row;
    // A picture whose record cannot be read is still shown, just unturned: turn stays 0 and the
    // result is true.
    const int turn = DBGetFileInfoAndWait(file_guid, &row) ? controls::StaticPicTurn(row.FI_Rotate.value) : 0;
    if (turn) *out = pictures::Rotate(*out, turn);
    return true;
}

// A null store selects g_userOptions. The ports, capacity and is_online get working defaults here,
// early enough for a caller to replace them before OnInitDialog uses them.
CQuickShareDlg::CQuickShareDlg(wxWindow* parent, CLiveOption* store)
    : CTarvoDlg(IDD_QUICK_SHARE, parent, 6329, kQuickShareBanner), store_(store ? store : &g_userOptions) {
    SetTemplate(290, 328, "Share");
    ports = dialogs::sharing::DefaultSharePorts();
    capacity = dialogs::sharing::DefaultCapacityRequest();
    is_online = [](const std::string& guid) { return IsContactOnline(guid); };
}

CQuickShareDlg::~CQuickShareDlg() {
    // The cells point into thumbs_; they go with the window, but not before being emptied.
    ClearThumbnails();
    // images_ is a member, so it is destroyed before the base class destroys the child windows;
    // the list has to let go of it first. list_ is null when the template was never built.
    if (list_) list_->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
}

// An empty guid leaves this dialog without an album but keeps the stored last selection, which
// BrowseForAlbum starts from.
void CQuickShareDlg::SetAlbumGuid(const std::string& album_guid) {
    album_guid_ = album_guid;
    if (!album_guid.empty()) store_->SetString("LastSelectedAlbumGuid", album_guid);
}

// The online flag is ignored: FillList asks is_online again each time it draws the row.
void CQuickShareDlg::SetRecipientContact(const std::string& guid, const std::string& name, bool) {
    recipients_.Add({dialogs::sharing::kRecipientMember, name, guid, ""});
}

void CQuickShareDlg::SetRecipientGroup(const std::string& guid, const std::string& name) {
    recipients_.Add({dialogs::sharing::kRecipientGroup, name, guid, ""});
}

void CQuickShareDlg::BuildTemplate() {
    auto place = [this](wxWindow* w, int x, int y, int cx, int cy) {
        const wxRect r = DluRect(x, y, cx, cy);
        w->SetPosition(r.GetPosition());
        w->SetSize(r.GetSize());
        return w;
    };
    place(new CGrpBox(this, 4085, "Step 1: Choose recipients"), 6, 3, 278, 124);
    list_ = new CImageListCtrl(this, IDC_QS_RECIPIENTS, wxDefaultPosition, wxDefaultSize,
                               wxLC_REPORT | wxBORDER_THEME);
    place(list_, 12, 16, 266, 86);
    place(new CDlgButton(this, IDC_QS_ADD_EMAIL, "Add &Email Addresses..."), 12, 107, 92, 14);
    place(new CDlgButton(this, IDC_QS_ADD_CONTACTS, "Add &Tarvo Contacts...."), 108, 107, 92, 14);
    place(new CDlgButton(this, IDC_QS_REMOVE, "&Remove"), 228, 107, 50, 14);

    place(new CGrpBox(this, 4086, "Step 2: Select album"), 6, 131, 278, 92);
    place(new CDlgButton(this, IDC_QS_BROWSE, "&Browse for Album..."), 12, 144, 80, 14);
    album_name_ = new wxStaticText(this, IDC_QS_ALBUM_NAME, LoadTarvoString(6330), wxDefaultPosition,
                                   wxDefaultSize, wxALIGN_RIGHT | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    place(album_name_, 96, 147, 182, 9);
    place(new CRoundedFrame(this, 12110), 12, 162, 266, 56);
    // The count must match cells_ and kQuickShareThumbIds. Cells are 33 units apart and 29 wide:
    // the last one starts at 16 + 7 * 33 = 247 and ends at 276, just inside the frame, which ends
    // at 278.
    for (int i = 0; i < 8; ++i) {
        cells_[i] = new CRoundedPic(this, kQuickShareThumbIds[i]);
        place(cells_[i], 16 + i * 33, 166, 29, 48);
        cells_[i]->SetOwner(this);
    }

    place(new CGrpBox(this, 4087, "Step 3: Add personal message"), 6, 227, 278, 76);
    message_ = new wxTextCtrl(this, IDC_QS_MESSAGE, wxString(), wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_WORDWRAP);
    place(message_, 12, 240, 266, 44);
    remember_ = new wxCheckBox(this, IDC_QS_REMEMBER, "Re&member this personal message");
    place(remember_, 12, 288, 200, 10);
    auto* share = new CDlgButton(this, IDC_QS_SHARE, "&Share!");
    place(share, 178, 309, 50, 14);
    share->SetDefault();
    place(new CDlgButton(this, IDCANCEL, "&Cancel"), 234, 309, 50, 14);

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddEmail(); }, IDC_QS_ADD_EMAIL);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddContacts(); }, IDC_QS_ADD_CONTACTS);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); }, IDC_QS_REMOVE);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowse(); }, IDC_QS_BROWSE);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnShare(); }, IDC_QS_SHARE);
    list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateRemove(); });
    list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateRemove(); });
    message_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnMessageChanged(); });
    Bind(controls::EVT_WINDOW_MESSAGE, &CQuickShareDlg::OnWindowMessage, this);
}

bool CQuickShareDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    // The stored limits serve until the fetch ends, so limits_ is already filled if the user
    // shares before that.
    limits_ = dialogs::sharing::LoadHostingLimits(*store_);
    // The target must exist before the fetch starts, because the worker reports through it and not
    // through the dialog.
    target_ = controls::WxWindowTarget::Create(this);
    mailbox_ = StartHostingLimitsFetch(capacity, store_, target_, kLimitsArrivedMsg);

    images_ = std::make_unique<wxImageList>(16, 16, true, 4);
    for (int id : kIconIds) images_->Add(LoadResourceIcon(id, 16));
    list_->SetImageList(images_.get(), wxIMAGE_LIST_SMALL);
    // Leaves room for a vertical scroll bar and the 22-pixel icon column. With a client width of
    // 400 and a 17-pixel bar, rest is 359 and the text columns get 179 each; 22 + 179 + 179 = 380
    // fits in the 383 that remain, so no horizontal scrolling is needed.
    const int rest = list_->GetClientSize().GetWidth() - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X) - 24;
    list_->InsertColumn(0, wxString(), wxLIST_FORMAT_LEFT, 22);
    list_->InsertColumn(1, LoadTarvoString(6341), wxLIST_FORMAT_LEFT, rest / 2);
    list_->InsertColumn(2, LoadTarvoString(6342), wxLIST_FORMAT_LEFT, rest / 2);

    // These calls need the finished list: FillList writes to columns 1 and 2, and UpdateRemove
    // reads the selection that FillList has just reset.
    ShowAlbum();
    FillList();
    LoadShareMessage();
    UpdateRemove();
    return true;
}

// Handles two messages, a double click on a thumbnail and the end of the limits fetch; others are
// skipped so that further handlers can see them.
void CQuickShareDlg::OnWindowMessage(controls::WindowMessageEvent& event) {
    if (event.GetMessage() == kStaticPicDoubleClick) {
        // A thumbnail's picture opens in the viewer.
        const auto* shown = reinterpret_cast<const pictures::Bitmap*>(event.GetWParam());
        // The message carries the address of the bitmap shown, so the cell is found by comparing
        // it with the addresses in thumbs_. The same index in thumb_files_ then names the file,
        // which is why both must be filled in the same order.
        for (std::size_t i = 0; i < thumb_files_.size() && i < thumbs_.size(); ++i) {
            if (shown && shown == &thumbs_[i])
                mainwnd::DialogLauncher().ShowPictureViewer(this, thumb_files_[i]);
        }
        event.SetResult(1);
        return;
    }
    if (event.GetMessage() != kLimitsArrivedMsg) {
        event.Skip();
        return;
    }
    // The worker stored the settings already; the dialog only takes the values.
    if (mailbox_) {
        // Take may yield nothing; limits_ then keeps the values loaded from the store.
        if (auto limits = mailbox_->Take()) limits_ = *limits;
    }
}

// Rebuilds the rows in the order of Sorted(), on which OnRemove relies to get from a row back to
// its record. The old selection is lost with the old rows, so callers follow up with UpdateRemove.
void CQuickShareDlg::FillList() {
    list_->Freeze();
    list_->DeleteAllItems();
    long row = 0;
    for (const dialogs::sharing::RecipientRecord& r : recipients_.Sorted()) {
        // Only members are asked for their online state; e-mail addresses and groups get the icon
        // for not online.
        const bool online = r.kind == dialogs::sharing::kRecipientMember && is_online && is_online(r.guid);
        const long at = list_->InsertItem(row++, wxString(), IconFor(r, online));
        list_->SetItem(at, 1, wxString::FromUTF8(r.name));
        list_->SetItem(
            at, 2, wxString::FromUTF8(r.kind == dialogs::sharing::kRecipientEmail ? r.email : std::string()));
    }
    list_->Thaw();
}

void CQuickShareDlg::UpdateRemove() {
    SetControlEnabled(IDC_QS_REMOVE, list_->GetSelectedItemCount() > 0);
}

// Turns whatever was chosen into an e-mail recipient: the kind is forced and the guid cleared.
// Each record is copied in the loop because it is changed before being added.
void CQuickShareDlg::AddEmailRecipients(const std::vector<dialogs::sharing::RecipientRecord>& chosen) {
    for (dialogs::sharing::RecipientRecord r : chosen) {
        r.kind = dialogs::sharing::kRecipientEmail;
        r.guid.clear();
        recipients_.Add(r);
    }
    FillList();
    UpdateRemove();
}

// Unlike AddEmailRecipients, this keeps the kind and guid of each record, so members and groups
// stay what they are.
void CQuickShareDlg::AddChosenRecipients(const std::vector<dialogs::sharing::RecipientRecord>& chosen) {
    for (const dialogs::sharing::RecipientRecord& r : chosen) recipients_.Add(r);
    FillList();
    UpdateRemove();
}

void CQuickShareDlg::OnAddEmail() {
    controls::EmailAddressMap chosen;
    if (SelectEmailAddresses(this, &chosen, true)) {
        std::vector<dialogs::sharing::RecipientRecord> records;
        // Entries without an address are dropped, since the address is all that identifies an
        // e-mail recipient here. The map key is not used.
        for (const auto& [key, rec] : chosen)
            if (!rec.email.empty())
                records.push_back({dialogs::sharing::kRecipientEmail, rec.name, "", rec.email});
        AddEmailRecipients(records);
    }
    UpdateRemove();
}

void CQuickShareDlg::OnAddContacts() {
    std::vector<dialogs::sharing::ShareChoiceRecord> chosen;
    CGetTarvoDlg dlg(this, &chosen);
    if (dlg.DoModal() == IDOK) {
        std::vector<dialogs::sharing::RecipientRecord> records;
        for (const dialogs::sharing::ShareChoiceRecord& c : chosen)
            records.push_back(
                {c.group ? dialogs::sharing::kRecipientGroup : dialogs::sharing::kRecipientMember, c.name,
                 c.guid, ""});
        AddChosenRecipients(records);
    }
    UpdateRemove();
}

// Removes the selected rows' records by key. Working on a copy of the sorted list keeps the row
// numbers valid while recipients_ shrinks.
void CQuickShareDlg::OnRemove() {
    // The rows are the sorted list: the same order gives each row's record.
    const std::vector<dialogs::sharing::RecipientRecord> rows = recipients_.Sorted();
    // Ends as the highest selected row, or stays -1 when nothing was selected. It counts in the
    // old numbering: with rows 1 and 3 of five selected, last is 3 although only rows 0 to 2
    // remain, and SelectPrevious is given that old index.
    long last = -1;
    for (long i = 0; i < list_->GetItemCount() && i < static_cast<long>(rows.size()); ++i) {
        if (list_->GetItemState(i, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) {
            recipients_.Remove(dialogs::sharing::RecipientKey(rows[i]));
            last = i;
        }
    }
    if (last < 0) return;
    FillList();
    if (list_->GetItemCount() > 0) list_->SelectPrevious(last);
    UpdateRemove();
}

// The picker starts from the stored last selection, not from album_guid_. Whatever non-empty guid
// it leaves is stored even after a cancel, but album_guid_ changes only when it reports success.
bool CQuickShareDlg::BrowseForAlbum() {
    std::string guid;
    store_->GetString("LastSelectedAlbumGuid", &guid);
    mainwnd::IDialogLauncher::AlbumPick how;
    how.include_offline = false;
    how.include_private = true;
    how.offer_new = false;
    const bool ok = mainwnd::DialogLauncher().PickAlbum(this, how, &guid);
    if (!guid.empty()) store_->SetString("LastSelectedAlbumGuid", guid);
    if (ok) album_guid_ = guid;
    return ok;
}

void CQuickShareDlg::OnBrowse() {
    if (BrowseForAlbum()) ShowAlbum();
}

// Shows the current album. One that was read but has no name gets the same label as no album, yet
// still shows its thumbnails; one that cannot be read clears them and leaves album_guid_ as it is.
void CQuickShareDlg::ShowAlbum() {
    CT_AlbumInfo row;
    const bool found = !album_guid_.empty() && ports.read_album && ports.read_album(album_guid_, &row);
    album_name_->SetLabel(found && !row.AI_AlbumNa.Value().empty()
                              ? wxString::FromUTF8(row.AI_AlbumNa.Value())
                              : wxString(LoadTarvoString(6330)));
    if (!found) {
        ClearThumbnails();
        return;
    }
    std::vector<std::string> files =
        ports.album_files ? ports.album_files(album_guid_) : std::vector<std::string>();
    // There are eight cells and eight bitmaps, so further files are not shown.
    if (files.size() > 8) files.resize(8);
    ShowThumbnails(files);
}

// Each cell drops its pointer before the bitmap behind it is replaced, so it cannot draw from
// released pixels. The destructor calls this too, when the cells may never have been created,
// hence the null check.
void CQuickShareDlg::ClearThumbnails() {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (cells_[i]) {
            cells_[i]->SetBitmap(nullptr);
            cells_[i]->Refresh();
        }
        thumbs_[i] = pictures::Bitmap();
    }
    thumb_files_.clear();
}

// A file without a usable thumbnail leaves its cell blank but keeps its place, so index i means
// the same file in files, thumbs_ and cells_. The cells point straight into thumbs_, whose
// elements must stay put while shown.
void CQuickShareDlg::ShowThumbnails(const std::vector<std::string>& files) {
    ClearThumbnails();
    thumb_files_ = files;
    for (std::size_t i = 0; i < files.size() && i < cells_.size(); ++i) {
        if (LoadTurnedThumbnail(files[i], &thumbs_[i])) cells_[i]->SetBitmap(&thumbs_[i]);
        cells_[i]->Refresh();
    }
}

// ChangeValue sends no text event, so OnMessageChanged does not run and the stored text has to be
// limited here. Without a stored message both the text and the remember box stay as created.
void CQuickShareDlg::LoadShareMessage() {
    std::string text;
    int found = 0;
    if (DBGetMsg(dialogs::sharing::kShareMessageSeq, &text, &found) && found == 1) {
        if (!text.empty())
            message_->ChangeValue(wxString::FromUTF8(dialogs::sharing::LimitShareMessage(text)));
        std::uint32_t keep = 0;
        store_->GetInt("KeepShareMessage", &keep);
        remember_->SetValue(keep != 0);
    }
}

// Cuts text that is too long as the user types or pastes. The sizes are those of the UTF-8 text,
// and equal sizes mean that nothing was cut, so the control and its caret are left alone.
void CQuickShareDlg::OnMessageChanged() {
    if (limiting_) return;
    const std::string text = Utf8(message_->GetValue());
    const std::string cut = dialogs::sharing::LimitShareMessage(text);
    if (cut.size() == text.size()) return;
    // Keeps the handler from entering itself while it replaces the text. The caret is then moved
    // to the end, because replacing the text does not keep its place.
    limiting_ = true;
    message_->ChangeValue(wxString::FromUTF8(cut));
    message_->SetInsertionPointEnd();
    limiting_ = false;
}

// The old message is deleted in either case: with the box ticked the new one takes its place, and
// with it cleared no earlier text comes back next time.
void CQuickShareDlg::SaveShareMessage() {
    const bool keep = remember_->GetValue();
    store_->SetInt("KeepShareMessage", keep ? 1 : 0);
    DBDeleteMsg(dialogs::sharing::kShareMessageSeq);
    if (keep)
        DBAddMsg(dialogs::sharing::kShareMessageSeq,
                 dialogs::sharing::LimitShareMessage(Utf8(message_->GetValue())));
}

// Returns whether sharing may go on. Any answer but Yes goes on with the empty profile; Yes opens
// the profile options, and their result decides. A setting that was never stored counts as 1, so
// the warning appears by default.
bool CQuickShareDlg::ConfirmEmptyProfile() {
    std::uint32_t check = 1;
    store_->GetInt("UploadProfileCheck", &check);
    if (check == 0 || !dialogs::sharing::IsProfileEmpty(*store_)) return true;
    CNoProfileDlg warn("UploadProfileCheck", this, store_);
    if (warn.DoModal() != IDYES) return true;
    return mainwnd::DialogLauncher().ProfileOptions(this);
}

// Here only Yes lets the share go on, the reverse of ConfirmEmptyProfile. An album that cannot be
// read passes without a question, which leaves the outcome to ShareAlbum.
bool CQuickShareDlg::ConfirmPrivateAlbum() {
    CT_AlbumInfo row;
    if (!ports.read_album || !ports.read_album(album_guid_, &row) || !services::IsPrivateAlbum(&row))
        return true;
    std::uint32_t check = 1;
    store_->GetInt("UploadPrivateCheck", &check);
    if (check == 0) return true;
    CSharePrivateDlg warn("UploadPrivateCheck", this, store_);
    return warn.DoModal() == IDYES;
}

void CQuickShareDlg::OnShare() {
    // Saved before the checks, so the text and the box setting are kept even when the share stops
    // below.
    SaveShareMessage();
    if (recipients_.empty()) {
        CErrorDlg(6347, this).DoModal();
        return;
    }
    // A missing album is first asked for; the error appears only if the picker ends without one.
    // After a successful pick the share continues without a second click.
    if (album_guid_.empty()) {
        if (!BrowseForAlbum()) {
            CErrorDlg(6346, this).DoModal();
            return;
        }
        ShowAlbum();
    }
    // The private-album question comes second and is not asked when the first one stops the share.
    if (!ConfirmEmptyProfile() || !ConfirmPrivateAlbum()) return;

    dialogs::sharing::ShareRequest request;
    request.album_guid = album_guid_;
    request.message = dialogs::sharing::LimitShareMessage(Utf8(message_->GetValue()));
    request.allowed_images = limits_.allowed_images();
    outcome_ = ShareAlbum(request, recipients_, ports);
    if (!outcome_.ok) {
        // Forgetting the vanished album makes the next click on Share open the picker instead of
        // trying the same guid again.
        if (outcome_.album_gone) {
            album_guid_.clear();
            ShowAlbum();
        }
        if (outcome_.error_string) CErrorDlg(outcome_.error_string, this).DoModal();
        return;
    }
    // The notice appears after this dialog has ended, so it belongs to the parent.
    wxWindow* owner = GetParent();
    EndModal(IDOK);
    ShowSuppressibleNotice(8336, "ShowHostedUploadHelper", owner, store_);
}
