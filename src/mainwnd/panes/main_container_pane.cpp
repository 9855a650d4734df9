#include "mainwnd/panes/main_container_pane.h"

#include <wx/sizer.h>
#include <wx/toplevel.h>
#include <wx/webview.h>

#include <mutex>

#include "controls/markup/html_wnd.h"
#include "controls/markup/web_engine.h"
#include "controls/window_message.h"
#include "controls/window_thread.h"
#include "controls/wx_window_target.h"
#include "core/arg_list.h"
#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/live_event.h"
#include "core/live_object.h"
#include "core/log_window.h"
#include "core/registered_messages.h"
#include "core/string_table.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_tables.h"
#include "mainwnd/contacts/contact_pane.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "mainwnd/model/panes/browse_remote_album.h"
#include "mainwnd/panes/album_pane.h"
#include "mainwnd/panes/picture_browser.h"
#include "mainwnd/panes/picture_commands_ui.h"
#include "mainwnd/panes/workspace_pane.h"
#include "mainwnd/thumbs/thumb_render.h"
#include "mainwnd/thumbs/thumb_styles.h"
#include "mainwnd/thumbs/thumb_viewer.h"
#include "messages/peermsg_album.h"
#include "messages/peermsg_envelope.h"
#include "pictures/image_dispatch.h"
#include "pictures/searches.h"
#include "services/contacts.h"
#include "services/peer/client_responses.h"
#include "services/service_dialogs.h"
#include "services/service_sender.h"
#include "services/sharing_commands.h"
#include "services/view_history.h"

namespace {

constexpr int kRemoteAlbumsCollection = 2;
constexpr int kAlbumViewCollection = 14;  // the album pane's album, whose renderer the pane chooses
constexpr int kPageEmpty = 7120;
constexpr int kPageWait = 7118;
constexpr int kPageOffline = 7107;
constexpr int kPageSelfOffline = 29401;  // "You are offline.": the user signed out, not the contact

const char* const kEvents[] = {"CP_NEW_URL", "CP_BROWSE_TO_ALBUM", "CP_BROWSE_TO_IMAGE_IN_ALBUM",
                               "CP_REMOTE_ALBUM_UPDATE", "CP_REMOTE_ALBUM_LIST", "CONTACT_NS_STATUS_CHANGE"};

unsigned CollectionChangedMessage() { return core::RegisterMessage("CMainContainerPane_CollectionChanged"); }

CBaseCollection* CollectionNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    return dynamic_cast<CBaseCollection*>(GetLiveCollectionManager()->FindCollection(name, OnWindowThread()));
}

// A copy of the album's row from a collection of album objects.
bool AlbumRowIn(CBaseCollection* albums, const std::string& album, CT_AlbumInfo* copy) {
    CLiveObject* object = nullptr;
    if (!albums || album.empty() || !albums->Lookup(GuidKey::FromText(album), &object) || !object) return false;
    CLiveObjectPtr<CLiveObject> held(object);
    auto* container = dynamic_cast<CLiveContainerObject*>(object);
    const CT_AlbumInfo* row = container ? container->GetData<CT_AlbumInfo>() : nullptr;
    if (!row) return false;
    row->CopyTo(copy);
    return true;
}

void SendPeerRequest(const std::string& peer, std::unique_ptr<peermsg::Request> request) {
    services::IServiceSender* sender = services::GetServiceSender();
    if (!sender) {
        LogPrintf("No peer request sent to %s: the network is not running.\n", peer.c_str());
        return;
    }
    auto message = std::make_unique<peermsg::Message>();
    message->request = std::move(request);
    sender->SendPeerMessageAsync(peer, std::move(message), 0, 0);
}

void Fire(const char* name) { core::FireNamedEvent(name, ArgList()); }

}  // namespace

// The contact's album shown now, for services on other threads.
struct CMainContainerPane::OpenAlbum {
    std::mutex mutex;
    std::string name;
};

// The remote browse's view of the pane and the services.
class CMainContainerPane::BrowseHost : public mainwnd::IRemoteBrowseHost {
  public:
    explicit BrowseHost(CMainContainerPane* pane) : pane_(pane) {}

