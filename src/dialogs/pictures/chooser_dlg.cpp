#include "dialogs/pictures/chooser_dlg.h"

#include <wx/display.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/statline.h>
#include <wx/utils.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "controls/dialog/message_boxes.h"
#include "controls/lists/shell_tree.h"
#include "controls/live_button.h"
#include "controls/wx_window_target.h"
#include "core/global_collections.h"
#include "core/guid_key.h"
#include "core/identity.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "core/live_option.h"
#include "core/string_table.h"
#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_generic_cmds.h"
#include "database/guid_cache.h"
#include "database/live_thumb_object.h"
#include "database/picture_services.h"
#include "dialogs/model/pictures/scan_worker.h"
#include "dialogs/pictures/copy_commands.h"
#include "dialogs/pictures/copy_dlg.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/thumbs/thumb_ctrl.h"
#include "mainwnd/thumbs/thumb_render.h"
#include "mainwnd/thumbs/thumb_styles.h"
#include "pictures/image_dispatch.h"
#include "services/server/server_config.h"

namespace dialogs {

// The chosen pictures' records while Finish copies (on the copy dialog's worker) and verifies
// them (on a worker of its own): copies of the records go in, the copied and verified records
// come back; progress and the end reach the dialog as messages.
struct ChooserVerify {
    std::vector<std::unique_ptr<CT_FileInfo>> rows;
    std::vector<std::string> keys;        // each row's GUID when chosen
    std::vector<std::string> copy_from;   // the path to copy first ("" for none)
    std::string copies;                   // the copies folder
    std::atomic<bool> cancel{false};
};

namespace {

inline constexpr unsigned kReadMessage = 1025;
inline constexpr unsigned kVerifyProgressMessage = 1028;
inline constexpr unsigned kVerifyDoneMessage = 1029;

// A pass listing waiting folder records ends after this long or this many records, whichever
// comes first, so that the UI thread is never held for long by a large folder.
constexpr std::chrono::milliseconds kListingPass{4};
constexpr std::size_t kListingPassRows = 250;
// The least time between two notices of the listing to the folder list (thumbnails arriving
// meanwhile are shown with the next one).
constexpr std::chrono::milliseconds kListingNotice{100};

int g_test_work_width = 0, g_test_work_height = 0;

std::uint32_t IntSetting(const char* name, std::uint32_t fallback) {
    std::uint32_t value = fallback;
    return g_userOptions.GetInt(name, &value) ? value : fallback;
}

// The renderer style of a ThumbStyleChooser value.
int RendererStyle(std::uint32_t setting) { return setting >= 1 && setting <= 4 ? static_cast<int>(setting) : 2; }

const CT_FileInfo* RecordOf(CLiveObject* object) {
    auto* thumb = dynamic_cast<CLiveThumbObject*>(object);
    return thumb ? thumb->GetFileInfo() : nullptr;
}

// A new thumbnail object carrying a copy of `row`.
CLiveThumbObject* ThumbOf(const CT_FileInfo& row) {
    auto* object = new CLiveThumbObject(GuidKey::FromText(row.FI_FileGUI.Value()));
    auto* copy = new CT_FileInfo;
    row.CopyTo(copy);
    copy->FI_IsLocal.value = 1;
    object->SetFileInfo(copy);
    return object;
}

std::vector<int> AllIndexes(CBaseCollection* collection) {
    std::vector<int> indexes;
    collection->GetIndexes(&indexes);
    return indexes;
}

int CompareBy(CLiveObject* a, CLiveObject* b, std::intptr_t order) {
    const CT_FileInfo* x = RecordOf(a);
    const CT_FileInfo* y = RecordOf(b);
    if (!x || !y) return 0;
    switch (order) {
        case 2: return x->FI_Date.Value().compare(y->FI_Date.Value());
        case 3: return x->FI_Size.value < y->FI_Size.value ? -1 : x->FI_Size.value > y->FI_Size.value;
        default: return x->FI_Name.Value().compare(y->FI_Name.Value());
    }
}

int CompareName(CLiveObject* a, CLiveObject* b, std::intptr_t) { return CompareBy(a, b, 1); }
int CompareDate(CLiveObject* a, CLiveObject* b, std::intptr_t) { return CompareBy(a, b, 2); }
int CompareSize(CLiveObject* a, CLiveObject* b, std::intptr_t) { return CompareBy(a, b, 3); }

}  // namespace

bool IsSmallWorkArea(int width, int height) { return width < 800 || height < 600; }

namespace {
bool SmallWorkArea() {
    int w = g_test_work_width, h = g_test_work_height;
    if (w <= 0 || h <= 0) {
        const wxRect area = wxDisplay(0u).GetClientArea();
        w = area.width;
        h = area.height;
    }
    return IsSmallWorkArea(w, h);
}
}  // namespace

void CChooseImagesDlg::SetWorkAreaForTests(int width, int height) {
    g_test_work_width = width;
    g_test_work_height = height;
}

CChooseImagesDlg::CChooseImagesDlg(wxWindow* parent, Mode mode, const std::string& caption,
                                   const std::string& finish_text, const std::string& cancel_text,
                                   const std::string& album_guid, wxWindow* parent_dialog)
    : CSizeableTarvoDlg(SmallWorkArea() ? IDD_CHOOSE_IMAGES_SMALL : IDD_CHOOSE_IMAGES, parent, caption, 14174,
                        LayoutRules()),
      mode_(mode),
      finish_text_(finish_text),
      cancel_text_(cancel_text),
      album_guid_(album_guid),
      parent_dialog_(parent_dialog) {
    small_ = GetTemplateId() == IDD_CHOOSE_IMAGES_SMALL;
    // A picture changed on disk is known afresh at once, and the albums that hold it show it.
    read_services.verify_changed = true;
    read_services.mark_changed_albums = true;
    if (small_)
        SetTemplate(370, 210, "Pictures");
    else
        SetTemplate(470, 300, "Pictures");
    using Ref = CollectionRef<CSelfManagedCollection>;
    picker_ = Ref::Adopt(CSelfManagedCollection::Create(CGuid::Generate().Text()));
    chosen_ = Ref::Adopt(CSelfManagedCollection::Create(CGuid::Generate().Text()));
}

CChooseImagesDlg::~CChooseImagesDlg() {
    StopReading();
    if (verify_) verify_->cancel = true;
    if (verify_thread_.joinable()) verify_thread_.join();
    // The lists let go of their collections when they are destroyed. The dialog's own
    // references go with its members; thumbnails still being made keep the collections
    // until they are done.
    delete folder_list_;
    delete album_list_;
}

bool CChooseImagesDlg::OnInitDialog() {
    // (The lists are bound first: the album list's least height is a row of its renderer.)
    const database::PictureServices services = database::GetPictureServices();
    folder_renderer_.reset(CreateThumbRenderer(RendererStyle(IntSetting("ThumbStyleChooser", 2))));
    album_renderer_.reset(CreateThumbRenderer(2));
    folder_list_->Attach(folder_renderer_.get(), &pictures::MainImageQueue(), picker_.get(), &g_DBDispatch,
                         services.image_cache);
    album_list_->Attach(album_renderer_.get(), &pictures::MainImageQueue(), chosen_.get(), &g_DBDispatch,
                        services.image_cache);
    if (!CSizeableTarvoDlg::OnInitDialog()) return false;
    // A double click or Enter presses View (the folder list) or the hidden View (the album list).
    auto press = [this](int id) {
        return [this, id](int) {
            wxCommandEvent e(wxEVT_BUTTON, id);
            if (wxWindow* w = FindWindow(id)) w->GetEventHandler()->ProcessEvent(e);
        };
    };
    folder_list_->SetOpenCallback(press(IDC_CHOOSER_VIEW));
    album_list_->SetOpenCallback(press(IDC_CHOOSER_VIEW_HIDDEN));
    folder_list_->SetBeginDragCallback([this] { StartFolderDrag(); });
    for (CThumbCtrlBase* list : {folder_list_, album_list_}) {
        list->SetClickCallback([this](int) { UpdateButtons(); });
        list->SetNotifyCallback([this] { UpdateButtons(); });
        list->SetKeyDownCallback([this](int) { UpdateButtons(); });
    }
    auto target = controls::WxWindowTarget::Create(this);
    Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& e) {
        switch (e.GetMessage()) {
            case kReadMessage:
                if (read_) read_->Deliver();
                break;
            case kVerifyProgressMessage:
                progress_->SetLabel(wxString::Format("Verifying file %d of %d", static_cast<int>(e.GetWParam()),
                                                     static_cast<int>(e.GetLParam())));
                break;
            case kVerifyDoneMessage:
                OnVerified();
                break;
            default:
                e.Skip();  // the layout's messages
                break;
        }
    });
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        if (!waiting_.empty() && ListWaiting()) e.RequestMore();
        e.Skip();
    });
    tree_->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& e) {
        const std::string path = tree_->GetItemPath(e.GetItem()).string();
        if (!path.empty()) ShowFolder(path);
    });
    auto* drop = new COleDropTargetEx;
    drop->SetHandler(this);
    SetDropTarget(drop);
    tree_->Populate();
    const std::string first = folder_;
    if (first.empty() || !tree_->SelectPath(first)) {
        if (!first.empty()) ShowFolder(first);
    }
    UpdateButtons();
    return true;
}

