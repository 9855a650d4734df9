/*
 * Builds and runs the tree of sent album invitations, with the selected batch's pictures and
 * message below it. FillBatches puts the batches into the tree at the start, and LoadInvites adds
 * a batch's invitations once it is selected or expanded. A tree item holds an index into rows_,
 * whose entries point to records owned by batch_cache_ and invite_cache_, so the tree, the table
 * and the caches must be filled and emptied together. OnInviteNotice then changes records and
 * cells in place, while suppress_ and initialising_ hold back tree events during setup and
 * teardown.
 */
#include "dialogs/history/invite_history_dlg.h"

#include <wx/dcclient.h>
#include <wx/imaglist.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include "controls/dialog/message_boxes.h"
#include "controls/lists/check_combo.h"
#include "controls/live_button.h"
#include "controls/painters.h"
#include "controls/theme.h"
#include "controls/wx_window_target.h"
#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_generic_cmds.h"
#include "dialogs/model/history/invite_history_rules.h"
#include "dialogs/model/history/view_history_rules.h"
#include "net/net_addresses.h"
#include "services/contacts.h"

using controls::kTreeNone;
using controls::TreeItemId;

namespace {

constexpr unsigned kDoubleClickMessage = 0x0203;
constexpr int kInviteRowColour = 31;

// An empty stamp gives an empty cell and never reaches the formatter.
std::string DateText(const std::string& stamp) { return stamp.empty() ? std::string() : FormatLongDateTime(stamp); }

// Column texts joined as the tree list keeps them.
std::string Columns(std::initializer_list<std::string> texts) {
    std::string joined;
    bool first = true;
    for (const std::string& t : texts) {
        // The separator goes before each text but the first, so four texts give three separators
        // and an empty last text still keeps its column.
        if (!first) joined += controls::kTreeListSeparator;
        joined += t;
        first = false;
    }
    return joined;
}

}  // namespace

CInviteHistTreeDlg::CInviteHistTreeDlg(wxWindow* parent) : CTarvoDlg(IDD_INVITE_HISTORY, parent, 6175, 14176) {
    SetTemplate(450, 262, "History");
}

// The image list is detached because images_, a member, is destroyed before the base class
// destroys the child windows, and the tree would be left with a dangling pointer. tree_ is null
// when BuildTemplate never ran.
CInviteHistTreeDlg::~CInviteHistTreeDlg() {
    suppress_ = true;
    notices_.Unsubscribe();
    pictures_.Clear();
    EmptyTree();
    if (tree_) tree_->SetImageList(nullptr);
}

void CInviteHistTreeDlg::BuildTemplate() {
    auto place = [this](wxWindow* w, int x, int y, int cx, int cy) {
        const wxRect r = DluRect(x, y, cx, cy);
        w->SetPosition(r.GetPosition());
        w->SetSize(r.GetSize());
        return w;
    };
    place(new CGrpBox(this, 16021, "Album invites"), 6, 3, 438, 236);
    tree_ = new CNewTreeListCtrl(this, IDC_INVITE_TREE);
    const wxRect tree_rect = DluRect(12, 16, 426, 132);
    // The header sits directly above the tree, as wide as it, as high as an "A" in the tree's
    // font plus 6 pixels.
    header_ = new CCustomListHdrCtrl(this, kTreeListHeaderId);
    header_->SetFont(tree_->GetFont());
    int letter_w = 0, letter_h = 0;
    {
        wxClientDC dc(tree_);
        dc.SetFont(tree_->GetFont());
        dc.GetTextExtent("A", &letter_w, &letter_h);
    }
    // The header's height is taken out of the tree's own rectangle, so both together fill it: a
    // letter 13 pixels high gives a header of 19, and the tree starts 19 pixels lower and is 19
    // pixels shorter.
    const int header_height = letter_h + 6;
    header_->SetSize(tree_rect.x, tree_rect.y, tree_rect.width, header_height);
    tree_->SetSize(tree_rect.x, tree_rect.y + header_height, tree_rect.width, tree_rect.height - header_height);
    tree_->SetHeader(header_);
    pictures_.Create(this, DluRect(12, 154, 150, 78));
    message_ = new wxTextCtrl(this, IDC_INVITE_MESSAGE, "", wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
    place(message_, 168, 154, 270, 78);
    place(new CDlgButton(this, IDC_HISTORY_CLEAR, "Clear &History"), 6, 244, 60, 14);
    auto* clear_selected = new CDlgButton(this, IDC_INVITE_CLEAR_SELECTED, "Clear Selected Invites");
    place(clear_selected, 70, 244, 90, 14);
    clear_selected->Hide();
    clear_selected->Disable();
    auto* close = new CDlgButton(this, IDOK, "&Close");
    place(close, 384, 244, 60, 14);
    close->SetDefault();

    tree_->Bind(controls::EVT_OWNER_TREE_SEL_CHANGED, [this](controls::OwnerTreeEvent& e) {
        if (!suppress_ && !initialising_) OnSelect(e.GetItem());
    });
    // The invitations are read before the branch opens, so it opens on real rows instead of the
    // placeholder. Skip lets the expansion itself go on.
    tree_->Bind(controls::EVT_OWNER_TREE_EXPANDING, [this](controls::OwnerTreeEvent& e) {
        if (!suppress_) LoadInvites(e.GetItem());
        e.Skip();
    });
    // Cell clicks arrive as a window message with the column in WParam and the item in LParam.
    // What is neither a cell click nor a double click is offered to the picture cells, and what
    // they do not take is skipped so that normal handling continues.
    Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& m) {
        if (m.GetMessage() == kTreeListColumnClickMessage) {
            OnCellClick(static_cast<int>(m.GetWParam()), static_cast<TreeItemId>(m.GetLParam()));
        } else if (m.GetMessage() == kDoubleClickMessage) {
            OnDoubleClick();
        } else if (!pictures_.OnMessage(m)) {
            m.Skip();
        }
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ClearHistory(); }, IDC_HISTORY_CLEAR);
    Bind(wxEVT_BUTTON, [](wxCommandEvent&) {}, IDC_INVITE_CLEAR_SELECTED);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(IDOK); }, IDOK);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Close(IDCANCEL); });
}