    bool ThumbViewShowsAlbum(const std::string& album) override {
        return platform_equal(pane_->shown_collection_, album);
    }
    void SetViewMode(int mode) override { pane_->SetViewMode(mode); }
    void ShowWaitingPage() override { pane_->ShowPage(kPageWait); }
    void ShowHomePage() override { pane_->ShowHomePage(); }
    void ShowPendingImage() override { pane_->ShowPendingImage(); }
    void ShowAlbumCollection(const std::string& album, bool show_thumbnails) override {
        const CollectionRef<CLiveCollection> shown = services::FindOrCreateCollection(album, nullptr);
        auto* collection = dynamic_cast<CBaseCollection*>(shown.get());
        if (!collection) return;
        // The album on the screen fetched again (its owner changed it): the view keeps its place
        // and its selection, and the pictures that come are merged into what it lists.
        CThumbViewer* view = pane_->thumbs_;
        if (view && view->GetCollection() == collection && view->IsAttached() &&
            platform_equal(pane_->shown_collection_, album)) {
            if (show_thumbnails) pane_->SetViewMode(kViewThumbnails);
            return;
        }
        pane_->ShowCollection(collection, show_thumbnails);
    }
    void ShowAlbumTitle(const std::string& album) override {
        CT_AlbumInfo row;
        // Named and stated as the album pane names its own (the contact pane's tree did the same).
        if (AlbumRowIn(GetGlobalCollection(kRemoteAlbumsCollection), album, &row))
            pane_->ShowTitle(CAlbumPane::GetAlbumTitle(row), CAlbumPane::GetAlbumStateText(row));
    }
    void MarkAlbumLookedAt(const std::string& album) override {
        // The contact pane counts the view and gives the album its "viewed" icon.
        if (CContactPane* contacts = GetContactPane()) contacts->MarkAlbumLookedAt(album);
    }
    void SetCollectionMessage(const std::string& album, int string_id) override {
        pictures::SetCollectionMessage(album, string_id);
    }
    void ShowError(int string_id) override { services::ServiceDialogs().ShowError(LoadTarvoString(string_id)); }
    bool FindRemoteAlbum(const std::string& album, const std::string& owner,
                         mainwnd::RemoteAlbumFacts* facts) override {
        CT_AlbumInfo row;
        if (!services::FindListedRemoteAlbum(GetGlobalCollection(kRemoteAlbumsCollection), album, owner,
                                             &row))
            return false;
        facts->album = row.AI_AlbumGU.Value();
        facts->owner = row.AI_UserGUI.Value();
        facts->read_state = row.AI_ReadSta.Value();
        return true;
    }
    bool IsContactOnline(const std::string& contact) override {
        // The services' function, not this member: unqualified, the name found this member
        // and the UI thread spun in it for good.
        return !contact.empty() && ::IsContactOnline(contact);
    }
    bool IsAlbumCollectionEmpty(const std::string& album) override {
        CBaseCollection* collection = CollectionNamed(album);
        return !collection || collection->GetCount() == 0;
    }
    int FetchAlbumFiles(const std::string& album) override {
        CBaseCollection* collection = CollectionNamed(album);
        if (!collection || !DBFetchAlbumFiles(album, collection) || !DBWaitForQueue()) return 0;
        return collection->GetCount();
    }
    void SendAlbumListRequest(const std::string& owner) override {
        auto request = std::make_unique<peermsg::Request>();
        request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
        SendPeerRequest(owner, std::move(request));
    }
    // The owner hears of his album by the id he lists it by.
    void SendFileListRequest(const std::string& owner, const std::string& album) override {
        auto request = std::make_unique<peermsg::Request>();
        request->GetAlbumFileInfoList = std::make_unique<peermsg::GetAlbumFileInfoList>();
        request->GetAlbumFileInfoList->AlbumGUID = ListedId(album);
        SendPeerRequest(owner, std::move(request));
    }
    void SendViewNotice(const std::string& album, const std::string& owner) override {
        services::NotifyAlbumViewed(ListedId(album), owner);
    }
    void StartRetryTimer(int milliseconds) override { pane_->retry_timer_.Start(milliseconds); }
    void StopRetryTimer() override { pane_->retry_timer_.Stop(); }

