/*
 * Shows one picture of a live collection and keeps the screen in step with a cursor that walks the
 * collection. A load begins in LoadCurrentImage or Rotate, which hand the loader a request; its
 * notices come back to OnNotice, which feeds the viewer and moves the browser between its states.
 * SetState ties the state to the viewer's visibility, and OnPaint draws a message while the viewer
 * is hidden. The viewer's hooks use the loader and the loader uses the fetcher, so they are taken
 * apart in the order hooks, loader, fetcher.
 */
#include "mainwnd/panes/picture_browser.h"

#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/dcbuffer.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "controls/dialog/message_boxes.h"
#include "controls/menus.h"
#include "controls/model/viewer/viewer_model.h"
#include "controls/theme.h"
#include "controls/viewer/viewer_loading_glue.h"
#include "controls/viewer/vr_viewer.h"
#include "core/live_collection.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "database/db_files.h"
#include "database/db_groups.h"
#include "database/live_thumb_object.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/model/panes/picture_browser_model.h"
#include "mainwnd/model/panes/picture_commands_model.h"
#include "mainwnd/model/thumbs/thumb_geometry.h"
#include "mainwnd/panes/picture_commands_ui.h"
#include "pictures/searches.h"
#include "pictures/sized_decoder.h"
#include "pictures/viewer_loader.h"
#include "services/contacts.h"
#include "services/online_status.h"
#include "services/sharing_commands.h"
#include "services/transfers/viewer_fetch.h"

namespace {

// The picture's size from its file's header (no pixels decoded); false without a readable file.
bool ReadHeaderSize(const std::string& path, int* w, int* h) {
    if (path.empty()) return false;
    pictures::PLSizedAnyPicDecoder decoder(1, 1);
    std::string error;
    // On failure `w` and `h` keep the values the caller gave them.
    if (!decoder.OpenFile(path, &error)) return false;
    *w = decoder.GetInfo().width;
    *h = decoder.GetInfo().height;
    return true;
}

// Theme entries of the browser's face: background colour 18, text colour 20, font 5.
constexpr int kBackgroundColour = 18;
constexpr int kTextColour = 20;
constexpr int kTextFont = 5;
constexpr int kPleaseWaitText = 8214;
constexpr int kDecodeErrorText = 8123;
constexpr int kContactNotOnlineText = 6280;
constexpr int kPictureNotRetrievedText = 6294;
constexpr int kPictureNoLongerSharedText = 29205;
constexpr int kOwnMenu = 14021;
constexpr int kContactMenu = 14024;
constexpr int kChatCommand = 10021;     // "&Chat with Picture Owner..."
constexpr int kCommentCommand = 10209;  // "Com&ment on Picture..."
constexpr int kUnavailableError = 6281;
constexpr int kBlockedError = 6242;

// The fallback counts only when the option cannot be read: a stored 0 is returned as 0.
int IntSetting(const char* name, int fallback) {
    uint32_t value = 0;
    return g_userOptions.GetInt(name, &value) ? static_cast<int>(value) : fallback;
}

// A missing setting counts as 1, so the search is allowed unless it was turned off, but only while
// online.
bool FindAlikeAllowed() { return IntSetting("PublicSearchEnabled", 1) != 0 && IsOnline(); }

}  // namespace