// The order matters: the columns exist before rows are inserted, and notices are subscribed last,
// when there are rows for them to find. While initialising_ is set, selection events from filling
// the tree do not start loading pictures.
bool CInviteHistTreeDlg::OnInitDialog() {
    initialising_ = true;
    if (!CTarvoDlg::OnInitDialog()) return false;
    wxBusyCursor busy;
    images_.reset(dialogs::MakeHistoryImageList(std::vector<int>(
        std::begin(dialogs::history::kInviteIconIds), std::end(dialogs::history::kInviteIconIds))));
    tree_->SetImageList(images_.get());
    {
        wxClientDC dc(tree_);
        dc.SetFont(tree_->GetFont());
        const int date = GetStringWidth(dc, "Wew Wew 00, 0000 - 00:00") + 40;
        // Three quarters of the measured width plus 2 pixels: a measure of 240 gives 182.
        const int name = GetAverageCharWidth(dc, 40) * 3 / 4 + 2;
        // Room for the longest batch status and the cell's margins, so it is never cut.
        const int status = GetStringWidth(dc, "Web album expired") + 12;
        const int scroll = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, tree_);
        // The last column takes what the others and a vertical scroll bar leave, but at least 40
        // pixels. With a client width of 700 and 190, 182, 110 and 17 taken, it gets 700 - 190 -
        // 182 - 110 - 17 - 1 = 200.
        const int member = std::max(40, tree_->GetClientSize().GetWidth() - date - name - status - scroll - 1);
        tree_->InsertColumn(0, "Date", 0, date);
        tree_->InsertColumn(1, "Name", 0, name);
        tree_->InsertColumn(2, "Activity / Status", 0, status);
        tree_->InsertColumn(3, "Tarvo Username", 0, member);
    }
    FillBatches();
    // Both flags are down before the first batch is selected, so that this selection goes through
    // OnSelect and fills the pictures, the message and the batch's invitations.
    initialising_ = false;
    suppress_ = false;
    if (TreeItemId first = tree_->GetNthRootItem(0); first != kTreeNone) tree_->SelectItem(first);
    UpdateClearButton();
    notices_.Subscribe(this, "INVITE_UPDATE_NOTIFICATION",
                       [this](const std::vector<std::string>& args) { OnInviteNotice(args); });
    return true;
}