void CChooseImagesDlg::StopReading() {
    waiting_.clear();
    waiting_registered_ = false;
    // Callers detach the collection next: what was held back is dropped with it.
    held_ = false;
    if (!read_) return;
    read_->SetListener(nullptr);
    read_->Cancel();
    // The worker ends by itself after its current file; it owns itself until then.
    read_.reset();
}

void CChooseImagesDlg::ShowFolder(const std::string& folder) {
    if (!first_selection_ && folder == folder_ && read_) return;
    if (!first_selection_ && folder == folder_ && picker_->GetCount() > 0) return;
    first_selection_ = false;
    folder_ = folder;
    StopReading();
    folder_list_->DetachCollection();
    picker_->RemoveAll();
    // The list no longer hears the collection's notices while detached: without this, the
    // previous folder's items stayed in it, ahead of the new folder's.
    folder_list_->DeleteAllItems();
    folder_list_->SetCollection(picker_.get());
    read_ = FolderReadJob::Create(folder, mode_ == kNewAlbum ? new_album_.image_types : "", read_services);
    read_->SetTarget(controls::WxWindowTarget::Create(this), kReadMessage);
    read_->SetListener([this](ChooserFolderBatch batch) { OnBatch(std::move(batch)); });
    read_->Start();
    UpdateButtons();
}

