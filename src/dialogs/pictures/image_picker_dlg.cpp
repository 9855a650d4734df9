#include "dialogs/pictures/image_picker_dlg.h"

#include <strings.h>

#include <algorithm>

#include <wx/app.h>
#include <wx/imaglist.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "controls/gui_helpers.h"
#include "controls/lists/shell_tree.h"
#include "controls/live_button.h"
#include "controls/resource_images.h"
#include "controls/static_pic.h"
#include "controls/window_message.h"
#include "controls/wx_window_target.h"
#include "core/global_collections.h"
#include "core/guid_key.h"
#include "core/string_list.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_tables.h"
#include "database/db_thumbs.h"
#include "database/live_thumb_object.h"
#include "database/record_helpers.h"
#include "dialogs/albums/select_album_helpers.h"
#include "mainwnd/model/thumbs/thumb_geometry.h"
#include "mainwnd/thumbs/thumb_ctrl.h"
#include "mainwnd/thumbs/thumb_render.h"
#include "mainwnd/thumbs/thumb_styles.h"
#include "pictures/album_cards.h"
#include "pictures/image_decoder.h"
#include "pictures/image_dispatch.h"
#include "pictures/sized_data.h"
#include "services/album_records.h"

namespace {

// The type map of the pictures a picker records.
constexpr const char* kPickerTypeMap = "000000";
// The recording's updates, posted to the dialog.
constexpr unsigned kRecordMessage = 1026;

void PostToUi(std::function<void()> fn) {
    if (wxTheApp) wxTheApp->CallAfter(std::move(fn));
}

// The list draws the pictures as the main view does, in its style; the album style draws
// albums, not pictures, and gives way to the medium one.
CRenderBase* NewPickerRenderer() {
    const int style = GetCurrentThumbStyle();
    CRenderBase* renderer = style == mainwnd::kThumbStyleAlbum ? nullptr : CreateThumbRenderer(style);
    return renderer ? renderer : CreateThumbRenderer(mainwnd::kThumbStyleMedium);
}

// The pictures' list of a picker, bound to the picker's collection; its thumbnails are asked
// for as the main view's are.
CThumbCtrlBase* NewPickerThumbs(wxWindow* parent, CRenderBase* renderer, CLiveCollection* collection) {
    auto* list =
        new CFolderThumbCtrl(parent, IDC_PICKER_THUMBS, wxDefaultPosition, wxDefaultSize, wxBORDER_THEME);
    const database::PictureServices services = database::GetPictureServices();
    list->Attach(renderer, &pictures::MainImageQueue(), collection, &g_DBDispatch, services.image_cache);
    return list;
}

// A copy of the record of the picture at a collection index; false when there is none.
bool RecordAt(CBaseCollection* collection, int index, CT_FileInfo* copy) {
    CLiveObject* object = nullptr;
    if (!collection || index <= 0 || !collection->GetAt(index, &object) || !object) return false;
    CLiveObjectPtr<CLiveObject> held(object);
    const CT_FileInfo* row = database::FileInfoOf(object);
    if (!row) return false;
    row->CopyTo(copy);
    return true;
}

// Shows what the collection announced, then puts the list in the SortBy order.
void ListInOrder(CThumbCtrlBase* list) {
    list->TakeNoticesNow();
    SortThumbCtrlBySetting(list, true);
}

}  // namespace

// --- CImagePicker --------------------------------------------------------------------------

CImagePicker::CImagePicker(bool several, wxWindow* parent)
    : CTarvoDlg(IDD_IMAGE_PICKER, parent, several ? 14008 : 6198, 14174),
      several_(several),
      pictures_(CollectionRef<CSelfManagedCollection>::Adopt(
          CSelfManagedCollection::Create(CGuid::Generate().Text()))),
      renderer_(NewPickerRenderer()) {
    SetTemplate(330, 220, "Pictures");
}

CImagePicker::~CImagePicker() {
    reader_.reset();  // waits for OK's worker; what it posts is dropped
    if (finishing_) wxEndBusyCursor();
    StopRecording();
    // Before the renderer it draws with goes; thumbnails still being made keep the collection.
    delete thumbs_;
    thumbs_ = nullptr;
}

void CImagePicker::StopRecording() {
    if (!record_) return;
    record_->SetListener(nullptr);
    record_->Cancel();
    // The worker ends by itself after its current file; it owns itself until then.
    record_.reset();
}