// Also called by ClearHistory to show again what is still stored. It appends to rows_, so the
// table and the tree must be empty beforehand. A failed or empty fetch leaves the tree without
// rows.
void CInviteHistTreeDlg::FillBatches() {
    if (!DBFetchAllBatches(&batch_cache_) || batch_cache_.IsEmpty()) return;
    tree_->Freeze();
    for (const auto& [key, batch] : batch_cache_) {
        // Items keep the index and not the address of a Row, because rows_ may move its entries
        // when it grows. The record pointers inside stay good, since the cache holds each batch in
        // an allocation of its own.
        rows_.push_back({batch.get(), nullptr, batch->IBDate.Value()});
        const TreeItemId item =
            tree_->InsertItem(Columns({DateText(batch->IBDate.Value()), batch->IBAName.Value(),
                                       dialogs::history::BatchStatusText(batch->IBStatus.Value()), ""}),
                              dialogs::history::BatchIconOf(*batch), dialogs::history::BatchIconOf(*batch));
        tree_->SetItemUserData(item, static_cast<std::uint32_t>(rows_.size() - 1));
        // The placeholder child lets an unread batch be expanded and is the mark by which
        // LoadInvites knows that it still has to read.
        const TreeItemId placeholder = tree_->InsertItem("N/A", dialogs::history::kIconPlaceholder,
                                                         dialogs::history::kIconPlaceholder, item);
        tree_->SetItemUserData(placeholder, kPlaceholder);
    }
    tree_->SetSortCallback([this](const controls::CTreeListItem& a, const controls::CTreeListItem& b,
                                  const controls::TreeListSortParams& params) { return CompareRows(a, b, params); });
    tree_->SortChildren(0, false, kTreeNone);
    tree_->Thaw();
}

const CInviteHistTreeDlg::Row* CInviteHistTreeDlg::RowOf(const controls::CTreeListItem& item) const {
    // The placeholder's value, 0xFFFFFFFF, lies beyond the table's size and so gives null.
    return item.user_data < rows_.size() ? &rows_[item.user_data] : nullptr;
}

int CInviteHistTreeDlg::CompareRows(const controls::CTreeListItem& a, const controls::CTreeListItem& b,
                                    const controls::TreeListSortParams& params) const {
    // A higher sort_key comes first whatever the column: key 2 against key 1 returns -1. Only rows
    // with equal keys are compared by content.
    if (a.sort_key != b.sort_key) return a.sort_key > b.sort_key ? -1 : 1;
    auto key = [&](const controls::CTreeListItem& item) {
        // The date column compares the stored stamps, not the formatted text on show, whose order
        // need not follow time. A placeholder has no Row and compares as an empty date.
        if (params.column != 0) return item.GetColumnText(params.column);
        const Row* row = RowOf(item);
        return row ? row->sort_date : std::string();
    };
    return dialogs::history::CompareInviteRows(a.has_children, key(a), b.has_children, key(b));
}

CT_InviteBatch* CInviteHistTreeDlg::BatchOf(TreeItemId item) const {
    // The bounds check turns the placeholder away; an invitation's row passes it but holds a null
    // batch.
    const std::uint32_t index = tree_->GetItemUserData(item);
    return item != kTreeNone && index < rows_.size() ? rows_[index].batch : nullptr;
}

CT_InviteRecord* CInviteHistTreeDlg::InviteOf(TreeItemId item) const {
    const std::uint32_t index = tree_->GetItemUserData(item);
    return item != kTreeNone && index < rows_.size() ? rows_[index].invite : nullptr;
}

bool CInviteHistTreeDlg::IsPlaceholder(TreeItemId item) const {
    return item != kTreeNone && tree_->GetItemRecord(item) && tree_->GetItemUserData(item) == kPlaceholder;
}

void CInviteHistTreeDlg::OnSelect(TreeItemId item) {
    CT_InviteBatch* batch = BatchOf(item);
    if (!batch) return;  // an invitation row leaves pictures and message as they are
    ShowBatch(*batch);
    LoadInvites(item);
}

void CInviteHistTreeDlg::ShowBatch(const CT_InviteBatch& batch) {
    const std::string& album_guid = batch.IBAGUID.Value();
    CT_AlbumInfo album;
    // The album counts as found only if its GUID matches the one asked for, so a successful call
    // that leaves the record unfilled is not taken for a hit.
    const bool found = !album_guid.empty() && DBGetAlbumInfoFromAlbumGuid(album_guid, &album) && DBWaitForQueue() &&
                       dialogs::history::SameGuid(album.AI_AlbumGU.Value(), album_guid);
    if (!found) {
        // Both parts are emptied, otherwise the pictures and message of the batch selected before
        // would seem to belong to this one.
        pictures_.Clear();
        message_->ChangeValue("");
        return;
    }
    pictures_.ShowAlbum(album_guid);
    std::string text;
    DBGetInviteMsg(&batch, &text);
    message_->ChangeValue(wxString::FromUTF8(text));
}