void CChooseImagesDlg::OnBatch(ChooserFolderBatch batch) {
    // The read's messages are all handled in one wake-up, batches posted meanwhile included:
    // listing each as it came kept the UI thread busy with the whole folder at once. The
    // records wait here instead and are listed a few milliseconds at a time while idle, so
    // paints and other messages run in between. Only the first screen is listed at once.
    for (auto& row : batch.records) waiting_.push_back(std::move(row));
    waiting_registered_ = waiting_registered_ || batch.registered;
    if (picker_->GetCount() == 0) ListWaiting();
}

bool CChooseImagesDlg::ListWaiting() {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + kListingPass;
    // The list hears of the additions together, held back while the collection is not live:
    // at most one notice every kListingNotice (and when nothing waits any more). Each notice
    // lays the list out again and updates its scrollbar, which has the toolkit lay out the
    // window again with several round trips to the display, then repaints the list.
    if (!held_ && picker_->IsLive()) {
        picker_->SetLive(false);
        held_ = true;
    }
    std::size_t listed = 0;
    while (!waiting_.empty() && listed < kListingPassRows) {
        std::unique_ptr<CT_FileInfo> row = std::move(waiting_.front());
        waiting_.pop_front();
        ++listed;
        // The records are ours: each becomes its object's row as it is (a copy of every
        // record was most of the time the listing took on this thread).
        const GuidKey key = GuidKey::FromText(row->FI_FileGUI.Value());
        if (picker_->FindIndex(key) != 0) continue;
        row->FI_IsLocal.value = 1;
        auto* object = new CLiveThumbObject(key);
        object->SetFileInfo(row.release());
        if (picker_->AddObject(object) < 0) delete object;
        if (listed % 32 == 0 && std::chrono::steady_clock::now() >= deadline) break;
    }
    if (held_ && (waiting_.empty() || start - last_notice_ >= kListingNotice)) {
        held_ = false;
        last_notice_ = start;
        picker_->SetLive(true);
    }
    if (waiting_.empty() && waiting_registered_) {
        waiting_registered_ = false;
        const std::uint32_t order = IntSetting("SortByChooser", 1);
        if (order == 2) folder_list_->SortItems(CompareDate);
        else if (order == 3) folder_list_->SortItems(CompareSize);
    }
    UpdateButtons();
    return !waiting_.empty();
}