CImageBrowser::CImageBrowser(wxWindow* parent, wxWindowID id) {
    // wxAutoBufferedPaintDC in OnPaint needs this style; wx then erases nothing itself and OnPaint
    // must fill the whole client area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The text is centred, so a resize has to repaint everything and not just the uncovered strip.
    // wxWANTS_CHARS keeps Tab and Enter for the browser, which uses both in HandleKey.
    Create(parent, id, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS);
    EnableMenuXP(this, true);
    viewer_ = new CVRViewer(controls::kViewerGroupsAll);
    // Without a viewer the browser goes on with a null viewer_, which is why its users test it
    // first. A viewer that was created is a child window, and wx destroys it with its parent.
    if (!viewer_->Create(GetClientRect(), this, kViewerId)) {
        delete viewer_;
        viewer_ = nullptr;
    }
    RebuildLoader();
    // SetOwner gives the timer its id, so it must come before the Bind below that asks for
    // GetId().
    load_deadline_.SetOwner(this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnLoadDeadline(); }, load_deadline_.GetId());
    Bind(wxEVT_PAINT, &CImageBrowser::OnPaint, this);
    Bind(wxEVT_SIZE, &CImageBrowser::OnSize, this);
    Bind(EVT_VIEWER_COMMAND, &CImageBrowser::OnViewerCommand, this);
    Bind(wxEVT_LEFT_DCLICK, &CImageBrowser::OnMouseBack, this);
    Bind(wxEVT_RIGHT_DOWN, &CImageBrowser::OnMouseBack, this);
    // The browser's keys, wherever inside it the focus is (the viewer's picture or toolbar):
    // the hook comes up from the focused window before it sees the key itself.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        // Only bare keys are taken. A key held with Ctrl, Alt or Shift, or one HandleKey does not
        // use, is skipped so that the focused window still gets it.
        if (e.HasAnyModifiers() || !HandleKey(e.GetKeyCode())) e.Skip();
    });
    // This hides the viewer and shows the waiting text, but starts no deadline: only WatchLoad
    // does that, once a load runs.
    SetState(kWaiting);
}

CImageBrowser::~CImageBrowser() {
    load_deadline_.Stop();
    // The loader's threads end before the fetcher they use and before the viewer goes.
    if (viewer_) viewer_->SetLoadHooks({});
    loader_.reset();
    fetcher_.reset();
    LeaveCollection();
}

// Replaces the fetcher and the loader together, because the loader keeps a raw pointer to the
// fetcher and the viewer's hooks one to the loader. The hooks are emptied first so that the viewer
// cannot call a loader that is gone. Without a transfer manager the loader gets a null fetcher.
void CImageBrowser::RebuildLoader() {
    if (viewer_) viewer_->SetLoadHooks({});
    loader_.reset();
    fetcher_.reset(transfers_ ? new services::PeerPictureFetcher(transfers_) : nullptr);
    // The lambda goes through FilePath on each call, so a path_of hook set after the constructor
    // is used too.
    loader_ = std::make_unique<pictures::ViewerPictureLoader>(
        fetcher_.get(), [this](const std::string& file_id, std::string* path) { return FilePath(file_id, path); });
    if (viewer_) viewer_->SetLoadHooks(MakeViewerLoadHooks(loader_.get()));
}

void CImageBrowser::SetTransferManager(services::CTransferManager* transfers) {
    // Setting the same manager again must not rebuild the loader, which would end a running load.
    if (transfers == transfers_) return;
    transfers_ = transfers;
    RebuildLoader();
}

bool CImageBrowser::FilePath(const std::string& file_id, std::string* path) const {
    // The hook replaces the database entirely: when it returns false, the database is not asked.
    if (hooks_.path_of) return hooks_.path_of(file_id, path);
    return DBGetFilenameFromGuid(file_id, path);
}

void CImageBrowser::LeaveCollection() {
    // The cursor is closed through its collection, so this comes before collection_.reset(). The
    // members are cleared as they are given up, which makes a second call harmless.
    if (collection_ && cursor_) collection_->CloseCursor(cursor_);
    cursor_ = nullptr;
    if (shown_) shown_->Release();
    shown_ = nullptr;
    collection_.reset();
}

// The caller must hold its own references to both arguments: LeaveCollection gives up the
// browser's references before the arguments are used.
void CImageBrowser::ShowImage(CLiveCollection* collection, CLiveObject* object) {
    // The picture of the collection left behind is not wanted any more.
    DropPendingLoad();
    LeaveCollection();
    if (!collection) return;
    collection_ = CollectionRef<CLiveCollection>(collection);
    // Index 0 stands for no entry. A null object, or one whose key is not in the collection,
    // leaves the browser with a collection but no cursor, and LoadCurrentImage then returns at
    // once.
    const int index = object ? collection->FindIndex(object->GetKey()) : 0;
    cursor_ = index ? collection->OpenCursor(index) : nullptr;
    LoadCurrentImage();
}