// Reads a batch's invitations once. The placeholder as first child means "not read yet", and it
// stays when the fetch fails or finds nothing, so the next selection or expansion tries again.
void CInviteHistTreeDlg::LoadInvites(TreeItemId batch_item) {
    CT_InviteBatch* batch = BatchOf(batch_item);
    if (!batch) return;
    const auto& children = tree_->GetChildren(batch_item);
    if (children.empty() || !IsPlaceholder(children.front())) return;  // already read
    const TreeItemId placeholder = children.front();
    CBatchGuidToContainedPtrs fetched;
    if (!DBFetchContainedInvites(batch->IBBGUID.Value(), &fetched) || fetched.IsEmpty()) return;
    tree_->Freeze();
    bool first = true;
    for (const auto& [key, row] : fetched) {
        // fetched dies with this call, so its rows are copied into invite_cache_. A record already
        // cached is overwritten in place, because entries of rows_ may point to it.
        CT_InviteRecord* cached = invite_cache_.Lookup(key);
        if (cached) {
            row->CopyTo(cached);
        } else {
            auto fresh = std::make_unique<CT_InviteRecord>();
            row->CopyTo(fresh.get());
            cached = fresh.get();
            invite_cache_.SetAt(key, std::move(fresh));
        }
        // The placeholder goes with the first real row: for three invitations, the first pass
        // deletes it and inserts, and the other two just insert, leaving three children.
        if (first) {
            tree_->DeleteItem(placeholder);
            first = false;
        }
        // The online state is sampled here for the icon; later notices rewrite texts and leave the
        // icon alone.
        const bool online = IsContactOnline(cached->IRUGUID.Value());
        const int icon = dialogs::history::InviteIconOf(*cached, online);
        rows_.push_back({nullptr, cached, cached->IRStatDT.Value()});
        const TreeItemId item = tree_->InsertItem("", icon, icon, batch_item);
        tree_->SetItemUserData(item, static_cast<std::uint32_t>(rows_.size() - 1));
        WriteInviteRow(item, *cached);
        tree_->SetItemColor(item, GetTheme().GetColor(kInviteRowColour), false);
    }
    tree_->Thaw();
    tree_->Refresh(false);
}

void CInviteHistTreeDlg::WriteInviteRow(TreeItemId item, const CT_InviteRecord& invite) {
    std::string member;
    // The member column is filled just for e-mail invitations that carry a contact id; other rows
    // keep it blank.
    if (invite.IRType.Value() == dialogs::history::kInviteByEmail && !invite.IRStatCG.Value().empty()) {
        member = GetContactNameById(invite.IRStatCG.Value());
    }
    tree_->SetItemColumnText(item, 0, DateText(invite.IRStatDT.Value()));
    tree_->SetItemColumnText(item, 1, "  " + dialogs::history::RecipientText(invite));
    tree_->SetItemColumnText(item, 2, dialogs::history::InviteStatusText(invite));
    tree_->SetItemColumnText(item, 3, member);
}

void CInviteHistTreeDlg::OnCellClick(int column, TreeItemId item) {
    if (column != 2) return;
    CT_InviteBatch* batch = BatchOf(item);
    if (!batch) return;
    // The GUID is copied because the next call refills this same record, and the comparison
    // afterwards needs the value from before. Reading again lets the current status decide, for
    // example when the album expired after the tree was filled.
    const std::string guid = batch->IBBGUID.Value();
    if (!DBGetBatchInvite(guid, batch) || !dialogs::history::SameGuid(batch->IBBGUID.Value(), guid)) return;
    if (!dialogs::history::CanOpenWebAlbum(batch->IBStatus.Value())) return;
    if (batch->IBStatus.Value() == dialogs::history::kBatchPublished) {
        batch->IBStatus.SetValue(dialogs::history::kBatchOpened);
        DBUpdateBatch(batch);
        tree_->SetItemColumnText(item, 2, dialogs::history::BatchStatusText(dialogs::history::kBatchOpened));
    }
    OpenWebAlbum(guid);
}

// Works on its own copy read by GUID, so the cached record is untouched. It does not change the
// status either: a double click comes straight here, and only OnCellClick marks a batch as opened.
void CInviteHistTreeDlg::OpenWebAlbum(const std::string& batch_guid) {
    CT_InviteBatch batch;
    if (!DBGetBatchInvite(batch_guid, &batch)) return;
    if (!dialogs::history::CanOpenWebAlbum(batch.IBStatus.Value()) || batch.IBWebURL.Value().empty()) return;
    // Only a web address leaves the program: OpenURL refuses anything but http and https.
    OpenURL(batch.IBWebURL.Value());
}