void CChooseImagesDlg::AddIndexes(const std::vector<int>& indexes) {
    for (int index : indexes) {
        CLiveObject* object = nullptr;
        if (!picker_->GetAt(index, &object) || !object) continue;
        const CT_FileInfo* row = RecordOf(object);
        // The same picture twice is listed once.
        if (row && chosen_->FindIndex(object->GetKey()) == 0) {
            CLiveThumbObject* copy = ThumbOf(*row);
            if (chosen_->AddObject(copy) < 0) delete copy;
        }
        object->Release();
    }
    UpdateButtons();
}

void CChooseImagesDlg::AddSelected() {
    std::vector<int> indexes;
    folder_list_->GetSelectedItemIndices(&indexes);
    AddIndexes(indexes);
}

void CChooseImagesDlg::AddAll() {
    folder_list_->SelectAll();
    AddIndexes(AllIndexes(picker_.get()));
}

void CChooseImagesDlg::RemoveSelected() {
    std::vector<int> indexes;
    album_list_->GetSelectedItemIndices(&indexes);
    std::vector<GuidKey> keys;
    for (int index : indexes) {
        CLiveObject* object = nullptr;
        if (chosen_->GetAt(index, &object) && object) {
            keys.push_back(object->GetKey());
            object->Release();
        }
    }
    for (const GuidKey& key : keys) chosen_->Remove(key);
    folder_list_->RedrawAllItems();
    UpdateButtons();
}

void CChooseImagesDlg::RemoveAll() {
    chosen_->RemoveAll();
    UpdateButtons();
}

void CChooseImagesDlg::UpdateButtons() {
    const ChooserButtonStates s =
        ComputeChooserButtons(picker_->GetCount(), folder_list_ ? folder_list_->GetSelectedCount() : 0,
                              chosen_->GetCount(), album_list_ ? album_list_->GetSelectedCount() : 0);
    const std::pair<int, bool> states[] = {{IDC_CHOOSER_VIEW, s.view},
                                           {IDC_CHOOSER_ADD_SELECTED, s.add_selected},
                                           {IDC_CHOOSER_ADD_ALL, s.add_all},
                                           {IDC_CHOOSER_REMOVE_SELECTED, s.remove_selected},
                                           {IDC_CHOOSER_REMOVE_ALL, s.remove_all},
                                           {IDOK, s.finish && !finishing_}};
    for (const auto& [id, enabled] : states)
        if (wxWindow* w = FindWindow(id)) w->Enable(enabled);
}

bool CChooseImagesDlg::InsideAlbumList(const wxPoint& point) const {
    return album_list_ && album_list_->GetRect().Contains(point);
}

// The drop layer speaks in effect bits, not in the toolkit's drag results.
int CChooseImagesDlg::OnDragEnter(const DropData&, int, const wxPoint&) {
    return kDropEffectNone;
}

int CChooseImagesDlg::OnDragOver(const DropData& data, int, const wxPoint& point) {
    // Only files can join the album: a drag of anything else (albums, contacts) is refused.
    return InsideAlbumList(point) && data.OffersFiles() ? kDropEffectCopy : kDropEffectNone;
}