CLiveObjectPtr<CLiveObject> CImageBrowser::GetCurrentObject() const {
    if (!collection_ || !cursor_) return {};
    CLiveObject* object = nullptr;
    // GetObject hands out a reference, which goes on to the caller in the returned pointer. Code
    // that takes the raw object instead has to release it by hand, as Rotate does.
    if (!cursor_->GetObject(&object)) return {};
    return CLiveObjectPtr<CLiveObject>(object);
}

bool CImageBrowser::CurrentHasRendition() const {
    const CLiveObjectPtr<CLiveObject> current = GetCurrentObject();
    auto* thumb = dynamic_cast<CLiveThumbObject*>(current.Get());
    return thumb && thumb->HasRendition();
}

bool CImageBrowser::IsOwnPicture(const CT_FileInfo& row) const { return row.FI_IsLocal.value != 0; }

bool CImageBrowser::OwnerIsContact(const CT_FileInfo& row) const {
    // The owner of a public search's result is known for the session (the search makes him
    // known so that his pictures can be fetched), but only a member the user holds is a
    // contact a chat or a comment reaches.
    const std::string owner = ResolveFileSource(&row);
    return !owner.empty() && IsThemToMeActiveById(owner);
}

void CImageBrowser::ShowText(const std::string& text) {
    // The text is stored before SetState, whose refresh leads to OnPaint reading it.
    text_ = text;
    SetState(kText);
}

void CImageBrowser::SetState(State state) {
    state_ = state;
    // Leaving the waiting state ends the watch on the load. Entering it leaves the timer alone;
    // WatchLoad starts it after the request was accepted.
    if (state != kWaiting) load_deadline_.Stop();
    if (viewer_) viewer_->Show(state == kShown);
    Refresh(true);
}

// Only passes the message on; state_ is not changed here.
void CImageBrowser::ReportFailure(const std::string& text) {
    if (hooks_.report_failure)
        hooks_.report_failure(text);
    else
        ShowErrorBoxText(text);
}

void CImageBrowser::UpdateTitle(const CT_FileInfo& row) {
    if (!hooks_.show_title) return;
    std::string title = row.FI_Name.Value();
    // A name "lake.jpg" with the description "Summer" gives "lake.jpg | Summer"; without a
    // description the title is the name alone.
    if (!row.FI_Descrip.Value().empty()) title += " | " + row.FI_Descrip.Value();
    hooks_.show_title(title);
}

void CImageBrowser::FollowRecordChange() {
    if (!shown_ || state_ == kText) return;
    const CLiveObjectPtr<CLiveObject> current = GetCurrentObject();
    // shown_ still holds the object the last load or turn used, even after the collection replaced
    // it. The same pointer therefore means that nothing was replaced, and a different one lets the
    // old and the new row be compared.
    if (!current || current.Get() == shown_) return;
    const CT_FileInfo* now = database::FileInfoOf(current.Get());
    const CT_FileInfo* was = database::FileInfoOf(shown_);
    if (!now || !was || now->FI_FileGUI.Value() != was->FI_FileGUI.Value()) return;
    // Both values go through ThumbRotationOf, so raw values that it maps alike do not start the
    // picture again.
    if (mainwnd::ThumbRotationOf(now->FI_Rotate.value) == mainwnd::ThumbRotationOf(was->FI_Rotate.value))
        return;
    CancelLoad();
    LoadCurrentImage(false);
}