    static bool SameId(const std::string& a, const std::string& b) { return platform_equal(a, b); }
    static std::string ListedId(const std::string& album) {
        CT_AlbumInfo row;
        return AlbumRowIn(GetGlobalCollection(kRemoteAlbumsCollection), album, &row)
                   ? services::ListedIdOf(row)
                   : album;
    }

  private:
    static bool platform_equal(const std::string& a, const std::string& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::toupper(x) == std::toupper(y); });
    }
    CMainContainerPane* pane_;
};

CMainContainerPane::CMainContainerPane(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id >= 0 && id < 32767 ? id : wxID_ANY, wxDefaultPosition, wxDefaultSize,
              wxCLIP_CHILDREN | wxTAB_TRAVERSAL),
      retry_timer_(this),
      host_(std::make_unique<BrowseHost>(this)),
      browse_(std::make_unique<mainwnd::CRemoteAlbumBrowse>(host_.get())) {
    SetBackgroundColour(*wxWHITE);
    CreateViews();
    SetViewMode(kViewThumbnails);
    Bind(wxEVT_SIZE, &CMainContainerPane::OnSize, this);
    Bind(wxEVT_TIMER, &CMainContainerPane::OnRetryTimer, this, retry_timer_.GetId());
    Bind(controls::EVT_WINDOW_MESSAGE, &CMainContainerPane::OnMessage, this);
    Subscribe();
    // Downloads look up pictures of the contact's album or the search results shown here.
    open_album_ = std::make_shared<OpenAlbum>();
    services::SetOpenRemoteAlbumsProvider([open = open_album_] {
        std::lock_guard<std::mutex> hold(open->mutex);
        return open->name.empty() ? std::vector<std::string>{} : std::vector<std::string>{open->name};
    });
}

CMainContainerPane::~CMainContainerPane() {
    services::SetOpenRemoteAlbumsProvider(nullptr);
    retry_timer_.Stop();
    WatchCollection("");
    Unsubscribe();
}

void CMainContainerPane::CreateViews() {
    html_ = new CHtmlWnd;
    if (html_->CreateChild(this, wxID_ANY, true)) {
        html_->SetWindowStyleFlag((html_->GetWindowStyleFlag() & ~wxBORDER_MASK) | wxBORDER_STATIC);
        html_->SetElementClickHandler({"gs_createalbums", "gs_addcontacts"}, [](const std::string& element) {
            Fire(element == "gs_createalbums" ? "UI_ALBUMS_ADD" : "UI_CONTACTS_ADD");
        });
        html_->OnViewMade([this](wxWebView* view) {
            if (!view) {
                LogPrintf("The main container shows no pages: the web engine could not be started.\n");
                return;
            }
            // The engine learns a page's title after the load ends: the strip follows it then too.
            view->Bind(controls::web::EvtTitleChanged(), [this](wxWebViewEvent& e) {
                ShowPageTitle(e.GetString().utf8_string());
                e.Skip();
            });
        });
        html_->LoadResourcePage(kPageEmpty);
        shown_page_ = kPageEmpty;
    } else {
        delete html_;
        html_ = nullptr;
        LogPrintf("The main container shows no pages: there is no web engine.\n");
    }

    picture_ = new CImageBrowser(this, wxID_ANY);
    picture_->SetWindowStyleFlag(picture_->GetWindowStyleFlag() | wxBORDER_STATIC);
    ImageBrowserHooks hooks;
    hooks.return_to_thumbnails = [this] {
        if (show_thumbnails_) {
            show_thumbnails_();
        } else {
            SetViewMode(kViewThumbnails);
        }
    };
    hooks.show_title = [this](const std::string& title) {
        if (picture_title_receiver_) {
            picture_title_receiver_(title);
        } else {
            ShowTitle(title);
        }
    };
    picture_->SetHooks(std::move(hooks));
    picture_->Hide();

    thumbs_ = new CThumbViewer(this, kThumbViewId);
    thumbs_->SetWindowStyleFlag(thumbs_->GetWindowStyleFlag() | wxBORDER_STATIC);
    thumbs_->Attach(GetCurrentThumbRenderer(), &pictures::MainImageQueue(), nullptr, &g_DBDispatch,
                    database::GetPictureServices().image_cache);
    thumbs_->SetOpenCallback([this](int index) { mainwnd::OnThumbOpen(CommandContext(), index); });
    thumbs_->SetClickCallback([this](int index) { mainwnd::OnThumbClick(CommandContext(), index); });
    thumbs_->SetRightClickCallback(
        [this](int index) { mainwnd::OnThumbRightClick(CommandContext(), index, wxGetMousePosition()); });
    thumbs_->SetKeyDownCallback([this](int key) { mainwnd::OnThumbKeyDown(CommandContext(), key); });
    // The collection announced a reset (it was filled or reloaded as a whole): its order again.
    thumbs_->SetRefreshCallback([this] { PutThumbnailsInOrder(true); });
    selection_source_ = [this] {
        std::vector<std::string> guids;
        const mainwnd::PictureSelection selection = Selection();
        for (int index : selection.indexes) {
            CLiveObject* object = nullptr;
            if (selection.collection && selection.collection->GetAt(index, &object) && object) {
                guids.push_back(object->GetKey().str());
                object->Release();
            }
        }
        return guids;
    };
}