bool CChooseImagesDlg::OnDrop(const DropData& data, int, const wxPoint& point) {
    if (!InsideAlbumList(point)) return false;
    std::vector<std::string> paths;
    if (!data.ReadFiles(&paths)) return false;
    return AddDroppedFiles(paths) > 0;
}

int CChooseImagesDlg::AddDroppedFiles(const std::vector<std::string>& paths) {
    int added = 0;
    for (const std::string& path : paths) {
        std::string path_guid, file_guid;
        if (!DBGetFileGuidFromPath(path, &path_guid, &file_guid) || file_guid.empty()) continue;
        if (chosen_->FindIndex(GuidKey::FromText(file_guid)) != 0) continue;
        CT_FileInfo row;
        // Only pictures with a record (shown in some folder already) are added.
        if (!DBGetFileInfoAndWait(file_guid, &row) || row.FI_FileGUI.Value().empty()) continue;
        CLiveThumbObject* object = ThumbOf(row);
        if (chosen_->AddObject(object) < 0) {
            delete object;
            continue;
        }
        ++added;
    }
    UpdateButtons();
    return added;
}

void CChooseImagesDlg::ShowSettingsMenu() {
    wxMenu menu;
    wxMenu* sizes = new wxMenu;
    const std::uint32_t style = IntSetting("ThumbStyleChooser", 2), order = IntSetting("SortByChooser", 1);
    const std::pair<int, const char*> size_items[] = {{1, "&Small"}, {2, "&Medium"}, {3, "&Large"}, {4, "&Largest"}};
    for (const auto& [value, text] : size_items) sizes->AppendCheckItem(2100 + value, text)->Check(style == static_cast<std::uint32_t>(value));
    wxMenu* arrange = new wxMenu;
    const std::pair<int, const char*> order_items[] = {{1, "File &Name"}, {2, "File &Date"}, {3, "File &Size"}};
    for (const auto& [value, text] : order_items) arrange->AppendCheckItem(2200 + value, text)->Check(order == static_cast<std::uint32_t>(value));
    menu.AppendSubMenu(sizes, "&Thumbnail Size");
    menu.AppendSubMenu(arrange, "&Arrange Pictures");
    wxWindow* button = FindWindow(IDC_CHOOSER_SETTINGS);
    const int chosen = GetPopupMenuSelectionFromUser(
        menu, button ? button->GetPosition() + wxPoint(0, button->GetSize().y) : wxDefaultPosition);
    if (chosen > 2100 && chosen <= 2104) {
        const int value = chosen - 2100;
        g_userOptions.SetInt("ThumbStyleChooser", static_cast<std::uint32_t>(value));
        std::unique_ptr<CRenderBase> renderer(CreateThumbRenderer(RendererStyle(static_cast<std::uint32_t>(value))));
        folder_list_->ChangeRendererAndReload(renderer.get());
        folder_renderer_ = std::move(renderer);
    } else if (chosen > 2200 && chosen <= 2203) {
        g_userOptions.SetInt("SortByChooser", static_cast<std::uint32_t>(chosen - 2200));
        folder_list_->SortItems(chosen == 2202 ? CompareDate : chosen == 2203 ? CompareSize : CompareName);
    }
}

namespace {

// Copies the i-th chosen picture into the copies folder (made at the first copy): the record
// becomes the copy's, a file of its own. On the copy dialog's worker.
bool CopyChosenPicture(ChooserVerify& verify, std::size_t i, bool* made_folder) {
    if (!*made_folder) {
        *made_folder = !verify.copies.empty() && (::mkdir(verify.copies.c_str(), 0755) == 0 || errno == EEXIST);
        if (!*made_folder) return false;
    }
    std::string copy, path_guid, file_guid;
    CT_FileInfo& row = *verify.rows[i];
    if (!CopyIntoFolder(verify.copy_from[i], verify.copies, &copy) ||
        !DBGetFileGuidFromPath(copy, &path_guid, &file_guid) || file_guid.empty())
        return false;
    row.FI_PathGUI.SetValue(path_guid);
    row.FI_FileGUI.SetValue(file_guid);
    row.FI_Name.SetValue(copy.substr(copy.rfind('/') + 1));
    return DBUpdateOrAddFile(&row) && DBWaitForQueue();
}

}  // namespace