// Loads the picture under the cursor: takes its object into shown_, finds its size, sets the
// waiting state, title and navigation flags, then sends the request. The rest happens in OnNotice
// as the loader reports.
void CImageBrowser::LoadCurrentImage(bool viewed) {
    if (!cursor_) return;
    CLiveObject* object = nullptr;
    if (!cursor_->GetObject(&object)) return;
    const CT_FileInfo* row = database::FileInfoOf(object);
    if (!row) {
        // The reference from GetObject has not gone into shown_ yet, so it is given back here.
        object->Release();
        ReportFailure(pictures::DecodeFailureText(""));
        return;
    }
    // The new reference is already held, so this is also right when the cursor gives the same
    // object as before.
    if (shown_) shown_->Release();
    shown_ = object;

    const bool own = IsOwnPicture(*row);
    const std::string file_id = row->FI_FileGUI.Value();
    std::string path;
    // For a contact's picture the path stays empty, which makes read_header return false: the size
    // must then come from the row or the rendition.
    if (own) FilePath(file_id, &path);
    auto read_header = [&path](int* w, int* h) { return ReadHeaderSize(path, w, h); };
    int w = 0, h = 0;
    if (!mainwnd::KnownPictureSize(*row, CurrentHasRendition(), own, read_header, &w, &h)) {
        ReportFailure(pictures::DecodeFailureText(path));
        return;
    }
    const mainwnd::ViewerRequestSize size = own ? mainwnd::LocalPreviewSize(IntSetting("DefaultLocalPreview", 2), w, h)
                                                : mainwnd::DownloadSize(IntSetting("DefaultDownloadSize", 0), w, h);
    SetState(kWaiting);
    UpdateTitle(*row);

    std::vector<int> order;
    collection_->GetIndexes(&order);
    // The flags need the place in the collection's order, not the index value. With the order 4,
    // 9, 2 and the cursor on index 9, the place is 1 of 3. They are set before the load because
    // OnNotice passes them to the viewer.
    const auto at = std::find(order.begin(), order.end(), cursor_->GetIndex());
    flags_ = mainwnd::NavigationFlags(static_cast<int>(at - order.begin()), static_cast<int>(order.size()));

    pictures::ViewerPictureRequest request;
    request.file_id = file_id;
    request.date = row->FI_Date.Value();
    request.name = row->FI_Name.Value();
    request.path = path;
    request.owner = row->FI_OwnCGui.Value();
    request.owner_machine = row->FI_OwnMGui.Value();
    request.is_local = own;
    request.width = size.width;
    request.height = size.height;
    request.rotation = row->FI_Rotate.value;
    request.viewed = viewed;
    // A preview is decoded at its size (scaled in the decoder); only a picture shown at its own
    // size is worth drawing pass by pass.
    request.progressive = size.full_size;
    auto notify = [this](const pictures::ViewerNotice& notice) { OnNotice(notice); };
    std::uint64_t load = loader_->LoadPictureForViewer(request, notify);
    // A load id of 0 means the loader did not take the request. A turned picture gets a second try
    // without its rotation, so that it can at least be shown unturned.
    if (!load && request.rotation != 0) {
        request.rotation = 0;
        load = loader_->LoadPictureForViewer(request, notify);
    }
    if (!load) {
        ReportFailure(pictures::DecodeFailureText(path));
        return;
    }
    ++loads_;
    complete_ = false;
    WatchLoad(own);
}

void CImageBrowser::WatchLoad(bool own) {
    // A test deadline above zero wins over both constants. StartOnce restarts a running timer, so
    // each load gets its full time.
    const std::chrono::milliseconds deadline =
        test_deadline_.count() > 0 ? test_deadline_ : (own ? kLocalLoadDeadline : kRemoteLoadDeadline);
    load_deadline_.StartOnce(static_cast<int>(deadline.count()));
}

void CImageBrowser::OnLoadDeadline() {
    // A timer event may already be queued when the state changes; it must not fail a picture that
    // is shown by then.
    if (state_ != kWaiting) return;
    // Nothing came of the load in time (a file that does not answer, an owner that never
    // sends): it is given up and the browser says the picture could not be shown.
    LogPrintf("The picture load was given up: nothing came of it in time.\n");
    // The load is cancelled before the state changes; the failure notice of a cancelled load is
    // ignored in OnNotice, so it cannot replace this result.
    CancelLoad();
    if (viewer_ && viewer_->Client()) viewer_->Client()->DropPicture();
    SetState(kFailed);
}