mainwnd::PictureSelection CMainContainerPane::Selection() const {
    mainwnd::PictureSelection selection;
    switch (view_mode_) {
        case kViewPicture: {
            // The picture on the screen, wherever the browser has walked to since the list's
            // selection was made.
            CLiveCollection* collection = picture_ ? picture_->GetCollection() : nullptr;
            const CLiveObjectPtr<CLiveObject> current =
                picture_ ? picture_->GetCurrentObject() : CLiveObjectPtr<CLiveObject>();
            const int index = collection && current ? collection->FindIndex(current->GetKey()) : 0;
            if (index > 0) {
                selection.collection = collection;
                selection.indexes.push_back(index);
            }
            break;
        }
        case kViewThumbnails:
            if (!thumbs_) break;
            selection.collection = thumbs_->GetCollection();
            thumbs_->GetSelectedItemIndices(&selection.indexes);
            break;
        default:
            break;  // a page shows no pictures
    }
    return selection;
}

CLiveCollection* CMainContainerPane::SelectedPicturesCollection() const {
    return Selection().collection;
}

bool CMainContainerPane::IsSelectionInAlbumPaneView() const {
    CLiveCollection* collection = SelectedPicturesCollection();
    return collection && collection == GetGlobalCollection(kAlbumViewCollection);
}

mainwnd::PictureCommandContext CMainContainerPane::CommandContext() {
    mainwnd::PictureCommandContext context;
    context.pane = this;
    context.selection = Selection();
    if (CAlbumPane* album = GetAlbumPane()) context.album = album->GetSelectedAlbum();
    context.showing_search_results = IsShowingSearchResults();
    context.redraw = [this](int index) {
        if (!thumbs_) return;
        for (int item = 0; item < thumbs_->GetItemCount(); ++item) {
            if (thumbs_->GetItemIndex(item) == index) {
                thumbs_->RedrawItem(item);
                break;
            }
        }
    };
    context.preview = [this](int index) {
        CLiveCollection* collection = thumbs_ ? thumbs_->GetCollection() : nullptr;
        CLiveObject* object = nullptr;
        if (!collection || !picture_ || !collection->GetAt(index, &object) || !object) return;
        SetViewMode(kViewPicture);
        picture_->ShowImage(collection, object);
        object->Release();
    };
    if (CWorkspacePane* workspace = GetWorkspacePane()) {
        context.find_alike = [workspace] { workspace->FindAlike(); };
        context.download = [workspace] { workspace->Download(); };
    }
    return context;
}

