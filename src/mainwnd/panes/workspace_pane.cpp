/*
 * Builds the workspace, with a search strip, a title strip, the picture container and six buttons,
 * and turns button clicks into searches, downloads, settings and filters. The container holds the
 * shown collection and the selection; this pane reads them anew for each command and whenever it
 * updates the buttons. The container and the search strip report back through callbacks set in the
 * constructor, which change the title or the shown collection. Sizers place everything but the
 * Share button, which has to be placed again after each Layout.
 */
#include "mainwnd/panes/workspace_pane.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/dirdlg.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stdpaths.h>

#include <algorithm>
#include <set>

#include "controls/dialog/title_strips.h"
#include "controls/live_button.h"
#include "controls/menus.h"
#include "controls/model/menu_table.h"
#include "controls/model/resources.h"
#include "controls/painters.h"
#include "controls/resource_images.h"
#include "controls/theme.h"
#include "controls/win_mgr_ui.h"
#include "controls/window_message.h"
#include "controls/window_thread.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "database/db_groups.h"
#include "database/db_tables.h"
#include "database/live_thumb_object.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "mainwnd/model/panes/browse_remote_album.h"
#include "mainwnd/model/panes/workspace_buttons.h"
#include "mainwnd/panes/main_container_pane.h"
#include "mainwnd/panes/search_pane.h"
#include "mainwnd/thumbs/thumb_render.h"
#include "mainwnd/thumbs/thumb_styles.h"
#include "mainwnd/thumbs/thumb_viewer.h"
#include "pictures/searches.h"
#include "services/contacts.h"
#include "services/online_status.h"
#include "services/service_dialogs.h"
#include "services/sharing_commands.h"

namespace {

constexpr int kSettingsMenu = 7129;
constexpr int kFilterMenu = 7115;
constexpr int kCmdIgnoreOwners = 2115;
constexpr int kCmdDiscardPictures = 10126;

// One row of the button table: text is a string id and icon a resource icon id. A row's index in
// kButtons is also the button's index in buttons_, so the two must stay in step.
struct ButtonSpec {
    int id;
    int text;
    int kind;
    int icon;
};
// In creation order: Search, Share, Settings, FindAlike, Download, Filter.
constexpr ButtonSpec kButtons[] = {
    {CWorkspacePane::kSearchId, 8232, controls::kButtonKindNormal, 6137},
    {CWorkspacePane::kShareId, 8249, controls::kButtonKindNormal, 100},
    {CWorkspacePane::kSettingsId, 8248, controls::kButtonKindNormal, 6142},
    {CWorkspacePane::kFindAlikeId, 8193, controls::kButtonKindDialog, 6117},
    {CWorkspacePane::kDownloadId, 8129, controls::kButtonKindDialog, 6113},
    {CWorkspacePane::kFilterId, 8143, controls::kButtonKindDialog, 6136},
};

std::uint32_t IntOption(const char* name, std::uint32_t fallback) {
    std::uint32_t value = fallback;
    // The fallback is put back after a failed read, so the caller gets it whatever GetInt did to
    // value.
    if (!g_userOptions.GetInt(name, &value)) value = fallback;
    return value;
}

wxString Text(int id) { return wxString::FromUTF8(LoadTarvoString(id)); }

// The owner of a picture of the shown collection ("" when it is not there).
std::string OwnerOf(CBaseCollection* collection, const std::string& file) {
    CLiveObject* object = nullptr;
    if (!collection || !collection->Lookup(GuidKey::FromText(file), &object) || !object) return "";
    // Keeps the object while its row is read. The owner id is returned as a string of its own, so
    // it outlives the hold.
    CLiveObjectPtr<CLiveObject> held(object);
    const CT_FileInfo* row = database::FileInfoOf(object);
    return row ? row->FI_OwnCGui.Value() : "";
}

// Ids are compared in the form CheckedGuid gives them, and one whose checked form is empty matches
// nothing, so two unusable ids are not taken for the same. An empty owner counts as own: the
// filter commands therefore refuse a picture whose owner is not known.
bool IsOwnSource(const std::string& owner) {
    const std::string client = UserOptionString("ClientGUID");
    const std::string local = UserOptionString("LocalClientGUID");
    auto same = [](const std::string& a, const std::string& b) {
        return !a.empty() && mainwnd::CheckedGuid(a) == mainwnd::CheckedGuid(b) && !mainwnd::CheckedGuid(a).empty();
    };
    return owner.empty() || same(owner, client) || same(owner, local);
}

}  // namespace

