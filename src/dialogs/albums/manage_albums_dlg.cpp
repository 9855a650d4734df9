/*
 * Shows the albums picked for management as cards in a strip and applies property changes,
 * deletion and sorting to them. Storing, deleting, prompts and the menu go through
 * ManageAlbumsHooks, whose defaults are built here and which a test can replace. Opening the
 * dialog empties the working collection, and Reload then puts the listed album objects into it;
 * the strip draws its cards from that collection. A change is made in the albums collection first,
 * and the card and the album tree follow from the new row. The strip has to be detached before the
 * working collection is emptied at the end.
 */
#include "dialogs/albums/manage_albums_dlg.h"

#include <wx/menu.h>
#include <wx/stattext.h>

#include <map>
#include <vector>

#include "controls/dialog/message_boxes.h"
#include "controls/gui_helpers.h"
#include "controls/lists/check_combo.h"
#include "controls/lists/live_list.h"
#include "controls/live_button.h"
#include "core/global_collections.h"
#include "core/identity.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "core/string_table.h"
#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_generic_cmds.h"
#include "database/picture_services.h"
#include "dialogs/albums/new_album_dlg.h"
#include "dialogs/model/albums/manage_albums_logic.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/model/panes/album_changes.h"
#include "mainwnd/panes/album_pane.h"
#include "mainwnd/thumbs/thumb_ctrl.h"
#include "mainwnd/thumbs/thumb_render.h"
#include "mainwnd/thumbs/thumb_styles.h"
#include "pictures/image_dispatch.h"
#include "services/album_records.h"
#include "services/server/server_config.h"

using dialogs::albums::AlbumArrange;

namespace {

constexpr int kManagementCollection = 13;
// Shown by Reload when the machine guid comes back empty.
constexpr int kSeriousErrorString = 8246;

// Gives the album row inside a live object. The result is null for a null object and for one of
// another kind, since dynamic_cast yields null in both cases. The row belongs to the object, so
// the pointer must not outlive it.
const CT_AlbumInfo* RowOf(CLiveObject* object) {
    auto* album = dynamic_cast<CLiveAlbumObject*>(object);
    return album ? album->GetData<CT_AlbumInfo>() : nullptr;
}

// The picture counts the "Picture Count" order compares, taken fresh before each sort (the
// sort runs under the collection's lock, so it must not wait for the database itself).
std::map<std::string, int>& SortCounts() {
    // Maps album guid to picture count. OnArrange clears and refills it, the comparators read it,
    // and it keeps its contents until the next arranging.
    static std::map<std::string, int> counts;
    return counts;
}

// The order is a template argument, so each instance carries its own order and the integer
// argument goes unused. Objects without an album row compare as equal to whatever they meet.
template <AlbumArrange kOrder>
int CompareObjects(CLiveObject* b, CLiveObject* a, std::intptr_t) {
    const CT_AlbumInfo* rb = RowOf(b);
    const CT_AlbumInfo* ra = RowOf(a);
    if (!ra || !rb) return 0;
    // Above 0 puts `b` before `a`.
    return -dialogs::albums::CompareAlbums(kOrder, *rb, *ra, [](const std::string& guid) {
        // Looked up with find, not with [], so that sorting adds no entries. An album missing from
        // the map counts as 0 pictures.
        const auto it = SortCounts().find(guid);
        return it == SortCounts().end() ? 0 : it->second;
    });
}

LiveSortCallback ComparatorFor(AlbumArrange order) {
    switch (order) {
        case AlbumArrange::kNewestFirst: return &CompareObjects<AlbumArrange::kNewestFirst>;
        case AlbumArrange::kName: return &CompareObjects<AlbumArrange::kName>;
        case AlbumArrange::kDescription: return &CompareObjects<AlbumArrange::kDescription>;
        case AlbumArrange::kContent: return &CompareObjects<AlbumArrange::kContent>;
        case AlbumArrange::kPictureCount: return &CompareObjects<AlbumArrange::kPictureCount>;
        case AlbumArrange::kAccess: return &CompareObjects<AlbumArrange::kAccess>;
    }
    // Reached only for a value outside the enumeration; the switch has no default label.
    return nullptr;
}

}  // namespace