void CMainContainerPane::Subscribe() {
    target_ = controls::WxWindowTarget::Create(this);
    CLiveEventRegistry* registry = GetLiveEventRegistry();
    for (const char* name : kEvents) {
        CLiveEvent* event = registry->GetOrCreate(name);
        const int id = event->SubscribeWindow(target_, core::RegisterMessage(name), 0);
        if (id) subscriptions_.emplace_back(name, id);
    }
}

void CMainContainerPane::Unsubscribe() {
    CLiveEventRegistry* registry = GetLiveEventRegistry();
    for (const auto& [name, id] : subscriptions_) {
        if (CLiveEvent* event = registry->Find(name)) event->Unsubscribe(id);
    }
    subscriptions_.clear();
}

void CMainContainerPane::OnSize(wxSizeEvent& e) {
    const wxSize size = GetClientSize();
    for (wxWindow* view : {static_cast<wxWindow*>(html_), static_cast<wxWindow*>(picture_), static_cast<wxWindow*>(thumbs_)}) {
        if (view) view->SetSize(0, 0, size.x, size.y);
    }
    e.Skip();
}

void CMainContainerPane::SetViewMode(int mode) {
    if (GetParent()) GetParent()->Refresh();
    if (mode == view_mode_) return;
    const bool leaving_picture = view_mode_ == kViewPicture;
    // Back from a picture of the shown collection, the thumbnails select the picture one was on.
    int remembered = 0;
    if (leaving_picture && mode == kViewThumbnails && picture_->GetCollection() &&
        picture_->GetCollection() == thumbs_->GetCollection()) {
        if (const CLiveObjectPtr<CLiveObject> current = picture_->GetCurrentObject())
            remembered = picture_->GetCollection()->FindIndex(current->GetKey());
    }
    view_mode_ = mode;
    if (leaving_picture && restore_title_) restore_title_();
    // The keyboard follows the view when it was in the view being hidden (a hidden window
    // keeps nothing), and always into the picture browser, whose keys are its controls.
    const bool had_focus = HasFocusInside();
    if (html_) html_->Show(mode == kViewPage);
    picture_->Show(mode == kViewPicture);
    thumbs_->Show(mode == kViewThumbnails);
    if (remembered) thumbs_->SelectItemByIndex(remembered);
    if (mode == kViewPicture || had_focus) FocusView();
}

bool CMainContainerPane::HasFocusInside() const {
    for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
        if (w == this) return true;
    }
    return false;
}

void CMainContainerPane::FocusView() {
    switch (view_mode_) {
        case kViewPicture: picture_->SetFocus(); break;
        case kViewThumbnails: thumbs_->SetFocus(); break;
        default:
            if (html_) html_->SetFocus();
            break;
    }
}

void CMainContainerPane::ShowCollection(CBaseCollection* collection, bool show_thumbnails) {
    browse_->Cancel();
    if (thumbs_) {
        // The album pane gives its own album the renderer it chose (a content album's); every
        // other collection gets the current style back.
        if (collection != GetGlobalCollection(kAlbumViewCollection)) {
            if (CRenderBase* renderer = GetCurrentThumbRenderer();
                renderer && renderer != thumbs_->GetRenderer())
                thumbs_->ChangeRenderer(renderer);
        }
        // Attached afresh even when it is the collection shown last: the album pane detaches
        // and refills that one for every album, and a view left detached would never hear of
        // its content again.
        thumbs_->DetachCollection();
        thumbs_->DeleteAllItems();
        thumbs_->SetCollection(collection);
    }
    std::string name;
    if (collection) name = collection->GetId().str();
    SetShownCollection(name);
    // A collection filled before the view was attached announced its reset to nobody.
    if (collection) PutThumbnailsInOrder();
    if (show_thumbnails) SetViewMode(kViewThumbnails);
    if (thumbs_ && collection) thumbs_->TakeNoticesNow();
}

void CMainContainerPane::PutThumbnailsInOrder(bool keep_place) {
    if (!thumbs_ || !thumbs_->GetCollection()) return;
    if (IsShowingSearchResults()) {
        SortByRanking(keep_place);
    } else {
        ApplySortOrder(keep_place);
    }
}