namespace {
constexpr int kWorkspaceMinSide = 200;  // the workspace's least width and height
constexpr int kWorkspaceButtonGap = 6;  // between the Share button and its neighbours, at least
}  // namespace

CWorkspacePane::CWorkspacePane(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, mainwnd::ToolkitId(id), wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN | wxTAB_TRAVERSAL) {
    // OnPaint draws the whole client area through a buffered DC, which needs this style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    EnableMenuXP(this, true);
    SetMinSize(wxSize(kWorkspaceMinSide, kWorkspaceMinSide));

    container_ = new CMainContainerPane(this, wxID_ANY);
    title_ = new CSegmentedTitleWnd;
    title_->Create(this, wxID_ANY);
    title_text_ = LoadTarvoString(2057);
    title_->SetTitle(title_text_);
    title_->SetSubtitle("");
    title_->SetMinSize(wxSize(-1, title_->MinHeight()));
    search_ = new CSearchPane(this, wxID_ANY);
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        const ButtonSpec& spec = kButtons[i];
        auto* button = new CLiveButton(this, wxID_ANY, Text(spec.text), wxDefaultPosition, wxDefaultSize, spec.kind);
        bool found = false;
        const wxBitmap icon = LoadResourceIcon(spec.icon, 16, &found);
        // A button whose icon cannot be loaded keeps just its text.
        if (found) button->SetBitmap(icon);
        // The test relies on the order of kButtons: the first three, Search, Share and Settings,
        // form the top row and the rest the bottom one. Moving a row of the table across that
        // border would give its button the wrong background.
        button->SetBackgroundIndex(i < 3 ? 1 : 2);
        // Taken after the bitmap is set, so that the preferred size can allow for the icon.
        button->SetMinSize(button->GetPreferredSize());
        buttons_[i] = button;
    }
    // These callbacks keep a bare this. That holds because container_ and search_ are child
    // windows of the pane and do not outlive it.
    container_->SetTitleReceiver(
        [this](const std::string& title, const std::string& subtitle) { SetTitle(title, subtitle); });
    container_->SetPictureTitleReceivers([this](const std::string& title) { ShowPictureTitle(title); },
                                         [this] { RestoreTitle(); });
    container_->SetThumbnailViewShower([this] { ShowThumbnailView(); });
    search_->SetResultsReceiver([this](CBaseCollection* results, const std::string& caption) {
        // The collection is shown first and the caption set after it, so the search words win over
        // any title the container reports while it shows the results.
        container_->ShowCollection(results, true);
        SetTitle(caption);
    });

    // The rules, top to bottom; the Share button is placed outside them.
    auto* rows = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(GetButton(kSearchId), 0);
    top->AddStretchSpacer();
    top->Add(GetButton(kSettingsId), 0);
    rows->Add(top, 0, wxEXPAND);
    rows->AddSpacer(5);
    // A sizer leaves out hidden windows, so while the strip is hidden only the 5 px and 1 px
    // spacers part the top buttons from the title.
    rows->Add(search_, 0, wxEXPAND);
    rows->AddSpacer(1);
    rows->Add(title_, 0, wxEXPAND);
    rows->Add(container_, 1, wxEXPAND);
    rows->AddSpacer(2);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(GetButton(kFindAlikeId), 0);
    bottom->AddSpacer(6);
    bottom->AddStretchSpacer();
    bottom->Add(GetButton(kDownloadId), 0);
    bottom->AddSpacer(6);
    bottom->Add(GetButton(kFilterId), 0);
    rows->Add(bottom, 0, wxEXPAND);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(rows, 1, wxEXPAND | wxALL, 4);
    SetSizer(outer);

    // Button clicks are command events and climb from the children to this one handler. The
    // buttons were made with wxID_ANY, so OnButton tells them apart by their object and not by
    // window id.
    Bind(wxEVT_BUTTON, &CWorkspacePane::OnButton, this);
    Bind(wxEVT_SIZE, &CWorkspacePane::OnSize, this);
    Bind(wxEVT_PAINT, &CWorkspacePane::OnPaint, this);
    // The main pane's layout asks for the workspace's least size: never below 200 x 200, nor
    // below what its rows of buttons need side by side (the Share button between Search and
    // Settings included), so that no button covers another.
    Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& m) {
        auto* q = reinterpret_cast<WinMgrQuery*>(m.GetLParam());
        // The lParam may be read as a WinMgrQuery only when the message and the window id fit, so
        // code is tested last. Anything else is passed on.
        if (m.GetMessage() != WinMgrMessage() || m.GetWParam() != GetId() || !q ||
            q->code != kWinMgrQuerySize)
            return m.Skip();
        const wxSize rows = GetSizer() ? GetSizer()->CalcMin() : wxSize();
        // The sizer does not know the Share button, so its row is added up by hand; the 8 is the
        // outer border of 4 px on both sides. Buttons of 80, 70 and 90 px need 240 + 12 + 8 = 260
        // px, which wins over the least side of 200 and over sizer rows of, say, 220.
        const int top = GetButton(kSearchId)->GetPreferredSize().x +
                        GetButton(kShareId)->GetPreferredSize().x +
                        GetButton(kSettingsId)->GetPreferredSize().x + 2 * kWorkspaceButtonGap + 8;
        q->size.min_width = std::max({kWorkspaceMinSide, rows.x, top});
        q->size.min_height = std::max(kWorkspaceMinSide, rows.y);
        m.SetResult(1);
    });
    // Sets the right button states at once, without waiting for the first idle update.
    UpdateButtons();
}