// Reads the global collections at the time of the call, so they have to exist before the dialog is
// made with these defaults. configure_strip stays empty, which OnInitDialog allows for.
ManageAlbumsHooks DefaultManageAlbumsHooks() {
    ManageAlbumsHooks h;
    h.albums = g_pAlbumCollection;
    h.working = GetGlobalCollection(kManagementCollection);
    h.renderer = nullptr;  // the album-card renderer, taken when the dialog is made
    h.read_ids = [](std::string* machine, std::string* local) {
        ReadMachineAndLocalClientGuid(machine, local);
        return true;
    };
    h.confirm_delete = [](bool several) { return services::ConfirmAlbumDelete(several); };
    h.delete_album = [](const CT_AlbumInfo& album) {
        // With an album pane on screen the deletion goes through it, so that the tree takes part;
        // without one the main window's free function does the work.
        if (CAlbumPane* pane = GetAlbumPane())
            pane->DeleteAlbum(album);
        else
            mainwnd::DeleteAlbum(album);
    };
    h.edit_properties = [](wxWindow* parent, CT_AlbumInfo* album, bool several) {
        // For several albums the form locks the name field: one name cannot be theirs all,
        // and a name typed there would be dropped.
        CAddAlbumDlg form(CAddAlbumDlg::kExistingAlbum, album, IDD_ALBUM_PROPERTIES, LoadTarvoString(8134),
                          parent, false);
        form.SetPrompt(LoadTarvoString(8133));
        form.SetSeveralAlbums(several);
        return form.DoModal() == IDOK;
    };
    h.change_album = [](CBaseCollection* albums, const std::string& guid,
                        const std::function<bool(CT_AlbumInfo&)>& edit,
                        CT_AlbumInfo* changed) { return DBChangeAlbum(albums, guid, edit, 1, changed); };
    h.broadcast = [] { services::BroadcastAlbumUpdate(); };
    h.show_error = [](const std::string& text) { ShowErrorBoxText(text); };
    h.choose_arrange = [](wxWindow* parent, const wxPoint& at) {
        wxMenu menu;
        menu.Append(2128, "Newest &First");
        menu.Append(2127, "&Name");
        menu.Append(2158, "&Description");
        menu.Append(2143, "&Content");
        menu.Append(2121, "&Picture Count");
        menu.Append(2130, "&Public/Private/Offline");
        // The point arrives in screen coordinates, while wxWidgets wants them relative to the
        // parent. A menu closed without a choice gives wxID_NONE, which becomes the 0 that stands
        // for no choice.
        const int id = parent->GetPopupMenuSelectionFromUser(menu, parent->ScreenToClient(at));
        return id == wxID_NONE ? 0 : id;
    };
    return h;
}

CManageAlbumsDlg::CManageAlbumsDlg(wxWindow* parent, ManageAlbumsHooks hooks)
    : CTarvoDlg(IDD_MANAGE_ALBUMS, parent, 8172, 14174), hooks_(std::move(hooks)) {
    SetTemplate(340, 214, "Albums");
    working_ = hooks_.working;
    // Without a collection from the hooks the dialog makes one of its own. own_working_ holds the
    // reference and working_ is a plain pointer to the same object, so the other methods need not
    // tell the two cases apart.
    if (!working_) {
        using Ref = CollectionRef<CSelfManagedCollection>;
        own_working_ = Ref::Adopt(CSelfManagedCollection::Create("ManageAlbumsDialog"));
        working_ = own_working_.get();
    }
    if (!hooks_.renderer) hooks_.renderer = GetAlbumRenderer();
}

CManageAlbumsDlg::~CManageAlbumsDlg() {
    // The strip and the shared renderer let go of the cards' collection before it may go.
    if (strip_) {
        strip_->DetachCollection();
        // Deleting the strip also takes it out of the dialog's list of children, so the base class
        // destructor does not delete it a second time.
        delete strip_;
        strip_ = nullptr;
    }
    if (hooks_.renderer) hooks_.renderer->SetCollection(nullptr);
    // A collection that came through the hooks is not emptied here; OnDone does that, or the next
    // opening.
    if (own_working_) services::EmptyCollection(own_working_.get());
}