void CMainContainerPane::SetShownCollection(const std::string& name) {
    shown_collection_ = name;
    WatchCollection(name);
    // Search results are others' pictures with no record here, as a contact's album's may be.
    const std::string open = IsShowingRemoteAlbum() || IsShowingSearchResults() ? name : std::string();
    std::lock_guard<std::mutex> hold(open_album_->mutex);
    open_album_->name = open;
}

void CMainContainerPane::ShowPage(int page_id) {
    if (GetParent()) GetParent()->Refresh();
    if (view_mode_ != kViewPage) SetViewMode(kViewPage);
    shown_page_ = page_id;
    if (html_) html_->LoadResourcePage(page_id);
}

void CMainContainerPane::ShowHomePage() { ShowPage(kPageEmpty); }

void CMainContainerPane::ShowPendingImage() {
    if (pending_.empty()) return;
    const std::string picture = pending_;
    pending_.clear();
    SetViewMode(kViewPicture);
    CBaseCollection* collection = CollectionNamed(shown_collection_);
    CLiveObject* object = nullptr;
    if (collection && collection->Lookup(GuidKey::FromText(picture), &object) && object) {
        CLiveObjectPtr<CLiveObject> held(object);
        picture_->ShowImage(collection, object);
    } else {
        picture_->ShowText(LoadTarvoString(6294));
    }
}

wxWindow* CMainContainerPane::GetPictureView() const { return picture_; }

bool CMainContainerPane::HandleKey(int key_code) {
    if (view_mode_ == kViewPicture) return picture_->HandleKey(key_code);
    if (view_mode_ == kViewThumbnails) {
        thumbs_->SetFocus();
        return false;
    }
    return false;
}

bool CMainContainerPane::BrowseRemoteAlbum(const std::string& album, bool force, bool show_thumbnails,
                                           const std::string& owner) {
    return browse_->Browse(album, force, show_thumbnails, owner);
}

bool CMainContainerPane::IsShowingSearchResults() const {
    if (shown_collection_.empty()) return false;
    CT_AlbumInfo row;
    return AlbumRowIn(pictures::OpenedAlbums(), shown_collection_, &row) && row.AI_AlbumTy.Value() == "0006";
}

bool CMainContainerPane::IsShowingRemoteAlbum() const {
    CT_AlbumInfo row;
    return !shown_collection_.empty() &&
           AlbumRowIn(GetGlobalCollection(kRemoteAlbumsCollection), shown_collection_, &row);
}

std::vector<std::string> CMainContainerPane::SelectedPictureGuids() const {
    return selection_source_ ? selection_source_() : std::vector<std::string>{};
}

void CMainContainerPane::WatchCollection(const std::string& name) {
    // The watched collection may have been deleted meanwhile: unsubscribe only when it is
    // still there under its name.
    if (watch_id_) {
        if (CBaseCollection* old = CollectionNamed(watched_collection_)) old->Unsubscribe(watch_id_);
        watch_id_ = 0;
        watched_collection_.clear();
    }
    if (name.empty() || !target_) return;
    if (CBaseCollection* collection = CollectionNamed(name)) {
        watch_id_ = collection->SubscribeWindow(target_, CollectionChangedMessage(), 0);
        watched_collection_ = name;
    }
}

void CMainContainerPane::OnRetryTimer(wxTimerEvent&) { browse_->OnTimer(); }