// Gives null for an id that is not in kButtons. Callers that pass one of the table's own ids use
// the result without a test.
CLiveButton* CWorkspacePane::GetButton(int id) const {
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        if (kButtons[i].id == id) return buttons_[i];
    }
    return nullptr;
}

// Nothing here reports a change of selection, sign-in or options to the buttons, so they are
// brought up to date by asking again in idle time.
bool CWorkspacePane::OnIdleUpdate(long) {
    UpdateButtons();
    return false;
}

// Gathers the facts about the selection, the shown collection and the connection, lets the model's
// UpdateButtons decide, and applies the answer. Without a content_album_query_ the shown
// collection does not count as a content album.
void CWorkspacePane::UpdateButtons() {
    mainwnd::WorkspaceSelectionFacts facts;
    facts.selected = static_cast<int>(container_->SelectedPictureGuids().size());
    facts.showing_search_results = container_->IsShowingSearchResults();
    facts.showing_remote_album = container_->IsShowingRemoteAlbum();
    // Search results are the albums of type "0006".
    facts.selection_in_download_album = facts.showing_search_results;
    facts.public_search_enabled = IntOption("PublicSearchEnabled", 0) != 0;
    facts.online = IsOnline();
    // A content album's pictures are the album pane's: another collection shown since (search
    // results, a contact's album) is searchable whatever album the album pane still selects.
    facts.showing_content_album =
        container_->IsSelectionInAlbumPaneView() && content_album_query_ && content_album_query_();
    const mainwnd::WorkspaceButtonStates states = mainwnd::UpdateButtons(facts);
    auto set = [this](int id, bool on) {
        CLiveButton* button = GetButton(id);
        // Enable is called only when the state differs: this runs again and again in idle time,
        // and a pass with unchanged facts should touch no window.
        if (button && button->IsEnabled() != on) button->Enable(on);
    };
    set(kSearchId, states.search);
    set(kShareId, states.share);
    set(kSettingsId, states.settings);
    set(kFindAlikeId, states.find_alike);
    set(kDownloadId, states.download);
    set(kFilterId, states.filter);
}

void CWorkspacePane::ToggleSearch() {
    const bool shown = search_->Toggle();
    GetButton(kSearchId)->SetLabel(Text(shown ? 8098 : 8232));
    // The new label may be wider or narrower than the old one, so the least size is taken again
    // before the layout.
    GetButton(kSearchId)->SetMinSize(GetButton(kSearchId)->GetPreferredSize());
    // The strip's item sits in a nested sizer, hence the recursive search. Its height must be set
    // before Layout; when the strip is hidden the sizer skips the item and no height is needed.
    if (shown) GetSizer()->GetItem(search_, true)->SetMinSize(wxSize(-1, search_->WantedHeight()));
    Layout();
    PlaceShareButton();
    Refresh();
    // The strip is part of the workspace's least height: the main window's least size follows.
    if (auto* frame = dynamic_cast<CTarvoFrame*>(wxGetTopLevelParent(this))) frame->UpdateMinSize();
}