void CManageAlbumsDlg::BuildTemplate() {
    Place(new CGrpBox(this, 4085, "Choose album(s)"), DluRect(6, 3, 328, 174));
    strip_ = Place(new CAlbumStripCtrl(this, IDC_MANAGE_STRIP, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN),
                   DluRect(14, 16, 312, 134));
    const wxRect note = DluRect(14, 154, 312, 18);
    Place(new wxStaticText(this, wxID_ANY,
                           "Note: you can choose more than one album and apply the actions to all of the selected "
                           "albums simultaneously."),
          note)
        ->Wrap(note.width);
    Place(new CDlgButton(this, IDC_MANAGE_PROPERTIES, "&Properties..."), DluRect(6, 184, 64, 14));
    Place(new CDlgButton(this, IDC_MANAGE_DELETE, "D&elete..."), DluRect(76, 184, 56, 14));
    Place(new CDlgButton(this, IDC_MANAGE_ARRANGE, "&Arrange"), DluRect(138, 184, 56, 14));
    auto* done = Place(new CDlgButton(this, IDOK, "&Done"), DluRect(284, 184, 50, 14));
    done->SetDefault();
    // Button events travel up from the button to the dialog, so binding here by id is enough. None
    // of these handlers calls Skip, so for IDOK the dialog's built-in handling does not run as
    // well and OnDone alone ends the dialog.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnProperties(); }, IDC_MANAGE_PROPERTIES);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); }, IDC_MANAGE_DELETE);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnArrange(); }, IDC_MANAGE_ARRANGE);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDone(); }, IDOK);
}

bool CManageAlbumsDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    const database::PictureServices pictures = database::GetPictureServices();
    strip_->Attach(hooks_.renderer, &pictures::MainImageQueue(), nullptr, &g_DBDispatch, pictures.image_cache);
    if (hooks_.configure_strip) hooks_.configure_strip(strip_);
    // Double click or Enter on a card: its properties.
    strip_->SetOpenCallback([this](int) {
        // CallAfter puts the form off until the strip has finished handling the click or key;
        // otherwise a modal form would run its own event loop inside that handler.
        CallAfter([this] { OnProperties(); });
    });
    // An earlier opening that ended with Escape left its cards: start empty.
    services::EmptyCollection(working_);
    // Reload can return early without touching this switch, so the collection is made live before
    // the strip gets it.
    working_->SetLive(true);
    strip_->SetCollection(working_);
    Reload();
    return true;
}

// Fills the cards' collection from the albums collection. An empty local guid ends it silently
// with no cards, while a missing machine guid also shows an error. The result of read_ids is not
// looked at; the two strings decide.
void CManageAlbumsDlg::Reload() {
    CBusyCursor wait;
    std::string machine, local;
    if (hooks_.read_ids) hooks_.read_ids(&machine, &local);
    if (local.empty()) return;
    if (machine.empty()) {
        if (hooks_.show_error) hooks_.show_error(LoadTarvoString(kSeriousErrorString));
        return;
    }
    if (!hooks_.albums) return;
    // Live notices are off while the albums go in one by one, so the strip hears of them together
    // once the switch is back on.
    working_->SetLive(false);
    std::vector<CLiveObject*> objects;
    hooks_.albums->GetObjects(&objects);
    for (CLiveObject* object : objects) {
        const CT_AlbumInfo* row = RowOf(object);
        if (row && dialogs::albums::ListedForManagement(*row)) working_->AddIfNotNull(object);
    }
    // Gives back the references GetObjects handed out; the cards' collection holds the objects
    // from here on.
    ReleaseLiveObjects(objects);
    working_->SetLive(true);  // the added notice shows the cards
}