void CImagePicker::BuildTemplate() {
    Place(new wxStaticText(this, wxID_ANY, "Select folder:"), DluRect(7, 5, 110, 9));
    tree_ = new CShellTreeCtrl(this, IDC_PICKER_FOLDERS);
    Place(tree_, DluRect(7, 16, 110, 176));
    Place(new wxStaticText(this, wxID_ANY, "Select picture:"), DluRect(123, 5, 200, 9));
    thumbs_ = NewPickerThumbs(this, renderer_.get(), pictures_.get());
    Place(thumbs_, DluRect(123, 16, 200, 176));
    auto* ok = new CDlgButton(this, IDOK, "&OK");
    Place(ok, DluRect(219, 199, 50, 14));
    ok->SetDefault();
    Place(new CDlgButton(this, IDCANCEL, "&Cancel"), DluRect(273, 199, 50, 14));
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    tree_->Bind(wxEVT_TREE_SEL_CHANGED,
                [this](wxTreeEvent& e) { ShowFolder(tree_->GetItemPath(e.GetItem()).string()); });
    // A double click or Enter on a picture chooses it; a reset of the pictures puts them in order.
    thumbs_->SetOpenCallback([this](int) { OnOK(); });
    thumbs_->SetRefreshCallback([this] { SortThumbCtrlBySetting(thumbs_, true); });
}

bool CImagePicker::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& m) {
        if (m.GetMessage() != kRecordMessage) return m.Skip();
        if (record_) record_->Deliver();
    });
    reader_ = std::make_unique<dialogs::CLatestTaskRunner>(PostToUi);
    const std::string start = folder_;
    tree_->PopulateDesktop();
    if (start.empty() || !tree_->SelectPath(start)) ShowFolder(start);
    return true;
}

std::string CImagePicker::NameOfItem(int item) const {
    CT_FileInfo row;
    return RecordAt(pictures_.get(), thumbs_->GetItemIndex(item), &row) ? row.FI_Name.Value() : std::string();
}

void CImagePicker::ShowFolder(const std::string& folder) {
    if (finishing_ || !reader_) return;
    folder_ = folder;
    folder_done_ = false;
    StopRecording();
    thumbs_->DetachCollection();
    pictures_->RemoveAll();
    thumbs_->DeleteAllItems();
    thumbs_->SetCollection(pictures_.get());
    if (folder.empty()) {
        folder_done_ = true;
        return;
    }
    // The folder's pictures get their records (what an earlier folder registered stays), and
    // are listed as their records come; another folder stops this one.
    dialogs::ChooserReadServices services;
    services.verify_changed = true;
    record_ = dialogs::FolderReadJob::Create(folder, kPickerTypeMap, services);
    record_->SetTarget(controls::WxWindowTarget::Create(this), kRecordMessage);
    record_->SetListener([this](dialogs::ChooserFolderBatch batch) { OnBatch(std::move(batch)); });
    record_->Start();
}

void CImagePicker::OnBatch(dialogs::ChooserFolderBatch batch) {
    // The list hears of a batch's pictures together.
    pictures_->SetLive(false);
    for (std::unique_ptr<CT_FileInfo>& row : batch.records) {
        const GuidKey key = GuidKey::FromText(row->FI_FileGUI.Value());
        if (pictures_->FindIndex(key) != 0) continue;
        row->FI_IsLocal.value = 1;
        auto* object = new CLiveThumbObject(key);
        object->SetFileInfo(row.release());
        if (pictures_->AddObject(object) < 0) delete object;
    }
    pictures_->SetLive(true);
    if (batch.listed && !folder_done_) {
        folder_done_ = true;
        ListInOrder(thumbs_);
    }
}

void CImagePicker::OnOK() {
    if (finishing_) return;
    std::vector<int> selected;  // collection indexes, in list order
    thumbs_->GetSelectedItemIndices(&selected);
    CT_FileInfo chosen;
    file_name_ = !selected.empty() && RecordAt(pictures_.get(), selected.back(), &chosen)
                     ? chosen.FI_Name.Value()
                     : std::string();
    if (file_name_.empty() || !reader_ || !record_) {
        if (reader_) reader_->Cancel();
        StopRecording();
        if (IsModal()) EndModal(IDOK);
        return;
    }
    // The chosen picture as the opener needs it: recorded, verified and with its stored
    // thumbnail. That waits for the database and reads the file: on the worker, which stops
    // making the folder's thumbnails for it.
    finishing_ = true;
    SetControlEnabled(IDOK, false);
    wxBeginBusyCursor();
    std::shared_ptr<dialogs::FolderReadJob> record = record_;
    const std::string folder = folder_, name = file_name_;
    reader_->Run([this, record, folder, name](const dialogs::CLatestTaskRunner::Token& token) {
        record->Join();
        std::string folder_guid, file_guid;
        CT_FileInfo row;
        if (DBGetFolderGuid(folder, &folder_guid) && DBGetFileGuidIfKnown(folder_guid, name, &file_guid) &&
            DBGetFileInfoAndWait(file_guid, &row) && row.FI_FileGUI.Value() == file_guid) {
            if (dialogs::NeedsVerifying(row)) dialogs::VerifyPicture(&row);  // unreadable: stays unverified
            std::vector<std::uint8_t> thumbnail, stored;
            // The list's own decode may have left the thumbnail in memory and not stored it yet:
            // the opener reads the stored one as soon as the dialog ends.
            if (GetFileThumbnailBytes(file_guid, &thumbnail) &&
                (!DBGetDBThumbFromFileGuid(file_guid, &stored) || stored.empty())) {
                if (RenditionPtr made = pictures::CLiveImageDecoder().ImageFromJpeg(std::move(thumbnail)))
                    pictures::StoreFileThumbnailRecord(file_guid, *made);
            }
        }
        token.Post([this] {
            wxEndBusyCursor();
            finishing_ = false;
            StopRecording();
            if (IsModal()) EndModal(IDOK);
        });
    });
}