bool CChooseImagesDlg::CopyOffRemovableMedia() {
    std::shared_ptr<IMountTable> table = mounts ? mounts : SystemMountTable();
    std::vector<std::size_t> listed;
    for (std::size_t i = 0; i < verify_->rows.size(); ++i) {
        std::string path;
        if (GetFileFullPath(*verify_->rows[i], &path) && IsCopyDrive(path, *table)) {
            verify_->copy_from[i] = path;
            listed.push_back(i);
        }
    }
    if (listed.empty()) return true;
    const int answer = DecideImageCopy(this);
    if (answer == IDNO) return true;
    if (answer != IDYES) return false;
    std::string root;
    g_userOptions.GetString("CopiesRootDirectory", &root);
    verify_->copies = root.empty() ? std::string()
                                   : CopiesFolderPath(root, mode_ == kNewAlbum ? new_album_.name : "",
                                                      GetCurrentTimestamp());
    // The copy dialog's worker has the records to itself until the dialog ends.
    auto made_folder = std::make_shared<bool>(false);
    CCopyDlg copying(this, static_cast<int>(listed.size()),
                     [verify = verify_, listed, made_folder](int k) {
                         return CopyChosenPicture(*verify, listed[static_cast<std::size_t>(k)], made_folder.get());
                     });
    copying.DoModal();
    // The copies made stand in for their originals in the choice, whatever became of the rest.
    for (std::size_t i : listed) {
        const CT_FileInfo& row = *verify_->rows[i];
        if (row.FI_FileGUI.Value() == verify_->keys[i]) continue;
        chosen_->Remove(GuidKey::FromText(verify_->keys[i]));
        CLiveThumbObject* copy = ThumbOf(row);
        if (chosen_->AddObjectIfAbsent(copy) <= 0) delete copy;
        verify_->keys[i] = row.FI_FileGUI.Value();
    }
    UpdateButtons();
    if (copying.Failed() && !copying.Cancelled()) ShowErrorBoxText(LoadTarvoString(6197));
    return !copying.Failed() && !copying.Cancelled();
}

void CChooseImagesDlg::Finish() {
    if (finishing_ || chosen_->GetCount() == 0) return;
    verify_ = std::make_shared<ChooserVerify>();
    for (int index : AllIndexes(chosen_.get())) {
        CLiveObject* object = nullptr;
        if (!chosen_->GetAt(index, &object) || !object) continue;
        if (const CT_FileInfo* row = RecordOf(object)) {
            auto copy = std::make_unique<CT_FileInfo>();
            row->CopyTo(copy.get());
            verify_->keys.push_back(row->FI_FileGUI.Value());
            verify_->rows.push_back(std::move(copy));
            verify_->copy_from.emplace_back();
        }
        object->Release();
    }
    if (!CopyOffRemovableMedia()) {
        verify_.reset();
        return;
    }
    finishing_ = true;
    UpdateButtons();
    // Verifying reads every file: on a worker, behind the progress text.
    progress_->SetLabel("");
    progress_->Show();
    std::shared_ptr<controls::WxWindowTarget> target = controls::WxWindowTarget::Create(this);
    verify_thread_ = std::thread([verify = verify_, target] {
        const int n = static_cast<int>(verify->rows.size());
        for (int i = 0; i < n && !verify->cancel; ++i) {
            if (!NeedsVerifying(*verify->rows[i])) continue;
            target->Post(kVerifyProgressMessage, i + 1, n);
            VerifyPicture(verify->rows[i].get());  // unreadable pictures stay unverified and are still added
        }
        DBWaitForQueue();
        target->Post(kVerifyDoneMessage, 0, 0);
    });
}