// Translates a strip position into the index within the working collection, since sorting can make
// the two differ. Null means that there is no such object or that it has no album row. The pointer
// holds good only while the object stays in the working collection.
const CT_AlbumInfo* CManageAlbumsDlg::AlbumOfItem(int item) const {
    CLiveObject* object = nullptr;
    if (!working_->GetAt(strip_->GetItemIndex(item), &object) || !object) return nullptr;
    CLiveObjectPtr<CLiveObject> hold(object);
    return RowOf(object);  // the cards' collection keeps the object (and its row)
}

// Deletes the selected albums after a single question for the whole batch. Without a
// confirm_delete hook no question is asked.
void CManageAlbumsDlg::OnDelete() {
    const int selected = strip_->GetSelectedCount();
    if (selected == 0) return;
    if (hooks_.confirm_delete && !hooks_.confirm_delete(selected > 1)) return;
    std::vector<std::string> deleted;
    for (int item = strip_->GetItemCount() - 1; item >= 0; --item) {
        if (!strip_->IsItemSelected(item)) continue;
        const CT_AlbumInfo* row = AlbumOfItem(item);
        if (!row) continue;
        // The guid is copied before the deletion, because the removal from the working collection
        // comes after the loop and needs it then.
        deleted.push_back(row->AI_AlbumGU.GetValue());
        if (hooks_.delete_album) hooks_.delete_album(*row);
    }
    strip_->DeleteSelectedItems();
    // The cards' collection lets the deleted albums go too, so no later notice brings them back.
    for (const std::string& guid : deleted) working_->Remove(GuidKey::FromText(guid));
}

// Works in two passes: the first collects the selected albums and their places in the tree, the
// second changes them one by one after the form has closed with OK. Card pointers are not kept
// between the passes, only guids and tree items, since a change replaces the row.
void CManageAlbumsDlg::OnProperties() {
    // What each selected album is before the change (from the last selected card to the
    // first): the form starts from the first of them, and the tree finds each by its old place.
    struct Target {
        std::string guid;
        bool in_tree = false;
        CAlbumPane::TreeItemId item{};
        int index = 0;
    };
    CAlbumPane* pane = GetAlbumPane();
    std::vector<Target> targets;
    CT_AlbumInfo form;
    for (int item = strip_->GetItemCount() - 1; item >= 0; --item) {
        if (!strip_->IsItemSelected(item)) continue;
        const CT_AlbumInfo* row = AlbumOfItem(item);
        if (!row) continue;
        if (targets.empty()) row->CopyTo(&form);
        Target target;
        target.guid = row->AI_AlbumGU.GetValue();
        target.in_tree = pane && pane->FindAlbumItem(*row, &target.item);
        if (target.in_tree) target.index = static_cast<int>(pane->GetTree()->GetItemData(target.item));
        targets.push_back(std::move(target));
    }
    if (targets.empty()) return;
    const bool several = targets.size() > 1;
    // Taken before the form opens, because the form writes into the same row that `after` is read
    // from.
    const dialogs::albums::AlbumValues before = dialogs::albums::ValuesOf(form);
    if (!hooks_.edit_properties || !hooks_.edit_properties(this, &form, several)) return;
    const dialogs::albums::AlbumValues after = dialogs::albums::ValuesOf(form);
    // The edit holds one flag per field, and fields without a flag keep each album's own value. If
    // only the rating was altered for three albums, their names and offline states stay as
    // different as they were.
    const dialogs::albums::AlbumEdit edit = dialogs::albums::DiffAlbumValues(before, after, several);
    if (!edit.Any()) return;

    CBusyCursor wait;
    int failed = 0;
    bool tell_contacts = false;
    const std::string now = GetCurrentTimestamp();
    for (const Target& target : targets) {
        // Each album changes as the albums collection holds it: a new row in its place,
        // stamped now, stored and announced.
        bool was_offline = false;
        CT_AlbumInfo changed;
        const bool stored =
            hooks_.change_album && hooks_.change_album(
                                       hooks_.albums, target.guid,
                                       [&](CT_AlbumInfo& row) {
                                           // Must be read before the offline value is written a
                                           // few lines down, or the old state would be lost.
                                           was_offline = row.AI_Offline.GetValue() == "0001";
                                           dialogs::albums::ApplyAlbumTexts(edit, after, &row);
                                           if (edit.rating) row.AI_AlbumRa.SetValue(after.rating);
                                           if (edit.offline) row.AI_Offline.SetValue(after.offline);
                                           if (edit.type) row.AI_AlbumTy.SetValue(after.type);
                                           row.AI_AlbumLa.SetValue(now);
                                           return true;
                                       },
                                       &changed);
        if (!stored) ++failed;
        // Counting failures and updating the display are separate tests: a refused save is
        // counted, yet the card and the tree still follow if the hook filled in `changed`. An
        // empty guid means there is no row to show.
        if (changed.AI_AlbumGU.Value().empty()) continue;
        ShowChangedCard(target.guid);
        if (target.in_tree) {
            // in_tree is true only when a pane was found, so `pane` needs no further check here.
            if (edit.rating) pane->ShowAlbumRating(target.item, changed, true);
            // Refiled under the root its row now belongs to, with its new texts.
            if (edit.offline || edit.type || edit.name || edit.description || edit.content)
                pane->RefileAlbum(target.item, target.index, changed, false);
        }
        DBDeleteFileThumbnail(target.guid);
        // An album that was offline and still is: nobody else sees it.
        if (!(was_offline && changed.AI_Offline.GetValue() == "0001")) tell_contacts = true;
    }
    // One notice to the contacts for the whole batch.
    if (tell_contacts && hooks_.broadcast) hooks_.broadcast();
    if (pane) pane->SortAlbumRoots();
    strip_->RedrawAllItems();
    if (failed && hooks_.show_error)
        hooks_.show_error(failed == 1 ? std::string("One album could not be saved. Please try again.")
                                      : std::to_string(failed) + " albums could not be saved. Please try again.");
}