// The batch under the mouse (or its invitation's batch); the selected batch when the mouse
// is over no row.
void CInviteHistTreeDlg::OnDoubleClick() {
    const wxPoint at = tree_->ScreenToClient(wxGetMousePosition());
    TreeItemId item = tree_->HitTest(wxPoint(at.x - tree_->GetScrollOffset(), at.y));
    if (item == kTreeNone) item = tree_->GetSelection();
    // Invitations and placeholders have no batch of their own, so the search moves up to their
    // parent row.
    if (item != kTreeNone && !BatchOf(item)) item = tree_->GetItemParent(item);
    if (CT_InviteBatch* batch = BatchOf(item)) OpenWebAlbum(batch->IBBGUID.Value());
}

// Goes from the users to the owners: items refer to rows_, and rows_ points into the caches. The
// earlier value of suppress_ is put back, so a caller that had already set it, such as the
// destructor, keeps its setting.
void CInviteHistTreeDlg::EmptyTree() {
    const bool was = suppress_;
    suppress_ = true;
    if (tree_) tree_->DeleteAllItems();
    rows_.clear();
    batch_cache_.DeleteAll();
    invite_cache_.DeleteAll();
    suppress_ = was;
}

void CInviteHistTreeDlg::UpdateClearButton() {
    SetControlEnabled(IDC_HISTORY_CLEAR, tree_->GetNthRootItem(0) != kTreeNone);
}

void CInviteHistTreeDlg::ClearHistory() {
    if (tree_->GetNthRootItem(0) == kTreeNone) return;
    CYesNoDlg ask(6407, this);
    if (ask.DoModal() != IDYES) return;
    EmptyTree();
    CT_InviteRecord invites;
    CT_InviteBatch batches;
    // Invitations go first, and a failure there leaves the batches alone, so no invitation
    // outlives its batch. If just the second delete fails, the batches come back with their
    // placeholders.
    const bool cleared = DBDeleteTable(&invites) && DBDeleteTable(&batches);
    if (!cleared) {
        // What could not be deleted is still stored: show it again.
        suppress_ = true;
        FillBatches();
        suppress_ = false;
    }
    UpdateClearButton();
}

TreeItemId CInviteHistTreeDlg::FindBatchItem(const std::string& guid) const {
    for (int n = 0;; ++n) {
        const TreeItemId item = tree_->GetNthRootItem(n);
        if (item == kTreeNone) return kTreeNone;
        if (const CT_InviteBatch* batch = BatchOf(item);
            batch && dialogs::history::SameGuid(batch->IBBGUID.Value(), guid))
            return item;
    }
}

// Searches the invitations read so far. A batch still holding its placeholder yields no match, and
// its invitations come from the database when it is loaded.
TreeItemId CInviteHistTreeDlg::FindInviteItem(const std::string& guid) const {
    for (int n = 0;; ++n) {
        const TreeItemId batch = tree_->GetNthRootItem(n);
        if (batch == kTreeNone) return kTreeNone;
        for (TreeItemId child : tree_->GetChildren(batch)) {
            if (const CT_InviteRecord* invite = InviteOf(child);
                invite && dialogs::history::SameGuid(invite->IRIGUID.Value(), guid)) {
                return child;
            }
        }
    }
}

void CInviteHistTreeDlg::OnInviteNotice(const std::vector<std::string>& args) {
    const dialogs::history::InviteNotice notice = dialogs::history::ReadInviteNotice(args);
    if (notice.kind == dialogs::history::InviteNotice::kBatchStatus) {
        const TreeItemId item = FindBatchItem(notice.guid);
        if (item == kTreeNone) return;
        tree_->SetItemColumnText(item, 2, dialogs::history::BatchStatusText(notice.status, notice.link));
        BatchOf(item)->IBStatus.SetValue(notice.status);
    } else if (notice.kind == dialogs::history::InviteNotice::kInviteChanged) {
        const TreeItemId item = FindInviteItem(notice.guid);
        if (item == kTreeNone) return;
        CT_InviteRecord* invite = InviteOf(item);
        // Copied before DBGetInvite overwrites the record it comes from. If the invitation cannot
        // be read back under the same GUID, its status cell is blanked.
        const std::string guid = invite->IRIGUID.Value();
        if (DBGetInvite(guid, invite) && dialogs::history::SameGuid(invite->IRIGUID.Value(), guid)) {
            tree_->SetItemColumnText(item, 2, dialogs::history::InviteStatusText(*invite));
        } else {
            tree_->SetItemColumnText(item, 2, "");
        }
        tree_->SetItemColumnText(item, 0, DateText(notice.date));
    }
}

// Events and notices are cut off before the window goes away. EndModal is valid only for a dialog
// shown modally, so otherwise the window is just hidden.
void CInviteHistTreeDlg::Close(int result) {
    suppress_ = true;
    notices_.Unsubscribe();
    if (IsModal()) {
        EndModal(result);
    } else {
        Hide();
    }
}