void CChooseImagesDlg::OnVerified() {
    if (verify_thread_.joinable()) verify_thread_.join();
    if (verify_) {
        // The verified sizes and digests go into the choice's records, each in a new object in
        // its place (the image queue may be reading the old one).
        for (std::size_t i = 0; i < verify_->rows.size(); ++i) {
            const CT_FileInfo& verified = *verify_->rows[i];
            chosen_->ChangeRecord<CT_FileInfo>(GuidKey::FromText(verify_->keys[i]),
                                               [&verified](CT_FileInfo& mine) {
                                                   verified.CopyTo(&mine);
                                                   return true;
                                               });
        }
    }
    verify_.reset();
    progress_->Hide();
    const bool stored = StoreAlbum();
    finishing_ = false;
    UpdateButtons();
    if (!stored) return;  // reported; the choice stays
    // A modal form under the chooser ends itself once it hears Finish. Hiding it from here,
    // inside this nested loop, would end its modal state without ending its loop (the toolkit
    // ends only the loop in front): the form would vanish and the program wait behind it.
    auto* form = dynamic_cast<wxDialog*>(parent_dialog_);
    if (parent_dialog_ && !(form && form->IsModal())) parent_dialog_->Hide();
    Release();
    if (IsModal()) EndModal(IDOK);
}

bool CChooseImagesDlg::StoreAlbum() {
    bool ok = false;
    if (mode_ == kNewAlbum) {
        std::string machine, client;
        ReadMachineAndLocalClientGuid(&machine, &client);
        CT_AlbumInfo row;
        if (!client.empty()) {
            FillNewAlbumRow({client, machine, new_album_}, &row);
            ok = DBAddAlbumWithFiles(&row, chosen_.get()) && DBWaitForQueue();
            CT_AlbumInfo check;
            ok = ok && DBGetAlbumInfoFromAlbumGuid(row.AI_AlbumGU.Value(), &check) && DBWaitForQueue() &&
                 !check.AI_AlbumGU.Value().empty();
        }
        if (ok) {
            album_guid_ = row.AI_AlbumGU.Value();
            if (g_pAlbumCollection) {
                auto* object = new CLiveAlbumObject(GuidKey::FromText(album_guid_));
                auto* copy = new CT_AlbumInfo;
                row.CopyTo(copy);
                object->SetData(copy);
                if (g_pAlbumCollection->AddObjectIfAbsent(object) <= 0) delete object;
            }
        } else {
            ShowErrorBoxText("The album \"" + new_album_.name +
                             "\" could not be created. Your choice of pictures is kept; try Finish again.");
        }
    } else {
        CT_AlbumInfo row;
        if (DBGetAlbumInfoFromAlbumGuid(album_guid_, &row) && DBWaitForQueue() &&
            !row.AI_AlbumGU.Value().empty()) {
            std::vector<std::string> held;
            DBFetchFileGuidsInAlbumInSlices(album_guid_, &held);
            for (const std::string& key : held) chosen_->Remove(GuidKey::FromText(key));
            ok = true;
            if (chosen_->GetCount() > 0) {
                // Stamped as the program holds the album (its card's date, its place among the
                // newest and what the contacts are sent follow), stored and announced; then
                // the pictures are linked and every link waited for, taken or not.
                const std::string now = GetCurrentTimestamp();
                const bool stamped = DBChangeAlbum(
                    g_pAlbumCollection, album_guid_,
                    [&now](CT_AlbumInfo& album) {
                        album.AI_AlbumLa.SetValue(now);
                        album.AI_IsLocal.value = 1;
                        return true;
                    },
                    4321);
                const bool linked = stamped && DBAddFilesToAlbum(album_guid_, chosen_.get());
                ok = DBWaitForQueue() && linked;
                if (ok) DBDeleteFileThumbnail(album_guid_);
            }
        }
        if (!ok) ShowErrorBoxText("The pictures could not be added to the album. Your choice is kept; try Finish again.");
    }
    services::BroadcastAlbumUpdate();
    return ok;
}

void CChooseImagesDlg::Release() {
    StopReading();
    DBWaitForQueue();
    folder_list_->DetachCollection();
    album_list_->DetachCollection();
    picker_->RemoveAll();
}

}  // namespace dialogs
