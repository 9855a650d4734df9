/*
 * Runs the album picker: a tree selection sets the result and requests the previews, and the
 * buttons end the dialog with that result. OnInitDialog creates the fetcher before it fills the
 * tree, because filling the tree selects an album and so asks for previews. OnSelChanged is the
 * one place that sets a positive selected_index_; OK, activation and a newly made album all depend
 * on it. Fetched answers return through CallAfter to ApplyPreviews, which updates previews_ and
 * the cells together. EndWith is the common exit and stops the fetch before it empties the cells.
 */
#include "dialogs/albums/select_album_dlg.h"

#include <wx/app.h>
#include <wx/imaglist.h>

#include "controls/live_button.h"
#include "controls/resource_images.h"
#include "controls/static_pic.h"
#include "controls/window_message.h"
#include "core/global_collections.h"
#include "core/live_object.h"
#include "core/string_table.h"
#include "database/db_tables.h"
#include "dialogs/albums/new_album_dlg.h"
#include "dialogs/albums/select_album_helpers.h"
#include "mainwnd/dialog_launcher.h"
#include "services/album_records.h"

namespace {

using controls::TreeItemId;
using dialogs::PickerGroup;

// A string that cannot be loaded becomes "", since a std::string must not be built from a null
// pointer.
std::string SelectAlbumText(int id) {
    const char* text = LoadTarvoString(id);
    return text ? text : "";
}

}  // namespace

CSelectAlbumDlg::CSelectAlbumDlg(wxWindow* parent, bool include_offline)
    : CTarvoDlg(IDD_SELECT_ALBUM, parent, 8238, 14174), albums_(g_pAlbumCollection) {
    filter_.include_offline = include_offline;
    SetTemplate(250, 240, "Album");
    // The form fills the local row, and the choices are read back from it only after OK; on any
    // other result *choices stays as it was. No album is made here, that is left to create_album.
    ask_new_album = [](wxWindow* owner, dialogs::AlbumChoices* choices) {
        CT_AlbumInfo row;
        CAddAlbumDlg form(CAddAlbumDlg::kNewAlbum, &row, IDD_ALBUM_PROPERTIES, SelectAlbumText(8331), owner,
                          true);
        form.SetPrompt(SelectAlbumText(8007));
        if (form.DoModal() != IDOK) return false;
        *choices = dialogs::ReadAlbumChoices(row);
        return true;
    };
    // Captures this so that albums_ is read at the time of the call: a collection set later with
    // SetAlbumCollection is the one the album goes into. OnNew needs the row for the new album's
    // GUID.
    create_album = [this](const dialogs::AlbumChoices& c, CT_AlbumInfo* row) {
        services::NewAlbum album;
        album.name = c.name;
        album.description = c.description;
        album.image_types = c.type_map;
        album.is_private = c.is_private;
        album.offline = c.offline;
        album.adult = c.adult;
        return services::CreateAlbum(album, row, nullptr, albums_);
    };
    open_viewer = [](wxWindow* owner, const std::string& file_guid) {
        mainwnd::DialogLauncher().ShowPictureViewer(owner, file_guid);
    };
}

CSelectAlbumDlg::~CSelectAlbumDlg() {
    // The worker's answers refer to this dialog: stop it before the window goes.
    fetcher_.reset();
    // The tree holds a bare pointer to images_, which is destroyed with the members, before the
    // base class destroys the child windows. Detaching the list here keeps the tree from being
    // left with a dangling pointer.
    if (tree_) tree_->SetStatusImageList(nullptr);
}