// Swaps the card's old object for the one the albums collection now holds. There is nothing to do
// when both are the same collection, or when the album is no longer found.
void CManageAlbumsDlg::ShowChangedCard(const std::string& guid) {
    // The cards' collection holds the albums' objects: it takes the changed one too.
    CLiveObject* object = nullptr;
    if (working_ == hooks_.albums || !hooks_.albums ||
        !hooks_.albums->Lookup(GuidKey::FromText(guid), &object))
        return;
    working_->Replace(object);
    // Lookup handed out a reference of its own, which ends here.
    object->Release();
}

void CManageAlbumsDlg::OnArrange() {
    wxWindow* button = FindWindow(IDC_MANAGE_ARRANGE);
    if (!button || !hooks_.choose_arrange) return;
    // The menu opens at the button's lower left corner.
    const wxPoint at = button->ClientToScreen(wxPoint(0, button->GetSize().y));
    AlbumArrange order;
    // A choice of 0 is not an arrange command, so the cards keep their order.
    if (!dialogs::albums::ArrangeForCommand(hooks_.choose_arrange(this, at), &order)) return;
    CBusyCursor wait;
    SortCounts().clear();
    // Only this order reads the counts. They are all fetched here, before SortItems starts, one
    // for each album in the working collection.
    if (order == AlbumArrange::kPictureCount) {
        services::ResetAlbumFileCountCache();  // counts changed elsewhere are taken afresh
        std::vector<CLiveObject*> objects;
        working_->GetObjects(&objects);
        for (CLiveObject* object : objects)
            if (const CT_AlbumInfo* row = RowOf(object))
                SortCounts()[row->AI_AlbumGU.GetValue()] = services::GetAlbumFileCountCached(row->AI_AlbumGU.GetValue());
        ReleaseLiveObjects(objects);
    }
    strip_->SortItems(ComparatorFor(order));
}

// EndModal only ends the modal loop, so the clean-up below still runs. The strip lets go first and
// is then cleared, so emptying the collection does not work on cards still tied to it.
void CManageAlbumsDlg::OnDone() {
    if (IsModal()) EndModal(IDOK);
    strip_->DetachCollection();
    strip_->DeleteAllItems();
    services::EmptyCollection(working_);
}