void CMainContainerPane::OnMessage(controls::WindowMessageEvent& m) {
    const unsigned msg = m.GetMessage();
    if (msg == kHtmlPageLoaded) {
        OnPageLoaded();
        m.SetResult(1);
        return;
    }
    auto* event = reinterpret_cast<CLiveEvent*>(m.GetWParam());
    if (msg == CollectionChangedMessage()) {
        // Pop through the watched collection only (the sender may be gone already).
        CBaseCollection* watched = CollectionNamed(watched_collection_);
        if (watched && static_cast<CLiveEvent*>(watched) == event) ArgListRef(watched->PopArgList(static_cast<int>(m.GetLParam())));
        if (!pending_.empty() && watched &&
            watched->FindIndex(GuidKey::FromText(pending_)) != 0)
            ShowPendingImage();
        if (view_mode_ == kViewPicture) picture_->FollowRecordChange();
        return;
    }
    std::string name;
    for (const char* candidate : kEvents) {
        if (msg == core::RegisterMessage(candidate)) name = candidate;
    }
    if (name.empty() || !event) return m.Skip();
    ArgListRef list(event->PopArgList(static_cast<int>(m.GetLParam())));
    if (!list) return;
    auto text = [&list](std::size_t i) { return std::string(list->Text(i) ? list->Text(i) : ""); };
    if (name == "CP_NEW_URL") {
        OnNewUrl(text(0));
    } else if (name == "CP_BROWSE_TO_ALBUM") {
        OnBrowseToAlbum(text(0), text(1));
    } else if (name == "CP_BROWSE_TO_IMAGE_IN_ALBUM") {
        OnBrowseToImage(text(0), text(1), text(2));
    } else if (name == "CP_REMOTE_ALBUM_UPDATE") {
        OnRemoteAlbumUpdate(text(0));
    } else if (name == "CP_REMOTE_ALBUM_LIST") {
        browse_->OnAlbumListMerged(text(0));
    } else if (name == "CONTACT_NS_STATUS_CHANGE") {
        OnContactStatus(text(0));
    }
}

void CMainContainerPane::RaiseFrame() {
    // A window closed to the tray comes back as a minimised one does: what a chat link or a
    // notice browses to is shown (the frame's own restore, as its tray's "Open Tarvo").
    if (auto* main = dynamic_cast<CTarvoFrame*>(wxGetTopLevelParent(this))) {
        main->RestoreWindow();
    } else if (auto* frame = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this))) {
        if (frame->IsIconized()) frame->Iconize(false);
        if (!frame->IsShown()) frame->Show();
        frame->Raise();
    }
}

void CMainContainerPane::OnNewUrl(const std::string& url) {
    if (GetParent()) GetParent()->Refresh();
    ShowPage(kPageWait);
    // LoadURL and the view's navigation gate refuse all but http and https.
    if (html_) html_->LoadURL(url);
    RaiseFrame();
}

void CMainContainerPane::OnBrowseToAlbum(const std::string& album_text, const std::string& owner_text) {
    const std::string album = mainwnd::CheckedGuid(album_text);
    const std::string owner = owner_text.empty() ? std::string() : mainwnd::CheckedGuid(owner_text);
    if (album.empty() || (!owner_text.empty() && owner.empty())) {
        LogPrintf("CP_BROWSE_TO_ALBUM ignored: malformed id.\n");
        return;
    }
    RaiseFrame();
    CT_AlbumInfo row;
    if (DBGetAlbumInfoFromAlbumGuid(album, &row) && DBWaitForQueue() && row.AI_IsLocal.value) {
        if (local_album_selector_) local_album_selector_(album);
        ShowPendingImage();
        return;
    }
    BrowseRemoteAlbum(album, false, true, owner);
}

void CMainContainerPane::OnBrowseToImage(const std::string& picture_text, const std::string& album_text,
                                         const std::string& owner_text) {
    const std::string picture = mainwnd::CheckedGuid(picture_text);
    const std::string album = mainwnd::CheckedGuid(album_text);
    const std::string owner = owner_text.empty() ? std::string() : mainwnd::CheckedGuid(owner_text);
    if (picture.empty() || album.empty() || (!owner_text.empty() && owner.empty())) {
        LogPrintf("CP_BROWSE_TO_IMAGE_IN_ALBUM ignored: malformed id.\n");
        return;
    }
    RaiseFrame();
    // The member's own picture, which the user may keep under an id of its own.
    pending_ = owner.empty() ? picture : mainwnd::CheckedGuid(DBKeptFileId(owner, picture));
    CT_AlbumInfo row;
    if (DBGetAlbumInfoFromAlbumGuid(album, &row) && DBWaitForQueue() && row.AI_IsLocal.value) {
        if (local_album_selector_) local_album_selector_(album);
        ShowPendingImage();
        return;
    }
    BrowseRemoteAlbum(album, false, false, owner);
}