void CSelectAlbumDlg::BuildTemplate() {
    auto place = [](wxWindow* w, const wxRect& r) {
        w->SetPosition(r.GetPosition());
        w->SetSize(r.GetSize());
    };
    tree_ = new CLiveList(this, IDC_SELECT_ALBUM_TREE);
    place(tree_, DluRect(7, 7, 236, 100));
    frame_ = new CRoundedFrame(this, IDC_SELECT_ALBUM_FRAME);
    place(frame_, DluRect(7, 112, 236, 100));
    // The cells sit on the frame (GTK draws overlapping siblings in no fixed order).
    const wxPoint origin = DluRect(7, 112, 0, 0).GetPosition();
    for (int i = 0; i < dialogs::kAlbumPreviewCount; ++i) {
        auto* cell = new CRoundedPic(frame_, kSelectAlbumCells[i]);
        // Four columns and two rows, in dialog units. Cell 5 is column 1, row 1: x = 7 + 6 + 57 =
        // 70 and y = 112 + 4 + 48 = 164. The frame's origin is then subtracted because the cell is
        // a child of the frame, not of the dialog.
        const wxRect r = DluRect(7 + 6 + (i % 4) * 57, 112 + 4 + (i / 4) * 48, 52, 44);
        place(cell, wxRect(r.GetPosition() - origin, r.GetSize()));
        cell->SetOwner(this);
        cells_[i] = cell;
    }
    auto* add = new CDlgButton(this, IDC_SELECT_ALBUM_NEW, "&New...");
    place(add, DluRect(7, 220, 50, 14));
    auto* ok = new CDlgButton(this, IDOK, "&OK");
    place(ok, DluRect(139, 220, 50, 14));
    ok->SetDefault();
    auto* cancel = new CDlgButton(this, IDCANCEL, "&Cancel");
    place(cancel, DluRect(193, 220, 50, 14));

    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnNew(); });
    // Real albums have indexes above 0, so this check holds back OK when no album is selected,
    // whatever the button's enabled state.
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (selected_index_ > 0) EndWith(IDOK);
    });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // Reset before closing, so that GetSelectedAlbumKey reports -1 to the opener even if an
        // album was selected.
        selected_index_ = -1;
        EndWith(IDCANCEL);
    });
    tree_->Bind(controls::EVT_OWNER_TREE_SEL_CHANGED, &CSelectAlbumDlg::OnSelChanged, this);
    tree_->Bind(controls::EVT_OWNER_TREE_ACTIVATED, &CSelectAlbumDlg::OnActivated, this);
    // Only the cells' double click is consumed; every other window message is skipped so that
    // further handlers still get it.
    Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& e) {
        if (e.GetMessage() == kStaticPicDoubleClick) {
            OnCellMessage(e.GetMessage(), e.GetLParam());
            e.SetResult(1);
        } else {
            e.Skip();
        }
    });
}

bool CSelectAlbumDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    SetControlVisible(IDC_SELECT_ALBUM_NEW, offer_new_);
    // The source reads preview_source at each fetch, on the worker, so the member must not be
    // replaced while a fetch may be running. The second function brings answers to the UI thread;
    // without an application object they are dropped.
    fetcher_ = std::make_unique<dialogs::CPreviewFetcher>(
        [this](const std::string& guid, dialogs::AlbumPreviews* out) {
            return preview_source && preview_source(guid, out);
        },
        [](std::function<void()> fn) {
            if (wxTheApp) wxTheApp->CallAfter(std::move(fn));
        });
    images_ = std::make_unique<wxImageList>(16, 16, true, 3);
    // The order gives the image numbers: roots use image 0, and album items use the number from
    // PickerRatingImage. Reordering the icons changes what the items show.
    for (int icon : {6123, 6135, 6134}) images_->Add(LoadResourceIcon(icon, 16));
    tree_->SetStatusImageList(images_.get());
    FillTree();
    tree_->SetFocus();
    return true;
}

controls::TreeItemId CSelectAlbumDlg::GetRoot(PickerGroup group) const {
    return tree_state_.Root(group);
}

bool CSelectAlbumDlg::InsertAlbum(int index, const CT_AlbumInfo& row, TreeItemId* item) {
    return InsertPickerAlbum(tree_, tree_state_, filter_, index, row, item);
}

// Rebuilds the tree and picks the album to start with: the preset one if it is listed, otherwise
// the first inserted. The index is reset first and is set again only by the selection event, so an
// empty tree leaves it at -1 with OK disabled.
void CSelectAlbumDlg::FillTree() {
    tree_state_ = FillPickerAlbumTree(tree_, albums_, filter_, album_guid_);
    const TreeItemId chosen =
        tree_state_.preset != controls::kTreeNone ? tree_state_.preset : tree_state_.first;
    selected_index_ = -1;
    SetControlEnabled(IDOK, chosen != controls::kTreeNone);
    if (chosen != controls::kTreeNone) tree_->SelectItem(chosen);
}