void CImageBrowser::OnNotice(const pictures::ViewerNotice& notice) {
    if (!viewer_ || test_drop_notices_) return;
    switch (notice.kind) {
        case pictures::ViewerNotice::kSize:
            ShowViewerNotice(viewer_, notice, flags_);
            // The viewer becomes visible as soon as the size is known, before the rows are in.
            // This also stops the deadline, which therefore covers only the wait for the size.
            SetState(kShown);
            break;
        case pictures::ViewerNotice::kRows:
            ShowViewerNotice(viewer_, notice, flags_);
            if (notice.last) complete_ = true;
            break;
        case pictures::ViewerNotice::kFailed:
            // A cancelled load was ended on purpose, often because another one follows, so it must
            // not change what is shown.
            if (notice.cancelled) break;
            if (viewer_->Client()) viewer_->Client()->DropPicture();
            // A remote picture that never came was never there to decode: the browser says why.
            if (notice.owner_unreachable) {
                ShowText(LoadTarvoString(kContactNotOnlineText));
            } else if (notice.owner_refused) {
                ShowText(LoadTarvoString(kPictureNoLongerSharedText));
            } else if (notice.owner_unknown) {
                ShowText(LoadTarvoString(kPictureNotRetrievedText));
            } else {
                SetState(kFailed);
            }
            break;
    }
}

void CImageBrowser::CancelLoad() {
    // Cancelling the load also gives a contact's picture transfer up (the fetch cancels it).
    DropPendingLoad();
}

void CImageBrowser::DropPendingLoad() {
    if (loader_) loader_->CancelPictureLoad();
}

void CImageBrowser::ReleasePicture() {
    if (viewer_ && viewer_->Client()) viewer_->Client()->ReleasePicture();
}