// Remembers the collection's title as well as showing it, so that RestoreTitle can bring it back.
void CWorkspacePane::SetTitle(const std::string& title, const std::string& subtitle) {
    title_text_ = title;
    subtitle_text_ = subtitle;
    title_->SetTitle(title);
    title_->SetSubtitle(subtitle);
    title_->Refresh();
}

// Leaves title_text_ and subtitle_text_ alone: the picture's name is only lent the strip until
// RestoreTitle runs.
void CWorkspacePane::ShowPictureTitle(const std::string& title) {
    title_->SetTitle(title);
    title_->SetSubtitle("");
    title_->Refresh();
}

void CWorkspacePane::RestoreTitle() {
    title_->SetTitle(title_text_);
    title_->SetSubtitle(subtitle_text_);
    title_->Refresh();
}

// Switches the renderer, reloads the view with it and brings the thumbnails to the front. The
// change is dropped without a message while pre-rendering runs. The leading :: on the inner call
// matters: without it the method would call itself.
void CWorkspacePane::SetThumbStyle(int style) {
    if ((prerendering_query_ && prerendering_query_()) || IsPreRenderActive()) return;
    // The style's renderer becomes the current one, and the view draws with it from here on.
    ::SetThumbStyle(style);
    if (CThumbViewer* view = container_->GetThumbViewer()) {
        if (CRenderBase* renderer = GetCurrentThumbRenderer()) view->ChangeRendererAndReload(renderer);
    }
    ShowThumbnailView();
}

void CWorkspacePane::ShowThumbnailView() {
    // With no collection shown there are no thumbnails to switch to, so the home page takes their
    // place.
    if (container_->GetShownCollectionId().empty()) {
        container_->ShowHomePage();
        return;
    }
    // When the thumbnails are already up, both the view and the title stay as they are.
    if (container_->GetViewMode() != CMainContainerPane::kViewThumbnails) {
        container_->SetViewMode(CMainContainerPane::kViewThumbnails);
        // The strip names the collection again (a picture's name stood there).
        std::string title, subtitle;
        if (container_->ShownCollectionTitle(&title, &subtitle)) SetTitle(title, subtitle);
        title_->Refresh();
    }
}

// Turns the event's object into the id used by kButtons, as the windows' own ids are arbitrary. 0
// means the event came from no button of the table.
int CWorkspacePane::ButtonIdOf(const wxObject* button) const {
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        if (buttons_[i] == button) return kButtons[i].id;
    }
    return 0;
}

void CWorkspacePane::OnButton(wxCommandEvent& e) {
    switch (ButtonIdOf(e.GetEventObject())) {
        case kSearchId:
            ToggleSearch();
            break;
        case kShareId:
            services::ShareSelection();
            break;
        case kSettingsId:
            // A 0 from the menu, for a dismissed or unavailable one, runs nothing.
            if (const int command = TrackSettingsMenu()) OnSettingsCommand(command);
            break;
        case kFindAlikeId:
            FindAlike();
            break;
        case kDownloadId:
            Download();
            break;
        case kFilterId: {
            CLiveButton* filter = GetButton(kFilterId);
            // The menu opens at the button's lower left corner, given in screen coordinates.
            const wxPoint at = filter->ClientToScreen(wxPoint(0, filter->GetSize().y));
            if (const int command = TrackResourceMenu(kFilterMenu, at, this)) OnFilterCommand(command);
            break;
        }
        default:
            // Lets a click from any other child go on to the parents.
            e.Skip();
    }
}