void CSelectAlbumDlg::OnSelChanged(controls::OwnerTreeEvent& event) {
    const TreeItemId item = event.GetItem();
    const std::intptr_t data = item == controls::kTreeNone ? 0 : tree_->GetItemData(item);
    // Roots carry 0 and placeholders -1, so neither counts as a choice. The fetch is cancelled
    // before the cells are cleared, or a late answer could fill them again. album_guid_ keeps the
    // album previewed last.
    if (data == 0 || data == -1) {
        SetControlEnabled(IDOK, false);
        if (fetcher_) fetcher_->Cancel();
        ClearPreviews();
        selected_index_ = -1;
        return;
    }
    ShowPreviews(static_cast<int>(data));
    selected_index_ = static_cast<int>(data);
    SetControlEnabled(IDOK, true);
}

void CSelectAlbumDlg::OnActivated(controls::OwnerTreeEvent& event) {
    // Vetoed for every item, even when the dialog stays open because a root or placeholder was
    // activated.
    event.Veto();
    if (selected_index_ > 0) EndWith(IDOK);
}

void CSelectAlbumDlg::ShowPreviews(int index) {
    CT_AlbumInfo row;
    if (!AlbumRowAt(albums_, index, &row) || row.AI_AlbumGU.Value().empty()) return;
    // Stored before the fetch starts, so the chosen GUID does not depend on the previews arriving.
    album_guid_ = row.AI_AlbumGU.Value();
    if (!fetcher_) return;
    fetcher_->Request(album_guid_, [this](const std::string&, const dialogs::AlbumPreviews& previews) {
        ApplyPreviews(previews);
    });
}

// Fills all eight cells from one answer. A shorter answer leaves the rest empty: with three
// previews, cells 3 to 7 get no image and rotation 0. previews_ holds the renditions whose bare
// pointers the cells receive, and OnCellMessage later compares against the same pointers.
void CSelectAlbumDlg::ApplyPreviews(const dialogs::AlbumPreviews& previews) {
    ++applied_;
    previews_.assign(dialogs::kAlbumPreviewCount, dialogs::AlbumPreview());
    for (int i = 0; i < dialogs::kAlbumPreviewCount; ++i) {
        if (static_cast<std::size_t>(i) < previews.size()) previews_[i] = previews[i];
        cells_[i]->SetRotation(previews_[i].rendition ? previews_[i].rotation : 0);
        cells_[i]->SetImage(previews_[i].rendition.get());
        cells_[i]->Refresh();
    }
}

// The cells let go of their images first; only then does the assign release the renditions they
// pointed to.
void CSelectAlbumDlg::ClearPreviews() {
    for (CRoundedPic* cell : cells_) {
        if (!cell) continue;
        cell->SetImage(nullptr);
        cell->SetRotation(0);
        cell->Refresh();
    }
    previews_.assign(dialogs::kAlbumPreviewCount, dialogs::AlbumPreview());
}

int CSelectAlbumDlg::CountFilledCells() const {
    int n = 0;
    for (CRoundedPic* cell : cells_) n += cell && cell->GetImage() ? 1 : 0;
    return n;
}

void CSelectAlbumDlg::OnCellMessage(unsigned, std::intptr_t lparam) {
    // An empty slot has a null rendition, so a zero value would match it.
    if (!lparam) return;
    for (const dialogs::AlbumPreview& p : previews_) {
        if (reinterpret_cast<std::intptr_t>(p.rendition.get()) != lparam) continue;
        if (!p.file_guid.empty() && open_viewer) open_viewer(this, p.file_guid);
        return;
    }
}

// Makes an album and selects it without rebuilding the tree. The row is read back from the
// collection, so the item shows what is stored there. An album whose group has no root under the
// current filter is still created, but it is neither inserted nor selected.
void CSelectAlbumDlg::OnNew() {
    dialogs::AlbumChoices choices;
    if (!ask_new_album || !ask_new_album(this, &choices)) return;
    CT_AlbumInfo row;
    if (!create_album || !create_album(choices, &row)) return;
    const int index = albums_ ? albums_->FindIndex(GuidKey::FromText(row.AI_AlbumGU.Value())) : 0;
    TreeItemId item = controls::kTreeNone;
    CT_AlbumInfo stored;
    if (index <= 0 || !AlbumRowAt(albums_, index, &stored) || !InsertAlbum(index, stored, &item)) return;
    tree_->SelectItem(item);
}

void CSelectAlbumDlg::EndWith(int id) {
    if (fetcher_) fetcher_->Cancel();
    ClearPreviews();
    if (IsModal()) EndModal(id);
}