// --- CAlbumImagePickerDlg ------------------------------------------------------------------

CAlbumImagePickerDlg::CAlbumImagePickerDlg(wxWindow* parent, bool include_private, bool include_offline)
    : CTarvoDlg(IDD_ALBUM_IMAGE_PICKER, parent, 6293, 14174),
      albums_(g_pAlbumCollection),
      pictures_(CollectionRef<CSelfManagedCollection>::Adopt(
          CSelfManagedCollection::Create(CGuid::Generate().Text()))),
      renderer_(NewPickerRenderer()) {
    filter_.include_private = include_private;
    filter_.include_offline = include_offline;
    SetTemplate(330, 220, "Pictures");
    fetch_pictures = services::FetchAlbumPicturesLater;
    album_card = [](const std::string& guid) {
        RenditionPtr card;
        pictures::GetAlbumCardThumbnailOf(guid, &card);
        return card;
    };
}

CAlbumImagePickerDlg::~CAlbumImagePickerDlg() {
    reader_.reset();
    ++generation_;  // an album's pictures still to come are dropped
    delete thumbs_;
    thumbs_ = nullptr;
    if (card_) card_->SetImage(nullptr);
    if (tree_) tree_->SetStatusImageList(nullptr);
}

void CAlbumImagePickerDlg::BuildTemplate() {
    Place(new wxStaticText(this, wxID_ANY, "Select album:"), DluRect(7, 5, 130, 9));
    tree_ = new CLiveList(this, IDC_PICKER_ALBUMS);
    Place(tree_, DluRect(7, 16, 130, 120));
    card_ = new CStaticPic(this, IDC_PICKER_CARD);
    Place(card_, DluRect(7, 140, 130, 52));
    Place(new wxStaticText(this, wxID_ANY, "Select picture:"), DluRect(143, 5, 180, 9));
    thumbs_ = NewPickerThumbs(this, renderer_.get(), pictures_.get());
    Place(thumbs_, DluRect(143, 16, 180, 176));
    auto* ok = new CDlgButton(this, IDOK, "&OK");
    Place(ok, DluRect(219, 199, 50, 14));
    ok->SetDefault();
    Place(new CDlgButton(this, IDCANCEL, "&Cancel"), DluRect(273, 199, 50, 14));
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    tree_->Bind(controls::EVT_OWNER_TREE_SEL_CHANGED, &CAlbumImagePickerDlg::OnSelChanged, this);
    tree_->Bind(controls::EVT_OWNER_TREE_ACTIVATED, [](controls::OwnerTreeEvent& e) { e.Veto(); });
    // OK follows the selection; a double click or Enter on a picture chooses it; a reset of the
    // pictures puts them in order.
    thumbs_->SetClickCallback([this](int) { UpdateOk(); });
    thumbs_->SetKeyDownCallback([this](int) { UpdateOk(); });
    thumbs_->SetNotifyCallback([this] { UpdateOk(); });
    thumbs_->SetOpenCallback([this](int) { OnOK(); });
    thumbs_->SetRefreshCallback([this] { SortThumbCtrlBySetting(thumbs_, true); });
}

bool CAlbumImagePickerDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    target_ = controls::WxWindowTarget::Create(this);
    reader_ = std::make_unique<dialogs::CLatestTaskRunner>(PostToUi);
    tree_images_ = std::make_unique<wxImageList>(16, 16, true, 3);
    for (int icon : {6123, 6135, 6134}) tree_images_->Add(LoadResourceIcon(icon, 16));
    tree_->SetStatusImageList(tree_images_.get());
    FillTree();
    UpdateOk();
    tree_->SetFocus();
    return true;
}