int CWorkspacePane::TrackSettingsMenu() {
    const controls::ResourceData data = controls::FindResource(controls::ResourceKind::kMenu, kSettingsMenu);
    controls::MenuTableItem root;
    std::string error;
    // The table is parsed only when the resource was found, so for a missing resource the logged
    // reason is empty. Either way the caller gets 0 and does nothing.
    if (!data || !controls::ParseMenuTable(std::string_view(reinterpret_cast<const char*>(data.data), data.size), &root,
                                           &error)) {
        LogPrintf("Menu %d cannot be shown: %s\n", kSettingsMenu, error.c_str());
        return 0;
    }
    // The check marks are read from the options each time the menu opens. With nothing stored the
    // menu shows thumbnail style 2, download size 0, local preview 2 and originals allowed. The
    // fallback for originals must agree with the one in OnSettingsCommand, or the first click
    // would not flip what the menu shows.
    mainwnd::WorkspaceViewSettings settings;
    settings.thumb_style = static_cast<int>(IntOption("ThumbStyle", 2));
    settings.default_download_size = static_cast<int>(IntOption("DefaultDownloadSize", 0));
    settings.default_local_preview = static_cast<int>(IntOption("DefaultLocalPreview", 2));
    settings.allow_original = IntOption("AllowOriginalDownload", 1) != 0;
    controls::MenuItemStates states;
    states.checked = mainwnd::SettingsMenuChecks(settings);
    CLiveButton* button = GetButton(kSettingsId);
    return TrackMenuTable(root, button->ClientToScreen(wxPoint(0, button->GetSize().y)), this, states);
}

// Each helper is asked in turn whether the command is one of its own. Style and sort order use 0
// for no, but the preview and download sizes can be 0 themselves, so there a negative number means
// no.
void CWorkspacePane::OnSettingsCommand(int command) {
    if (const int style = mainwnd::ThumbStyleOfCommand(command)) {
        SetThumbStyle(style);
    } else if (const int sort = mainwnd::SortByOfCommand(command)) {
        g_userOptions.SetInt("SortBy", static_cast<std::uint32_t>(sort));
        // ApplySortOrder is given no argument, so the option has to be stored before the call.
        ApplySortOrder();
    } else if (const int local = mainwnd::LocalPreviewOfCommand(command); local >= 0) {
        g_userOptions.SetInt("DefaultLocalPreview", static_cast<std::uint32_t>(local));
    } else if (const int remote = mainwnd::DownloadSizeOfCommand(command); remote >= 0) {
        g_userOptions.SetInt("DefaultDownloadSize", static_cast<std::uint32_t>(remote));
    } else if (command == mainwnd::kCmdAllowOriginal) {
        // An option never stored reads as 1, so the first click stores 0.
        g_userOptions.SetInt("AllowOriginalDownload", IntOption("AllowOriginalDownload", 1) ? 0 : 1);
    } else if (command == mainwnd::kCmdSetDirectory) {
        std::string folder = UserOptionString("DownloadDirectory");
        // With no folder stored, the dialog starts at a folder in the user's documents named by
        // string 8130. The proposal is not saved unless the user confirms the dialog.
        if (folder.empty())
            folder = (wxStandardPaths::Get().GetDocumentsDir() + "/" + Text(8130)).utf8_string();
        wxDirDialog dialog(this, wxString(), wxString::FromUTF8(folder), wxDD_DEFAULT_STYLE);
        if (dialog.ShowModal() == wxID_OK) g_userOptions.SetString("DownloadDirectory", dialog.GetPath().utf8_string());
    }
}

// Works on exactly one selected picture. With none, with several, or when the picture has left the
// collection or is no CLiveThumbObject, it ends without a message.
void CWorkspacePane::FindAlike() {
    const std::vector<std::string> selected = container_->SelectedPictureGuids();
    if (selected.size() != 1) return;
    auto* shown = dynamic_cast<CBaseCollection*>(container_->SelectedPicturesCollection());
    CLiveObject* object = nullptr;
    if (!shown || !shown->Lookup(GuidKey::FromText(selected.front()), &object) || !object) return;
    CLiveObjectPtr<CLiveObject> held(object);
    auto* item = dynamic_cast<CLiveThumbObject*>(object);
    if (!item) return;
    // The answer comes on a worker: the error box waits for the UI thread.
    pictures::StartFindAlikeSearch(item, shown, [](const std::string& error) {
        if (error.empty() || !wxTheApp) return;
        // The text is captured by value: the reference is good only during the worker's call, and
        // the box opens later. An empty error shows nothing, and without wxTheApp there is no one
        // to post to.
        wxTheApp->CallAfter([error] { services::ServiceDialogs().ShowError(error); });
    });
}

void CWorkspacePane::Download() {
    const int queued = mainwnd::QueueDownloads(container_->SelectedPictureGuids(),
                                               [](const std::string& guid) { return services::DownloadRemoteFile(guid); });
    // The notice appears only when at least one download was queued. The option tested here is the
    // one named to the notice, and a missing value counts as show.
    if (queued > 0 && IntOption("ShowDownloadHelper", 1) != 0)
        mainwnd::DialogLauncher().ShowSuppressibleNotice(this, 6336, "ShowDownloadHelper");
}