void CImageBrowser::WaitForFetch() {
    // The wait below dispatches events, and one of them could lead back here; joining_ makes such
    // a nested call return at once.
    if (joining_ || !loader_) return;
    joining_ = true;
    const auto deadline = std::chrono::steady_clock::now() + pictures::ViewerPictureLoader::kJoinTimeout;
    // The window keeps painting and taking the loader's notices while it waits; only the user's
    // input waits, so that no command runs inside this one.
    wxEventLoopGuarantor loop;
    // Polls about every 2 ms until the load has ended or kJoinTimeout has passed, whichever is
    // first. Callers go on in both cases, so they cannot take the load as finished.
    while (!loader_->JoinableLoadEnded() && std::chrono::steady_clock::now() < deadline) {
        if (wxEventLoopBase* active = wxEventLoopBase::GetActive())
            active->YieldFor(wxEVT_CATEGORY_ALL & ~wxEVT_CATEGORY_USER_INPUT);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The waiting was done above, so the join itself is given no more time.
    loader_->JoinRemoteImageFetch(std::chrono::milliseconds(0));
    joining_ = false;
}

void CImageBrowser::Move(int code) {
    if (!cursor_) return;
    CancelLoad();
    // The index before the step is kept so that a step that leaves the cursor where it was does
    // not load the same picture again.
    const int before = cursor_->GetIndex();
    switch (code) {
        case controls::kViewerNext:
            cursor_->MoveNext();
            break;
        case controls::kViewerPrevious:
            cursor_->MovePrev();
            break;
        case controls::kViewerFirst:
            cursor_->MoveFirst();
            break;
        case controls::kViewerLast:
            cursor_->MoveLast();
            break;
        default:
            return;
    }
    if (cursor_->GetIndex() != before) LoadCurrentImage();
}

// Turns the record first, then stores it, then loads the picture with the new rotation. shown_
// moves to the new object at once, so FollowRecordChange does not take this turn for a change from
// elsewhere.
void CImageBrowser::Rotate(int degrees) {
    if (!cursor_) return;
    CancelLoad();
    CLiveObject* current = nullptr;
    if (!cursor_->GetObject(&current)) return;
    // The key is copied, so the object can be released before the record is changed.
    const GuidKey key = current->GetKey();
    current->Release();
    // The turned row comes in a new object in the picture's place (the cursor stays on it):
    // a decode or a search reading the old row meanwhile reads it whole.
    CLiveObjectPtr<CLiveContainerObject> turned = collection_->ChangeRecord<CT_FileInfo>(
        key,
        [degrees](CT_FileInfo& row) {
            mainwnd::TurnFileRow(&row, degrees);
            return true;
        },
        1);
    const CT_FileInfo* row = database::FileInfoOf(turned.Get());
    // No row comes back when the record could not be changed; nothing was stored or loaded then.
    if (!row) return;
    if (shown_) shown_->Release();
    shown_ = turned.Get();
    // `turned` gives up its own reference at the end of this method, so shown_ needs one of its
    // own.
    shown_->AddRef();
    mainwnd::IPictureCommandHost& host = host_ ? *host_ : mainwnd::DefaultPictureCommandHost();
    host.StoreFileRow(*row);

    const bool own = IsOwnPicture(*row);
    std::string path;
    if (own) FilePath(row->FI_FileGUI.Value(), &path);
    // The header has the file's own orientation; the row's sides were just swapped.
    auto read_header = [&path](int* w, int* h) { return ReadHeaderSize(path, w, h); };
    int w = 0, h = 0;
    if (!mainwnd::KnownPictureSize(*row, CurrentHasRendition(), own, read_header, &w, &h)) {
        ReportFailure(pictures::DecodeFailureText(path));
        return;
    }
    // Unlike LoadCurrentImage, a turn keeps the viewer visible while the picture is loaded again:
    // there is no waiting text, and no deadline is started.
    SetState(kShown);
    const mainwnd::ViewerRequestSize size = mainwnd::DownloadSize(IntSetting("DefaultDownloadSize", 0), w, h);
    pictures::ViewerPictureRequest request;
    request.file_id = row->FI_FileGUI.Value();
    request.date = row->FI_Date.Value();
    request.name = row->FI_Name.Value();
    request.path = path;
    request.owner = row->FI_OwnCGui.Value();
    request.owner_machine = row->FI_OwnMGui.Value();
    request.is_local = own;
    request.width = size.width;
    request.height = size.height;
    request.rotation = row->FI_Rotate.value;
    request.progressive = false;
    if (!loader_->LoadPictureForViewer(request, [this](const pictures::ViewerNotice& n) { OnNotice(n); })) {
        ReportFailure(pictures::DecodeFailureText(path));
        return;
    }
    ++loads_;
    complete_ = false;
    // Albums are touched only for the user's own pictures, and the broadcast goes out only when
    // some album holds the file.
    if (own && host.MarkAlbumsHoldingFileChanged(row->FI_FileGUI.Value())) host.BroadcastAlbumUpdate();
}

void CImageBrowser::ReturnToThumbnails() {
    CancelLoad();
    if (hooks_.return_to_thumbnails) hooks_.return_to_thumbnails();
}

void CImageBrowser::OnViewerCode(int code) {
    switch (code) {
        case controls::kViewerNext:
        case controls::kViewerPrevious:
        case controls::kViewerFirst:
        case controls::kViewerLast:
            Move(code);
            break;
        case controls::kViewerRotateLeft:
            Rotate(-90);
            break;
        case controls::kViewerRotateRight:
            Rotate(90);
            break;
        case controls::kViewerRightClick:
            // The load gets time to end before the menu opens. The same wait precedes the
            // properties when Enter is pressed.
            WaitForFetch();
            ShowContextMenu();
            break;
        case controls::kViewerReleased:
            WaitForFetch();
            CancelLoad();
            break;
        case controls::kViewerDoubleClick:
        case controls::kViewerThumbnails:
            ReturnToThumbnails();
            break;
        default:
            break;
    }
}

// The event's integer is the viewer's code, so tests and the viewer share one path through
// OnViewerCode.
void CImageBrowser::OnViewerCommand(wxCommandEvent& e) { OnViewerCode(e.GetInt()); }

// The viewer fills the client area, so these clicks reach the browser itself only while the viewer
// is hidden and a message shows.
void CImageBrowser::OnMouseBack(wxMouseEvent&) { ReturnToThumbnails(); }

// True means the key belongs to the browser, even when there was nothing to move to or no viewer
// to run the command; the key hook then passes it no further.
bool CImageBrowser::HandleKey(int key_code) {
    auto viewer_command = [this](int command) {
        if (viewer_) viewer_->RunCommand(command);
    };
    switch (key_code) {
        case WXK_BACK:
        case WXK_PAGEUP:
        case WXK_NUMPAD_PAGEUP:
            Move(controls::kViewerPrevious);
            return true;
        case WXK_TAB:
        case WXK_PAGEDOWN:
        case WXK_NUMPAD_PAGEDOWN:
            Move(controls::kViewerNext);
            return true;
        case WXK_HOME:
        case WXK_NUMPAD_HOME:
            Move(controls::kViewerFirst);
            return true;
        case WXK_END:
        case WXK_NUMPAD_END:
            Move(controls::kViewerLast);
            return true;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            WaitForFetch();
            ShowProperties();
            return true;
        case WXK_ESCAPE:
            ReturnToThumbnails();
            return true;
        case '1':
            viewer_command(20005);
            return true;
        // Key-down events give letters in upper case and character events as typed, so both forms
        // are accepted.
        case 'F':
        case 'f':
            viewer_command(20006);
            return true;
        case WXK_ADD:
        case WXK_NUMPAD_ADD:
        case '+':
        case '=':
            viewer_command(20007);
            return true;
        case WXK_SUBTRACT:
        case WXK_NUMPAD_SUBTRACT:
        case '-':
            viewer_command(20008);
            return true;
        case 'L':
        case 'l':
            viewer_command(20009);
            return true;
        case 'R':
        case 'r':
            viewer_command(20010);
            return true;
        case 'A':
        case 'a':
            FindAlike();
            return true;
        default:
            return false;
    }
}

void CImageBrowser::ShowContextMenu() {
    const CLiveObjectPtr<CLiveObject> current = GetCurrentObject();
    const CT_FileInfo* row = database::FileInfoOf(current.Get());
    if (!row || !shown_) return;
    // For example, while offline the picture of an owner who is not a contact has 10134, 10021 and
    // 10209 grayed.
    std::vector<int> grayed;
    if (!FindAlikeAllowed()) grayed.push_back(10134);
    if (!IsOwnPicture(*row) && !OwnerIsContact(*row)) {
        // Chats and comments go to contacts: the owner of a public search's picture gets neither.
        grayed.push_back(kChatCommand);
        grayed.push_back(kCommentCommand);
    }
    const int command =
        TrackResourceMenu(IsOwnPicture(*row) ? kOwnMenu : kContactMenu, wxGetMousePosition(), this, grayed);
    // A result of 0 means nothing was chosen. The command looks the picture up again, so it acts
    // on what is under the cursor then.
    if (command) RunMenuCommand(command);
}

// Graying in the menu is not the only check: FindAlike, ChatWithOwner and CommentOnPicture test
// their own conditions again, so a command may also be run without the menu.
void CImageBrowser::RunMenuCommand(int command) {
    switch (command) {
        case 10131:
            ReturnToThumbnails();
            break;
        case 10132:
            ShowProperties();
            break;
        case 10134:
            FindAlike();
            break;
        case 10133: {
            const CLiveObjectPtr<CLiveObject> current = GetCurrentObject();
            if (const CT_FileInfo* row = database::FileInfoOf(current.Get()))
                services::DownloadRemoteFile(row->FI_FileGUI.Value());
            break;
        }
        case kChatCommand:
            ChatWithOwner();
            break;
        case kCommentCommand:
            CommentOnPicture();
            break;
        default:
            break;
    }
}

void CImageBrowser::ShowProperties() {
    // Held while the dialog shows it: a merge of the contact's list may replace it meanwhile.
    const CLiveObjectPtr<CLiveObject> current = GetCurrentObject();
    const CT_FileInfo* row = database::FileInfoOf(current.Get());
    if (!row || row->FI_FileGUI.Value().empty()) return;
    const std::string guid = row->FI_FileGUI.Value();
    const bool own = IsOwnPicture(*row);
    bool changed = false;
    if (!mainwnd::DialogLauncher().ShowPictureProperties(this, {guid}, !own, row, &changed)) return;
    // The record may have been replaced while the dialog was open, so the title is made from a
    // newly fetched object and not from the row held above.
    const CLiveObjectPtr<CLiveObject> now = GetCurrentObject();
    if (const CT_FileInfo* now_row = database::FileInfoOf(now.Get())) UpdateTitle(*now_row);
    if (changed && own) {
        mainwnd::IPictureCommandHost& host = host_ ? *host_ : mainwnd::DefaultPictureCommandHost();
        if (host.MarkAlbumsHoldingFileChanged(guid)) host.BroadcastAlbumUpdate();
    }
}

void CImageBrowser::FindAlike() {
    const CLiveObjectPtr<CLiveObject> object = GetCurrentObject();
    if (!object || !FindAlikeAllowed()) return;
    if (hooks_.find_alike) {
        hooks_.find_alike(object.Get());
        return;
    }
    // The built-in search takes only a thumb object; with another kind, and no hook, nothing is
    // started.
    if (auto* thumb = dynamic_cast<CLiveThumbObject*>(object.Get()))
        pictures::StartFindAlikeSearch(thumb, GetCollection());
}

void CImageBrowser::ChatWithOwner() {
    const CLiveObjectPtr<CLiveObject> current = GetCurrentObject();
    const CT_FileInfo* row = database::FileInfoOf(current.Get());
    if (!row) return;
    const std::string contact = ResolveFileSource(row);
    // Without a contact to reach this ends silently. The two tests after it show an error box, the
    // user's own status first, then the block.
    if (contact.empty() || !OwnerIsContact(*row)) return;
    if (IsOwnStatusUnavailable()) {
        ShowErrorBox(kUnavailableError);
        return;
    }
    if (IsContactBlocked(contact)) {
        ShowErrorBox(kBlockedError);
        return;
    }
    if (hooks_.chat)
        hooks_.chat(contact);
    else
        mainwnd::OpenChatWithContact(contact);
}

void CImageBrowser::CommentOnPicture() {
    const CLiveObjectPtr<CLiveObject> current = GetCurrentObject();
    const CT_FileInfo* row = database::FileInfoOf(current.Get());
    if (!row) return;
    const std::string contact = ResolveFileSource(row);
    // A comment needs a contact as a chat does, but the user's own status and a block are not
    // tested here.
    if (contact.empty() || !OwnerIsContact(*row)) return;
    if (hooks_.comment)
        hooks_.comment(contact, row->FI_FileGUI.Value());
    else
        mainwnd::CommentOnPictureOf(contact, row->FI_FileGUI.Value());
}

void CImageBrowser::OnSize(wxSizeEvent& e) {
    // The viewer is resized while hidden too, so that it already fits when SetState shows it.
    if (viewer_) viewer_->SetSize(0, 0, e.GetSize().x, e.GetSize().y);
    Refresh(true);
    e.Skip();
}

void CImageBrowser::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxRect client = GetClientRect();
    CTheme& theme = GetTheme();
    dc.SetBrush(wxBrush(theme.GetWxColor(kBackgroundColour)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(client);
    std::string text;
    if (state_ == kWaiting) text = LoadTarvoString(kPleaseWaitText);
    if (state_ == kFailed) text = LoadTarvoString(kDecodeErrorText);
    if (state_ == kText) text = text_;
    // In the shown state no text was chosen, so only the background is drawn.
    if (text.empty()) return;
    dc.SetFont(theme.GetFont(kTextFont));
    dc.SetTextForeground(theme.GetWxColor(kTextColour));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // Word-wrapped to the browser's width (a narrow window keeps a long reason whole), each
    // line centred, the block in the middle.
    const int room = std::max(client.width - 16, 1);
    std::vector<wxString> lines;
    wxString line;
    // The last argument turns off wxSplit's escape character, so a backslash in the text stays as
    // it is.
    for (const wxString& word : wxSplit(wxString::FromUTF8(text), ' ', '\0')) {
        const wxString longer = line.empty() ? word : line + " " + word;
        // With room for 100 pixels, a line of 80 and a word of 30 do not fit together: the line is
        // stored and the word begins the next. The test for an empty line lets a word wider than
        // the room have a line of its own instead of storing an empty one.
        if (!line.empty() && dc.GetTextExtent(longer).x > room) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.empty()) lines.push_back(line);
    const int height = dc.GetCharHeight();
    // With a bottom edge of 300, a top of 0 and two lines of 20, the first line is drawn at (300 -
    // 40) / 2 = 130 and the second at 150. A block taller than the window starts above it, so it
    // is cut at both ends.
    int y = (client.GetBottom() - client.GetTop() - height * static_cast<int>(lines.size())) / 2;
    for (const wxString& shown : lines) {
        const wxSize extent = dc.GetTextExtent(shown);
        dc.DrawText(shown, (client.GetRight() - extent.x - client.GetLeft()) / 2, y);
        y += height;
    }
}