controls::TreeItemId CAlbumImagePickerDlg::GetRoot(dialogs::PickerGroup group) const {
    const int i = static_cast<int>(group);
    return i >= 0 && i < 3 ? roots_[i] : controls::kTreeNone;
}

std::string CAlbumImagePickerDlg::GuidOfItem(int item) const {
    CT_FileInfo row;
    return RecordAt(pictures_.get(), thumbs_->GetItemIndex(item), &row) ? row.FI_FileGUI.Value()
                                                                        : std::string();
}

void CAlbumImagePickerDlg::FillTree() {
    const PickerAlbumTree filled = FillPickerAlbumTree(tree_, albums_, filter_, album_guid_);
    roots_ = filled.roots;
    const controls::TreeItemId chosen = filled.preset != controls::kTreeNone ? filled.preset : filled.first;
    if (chosen != controls::kTreeNone) tree_->SelectItem(chosen);
}

void CAlbumImagePickerDlg::OnSelChanged(controls::OwnerTreeEvent& event) {
    const std::intptr_t data =
        event.GetItem() == controls::kTreeNone ? 0 : tree_->GetItemData(event.GetItem());
    if (data == 0) {
        // A group: no card; the pictures stay as they were.
        card_->SetImage(nullptr);
        card_picture_.reset();
        card_->Refresh();
    } else if (data > 0) {
        ShowAlbum(static_cast<int>(data));
    }
    // A placeholder line leaves everything as it was.
    UpdateOk();
}

void CAlbumImagePickerDlg::ShowAlbum(int index) {
    CT_AlbumInfo row;
    if (!AlbumRowAt(albums_, index, &row)) return;
    const std::string guid = row.AI_AlbumGU.Value();
    if (!first_selection_ && strcasecmp(guid.c_str(), shown_album_.c_str()) == 0) return;
    first_selection_ = false;
    album_guid_ = shown_album_ = guid;
    const int generation = ++generation_;
    album_done_ = false;
    thumbs_->DetachCollection();
    pictures_->RemoveAll();
    thumbs_->DeleteAllItems();
    thumbs_->SetCollection(pictures_.get());
    card_->SetImage(nullptr);
    card_picture_.reset();
    card_->Refresh();
    if (!reader_) return;
    auto card_of = album_card;
    reader_->Run([this, guid, card_of](const dialogs::CLatestTaskRunner::Token& token) {
        RenditionPtr card = card_of ? card_of(guid) : RenditionPtr();
        token.Post([this, card] {
            card_picture_ = card;
            card_->SetImage(card_picture_.get());
            card_->Refresh();
        });
    });
    // The pictures are read on the database thread; another album shown meanwhile (or the
    // dialog gone) drops them.
    std::weak_ptr<controls::WxWindowTarget> target = target_;
    const bool asked =
        fetch_pictures && fetch_pictures(guid, [this, target, generation](FetchedPictures fetched) {
            const std::shared_ptr<controls::WxWindowTarget> alive = target.lock();
            if (!alive || !alive->IsAlive() || generation != generation_ || !fetched) return;
            ListPictures(generation, std::move(fetched));
        });
    if (!asked) album_done_ = true;
}

void CAlbumImagePickerDlg::ListPictures(int generation, FetchedPictures fetched) {
    // A share of the pictures a turn, so that a large album does not hold the window; the list
    // hears of them together, then puts them in order.
    pictures_->SetLive(false);
    std::weak_ptr<controls::WxWindowTarget> target = target_;
    auto still_shown = [this, target, generation] {
        const std::shared_ptr<controls::WxWindowTarget> alive = target.lock();
        return alive && alive->IsAlive() && generation == generation_;
    };
    services::FillCollectionInSlices(pictures_.get(), std::move(fetched), still_shown, [this] {
        pictures_->SetLive(true);
        ListInOrder(thumbs_);
        album_done_ = true;
        UpdateOk();
    });
}

void CAlbumImagePickerDlg::UpdateOk() {
    SetControlEnabled(IDOK, thumbs_ && thumbs_->HasSelection());
}

void CAlbumImagePickerDlg::OnOK() {
    std::vector<int> selected;  // collection indexes, in list order
    thumbs_->GetSelectedItemIndices(&selected);
    CT_FileInfo chosen;
    file_guid_ = !selected.empty() && RecordAt(pictures_.get(), selected.front(), &chosen)
                     ? chosen.FI_FileGUI.Value()
                     : std::string();
    if (reader_) reader_->Cancel();
    if (IsModal()) EndModal(IDOK);
}