void CWorkspacePane::OnFilterCommand(int command) {
    const std::vector<std::string> selected = container_->SelectedPictureGuids();
    auto* shown = dynamic_cast<CBaseCollection*>(container_->SelectedPicturesCollection());
    if (!shown || selected.empty()) return;
    std::vector<std::string> owners;
    // Owners are collected before anything is removed, since OwnerOf looks each picture up in the
    // shown collection. They stand in the same order as the selection.
    for (const std::string& file : selected) owners.push_back(OwnerOf(shown, file));

    if (command == kCmdDiscardPictures) {
        // One picture of the user's own refuses the whole command: with five selected and one own,
        // none is discarded.
        if (std::any_of(owners.begin(), owners.end(), IsOwnSource)) {
            services::ServiceDialogs().ShowError(LoadTarvoString(6203));
            return;
        }
        for (const std::string& file : selected) shown->Remove(GuidKey::FromText(file));
        return;
    }
    if (command != kCmdIgnoreOwners) return;
    // The first decisive picture, in selection order, settles the check.
    for (const std::string& owner : owners) {
        if (IsOwnSource(owner)) {
            services::ServiceDialogs().ShowError(LoadTarvoString(6203));
            return;
        }
        CT_ContactBaseInfo contact;
        if (ReadContact(owner, &contact) && IsThemToMeActive(&contact)) {
            services::ServiceDialogs().ShowError(LoadTarvoString(6304));
            break;
        }
    }
    // The set holds each owner once: pictures of A, A and B leave two ids. An owner who was
    // blocked before is not added to the database again, but still enters the set so that his
    // pictures go too. An id that CheckedGuid empties is passed over.
    std::set<std::string> blocked;
    for (const std::string& owner : owners) {
        const std::string id = mainwnd::CheckedGuid(owner);
        if (id.empty()) continue;
        if (!IsContactBlocked(id)) DBAddBlockedContact(id, GetContactNameById(id));
        blocked.insert(id);
    }
    std::vector<CLiveObject*> objects;
    // The whole collection is walked, so pictures of these owners go even when they were not
    // selected. The loop runs over a list taken beforehand, because Remove changes the collection.
    shown->GetObjects(&objects);
    for (CLiveObject* object : objects) {
        const CT_FileInfo* row = database::FileInfoOf(object);
        if (row && blocked.count(mainwnd::CheckedGuid(row->FI_OwnCGui.Value()))) shown->Remove(object->GetKey());
    }
    // The objects are let go only after the loop, which still reads rows and keys from them.
    ReleaseLiveObjects(objects);
}

void CWorkspacePane::OnSize(wxSizeEvent& e) {
    Layout();
    PlaceShareButton();
    // The gradient spans the whole client area, so a new size means drawing all of it again;
    // erasing first would only add flicker.
    Refresh(false);
    e.Skip();
}

// Centres the button in the pane at the height of the Search button: 600 px of width and an 80 px
// button give x = 260. It reads the rectangle Layout gave the Search button, so it must run after
// Layout.
void CWorkspacePane::PlaceShareButton() {
    CLiveButton* share = GetButton(kShareId);
    CLiveButton* search = GetButton(kSearchId);
    const wxSize preferred = share->GetPreferredSize();
    const wxRect at = search->GetRect();
    share->SetSize((GetClientSize().x - preferred.x) / 2, at.y, preferred.x, at.height);
}

void CWorkspacePane::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const CTheme& theme = GetTheme();
    const wxRect client = GetClientRect();
    CGradientFill fill;
    fill.Set(client, theme.GetWxColor(1), theme.GetWxColor(2), true);
    fill.Draw(dc, client);
    // A frame 1 px outside the title strip and the main container together.
    wxRect framed = title_->GetRect().Union(container_->GetRect());
    // The 1 px spacer above the title and the 2 px one below the container leave room for this
    // line. Children at x 4 and 592 px wide give a frame from x 3, 594 px wide.
    framed.Inflate(1);
    dc.SetPen(theme.GetPen(3));
    // An empty brush keeps the gradient inside the frame from being painted over.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(framed);
}