void CMainContainerPane::OnRemoteAlbumUpdate(const std::string& album_text) {
    const std::string album = mainwnd::CheckedGuid(album_text);
    if (album.empty() || mainwnd::CheckedGuid(shown_collection_) != album) return;
    // Also behind the picture view of one of its pictures: what the owner changed (he may have
    // turned the very picture shown) reaches the records and the view now, not once the user
    // opens the album again.
    if (view_mode_ == kViewThumbnails || view_mode_ == kViewPicture)
        BrowseRemoteAlbum(album, true, view_mode_ == kViewThumbnails, "");
}

void CMainContainerPane::OnContactStatus(const std::string& contact_text) {
    const std::string contact = mainwnd::CheckedGuid(contact_text);
    if (contact.empty()) return;
    if (IsContactOnline(contact)) {
        // He is back (or the user signed in again) while the view still says he has gone: his
        // album again, fetched afresh.
        if (view_mode_ == kViewPage && (shown_page_ == kPageOffline || shown_page_ == kPageSelfOffline) &&
            offline_owner_ == contact && !offline_album_.empty()) {
            const std::string album = offline_album_;
            offline_album_.clear();
            BrowseRemoteAlbum(album, true, true, contact);
        }
        return;
    }
    CT_AlbumInfo row;
    if (shown_collection_.empty() || !AlbumRowIn(GetGlobalCollection(kRemoteAlbumsCollection), shown_collection_, &row))
        return;
    if (mainwnd::CheckedGuid(row.AI_UserGUI.Value()) != contact) return;
    // The view lets go of the album's pictures: none of them can be fetched now.
    if (thumbs_) {
        thumbs_->DetachCollection();
        thumbs_->DeleteAllItems();
    }
    SetShownCollection("");
    offline_album_ = mainwnd::CheckedGuid(row.AI_AlbumGU.Value());
    offline_owner_ = contact;
    // Signed out, the user sees every contact go: the page says who went.
    ShowPage(::IsOnline() ? kPageOffline : kPageSelfOffline);
}

void CMainContainerPane::OnPageLoaded() {
    // Only a view that is made loads pages: this asks for none to be made.
    if (!html_ || !html_->HasView()) return;
    ShowPageTitle(html_->WebView()->GetCurrentTitle().utf8_string());
}

void CMainContainerPane::ShowPageTitle(const std::string& title) {
    // The engine tells a page's title when it is ready, perhaps long after the page was left
    // for an album (the start page loads while the first album is shown): the strip is the
    // shown view's.
    if (view_mode_ == kViewPage) ShowTitle(title);
}

bool CMainContainerPane::ShownCollectionTitle(std::string* title, std::string* subtitle) const {
    if (shown_collection_.empty()) return false;
    if (CAlbumPane* albums = GetAlbumPane()) {
        const CT_AlbumInfo* row = albums->GetSelectedAlbum();
        const CBaseCollection* view = GetGlobalCollection(kAlbumViewCollection);
        const bool album_view = view && BrowseHost::SameId(view->GetId().str(), shown_collection_);
        if (row && (album_view || BrowseHost::SameId(row->AI_AlbumGU.Value(), shown_collection_))) {
            *title = CAlbumPane::GetAlbumTitle(*row);
            *subtitle = CAlbumPane::GetAlbumStateText(*row);
            return true;
        }
    }
    CT_AlbumInfo row;
    if (AlbumRowIn(GetGlobalCollection(kRemoteAlbumsCollection), shown_collection_, &row)) {
        *title = CAlbumPane::GetAlbumTitle(row);
        *subtitle = CAlbumPane::GetAlbumStateText(row);
        return true;
    }
    return false;
}

void CMainContainerPane::ShowTitle(const std::string& title, const std::string& subtitle) {
    if (title_receiver_) title_receiver_(title, subtitle);
}
