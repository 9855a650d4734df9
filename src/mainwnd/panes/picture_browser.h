// CImageBrowser: the single-picture view of the main container pane. It shows one picture of a
// collection in the zoomable viewer (CVRViewer, id 1000, with the full toolbar), walks the
// collection with a cursor (next, previous, first, last), turns pictures, and offers the
// context menus of own and of contacts' pictures (menus 14021 and 14024).
//
// Pictures come from one pictures::ViewerPictureLoader: own pictures from the disk cache or
// the file, contacts' pictures from their owner through services::PeerPictureFetcher over the
// running transfer manager (SetTransferManager; without one a contact's picture cannot be
// fetched and reports a failure). The loader's notices drive the viewer (ShowViewerNotice).
// Own pictures are asked for at the "DefaultLocalPreview" size, contacts' pictures and every
// turned picture by the "DefaultDownloadSize" pixel count (mainwnd/model/panes/
// picture_browser_model.h).
//
// States: 0 waiting ("Please Wait..."), 1 the load failed (also a load still waiting past its
// deadline: it is given up), 2 picture shown (the viewer is visible only then), 3 a text given
// by the owner. Before a context menu, the properties and
// after the viewer gave its picture up, the browser waits for the running load to end, at
// most 10 s, while the window's events other than user input go on being handled.
//
// What belongs to the panes around it comes in through ImageBrowserHooks: returning to the
// thumbnails, the title strip, FindAlike, chat and comment; an empty hook does the program's
// default (see each member).
//
// Threading: UI thread only. Ownership: the browser holds a reference of the collection, a
// cursor on it and a reference of the shown object until the next ShowImage or its end (the
// collection may be retired meanwhile, as closed search results are), and each command holds
// the picture under the cursor while it runs (a contact's pictures are replaced by every merge
// of his list, on the client-response thread); the transfer manager and the command host must
// outlive the browser.
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <chrono>

#include <functional>
#include <memory>
#include <string>

#include "core/live_collection.h"
#include "core/live_object.h"

class CLiveCollectionCursor;
class CLiveObject;
class CT_FileInfo;
class CVRViewer;
class wxCommandEvent;
class wxMouseEvent;
class wxPaintEvent;
class wxSizeEvent;

namespace pictures {
class ViewerPictureLoader;
struct ViewerNotice;
}  // namespace pictures
namespace services {
class CTransferManager;
class PeerPictureFetcher;
}  // namespace services
namespace mainwnd {
class IPictureCommandHost;
}

struct ImageBrowserHooks {
    // Shows the thumbnail view again (the workspace's). Empty: nothing.
    std::function<void()> return_to_thumbnails;
    // The workspace title strip's text. Empty: nothing.
    std::function<void(const std::string&)> show_title;
    // FindAlike for the shown picture. Empty: pictures::StartFindAlikeSearch.
    std::function<void(CLiveObject*)> find_alike;
    // Chat with the owner / comment on the picture, given the owner's contact id (and the file
    // id). Empty: the main window's chat and comment entries.
    std::function<void(const std::string& contact)> chat;
    std::function<void(const std::string& contact, const std::string& file)> comment;
    // The file of a local picture. Empty: the database.
    std::function<bool(const std::string& file_id, std::string* path)> path_of;
    // A picture that cannot be shown ("Failed to decode picture."). Empty: the error box.
    std::function<void(const std::string& text)> report_failure;
};

class CImageBrowser : public wxWindow {
  public:
    enum State { kWaiting = 0, kFailed = 1, kShown = 2, kText = 3 };
    static constexpr int kViewerId = 1000;

    CImageBrowser(wxWindow* parent, wxWindowID id);
    ~CImageBrowser() override;

    // The running transfer manager (contacts' pictures come through it); null: none.
    void SetTransferManager(services::CTransferManager* transfers);
    void SetHooks(ImageBrowserHooks hooks) { hooks_ = std::move(hooks); }
    // The database side of a turn (store the row, mark its albums, broadcast). Null: the program's.
    void SetCommandHost(mainwnd::IPictureCommandHost* host) { host_ = host; }

    // Leaves the previous collection and shows `object` of `collection` (nothing for null).
    void ShowImage(CLiveCollection* collection, CLiveObject* object);
    CLiveCollection* GetCollection() const { return collection_.get(); }
    // The object under the cursor, with a reference for the caller: a merge of a contact's
    // list on another thread may replace (and free) the collection's entry at any moment, so
    // whatever reads the picture holds it. Empty without collection or cursor.
    CLiveObjectPtr<CLiveObject> GetCurrentObject() const;
    // State 3 with `text`.
    void ShowText(const std::string& text);
    // Abandons the running load.
    void DropPendingLoad();
    // Lets the viewer give its picture up.
    void ReleasePicture();
    // A key the main container forwards while the browser shows (wx key code); true when used.
    bool HandleKey(int key_code);
    // The collection announced changes: when the shown picture's record was replaced by one
    // that turns it otherwise (its owner turned it), the picture is shown again so turned.
    void FollowRecordChange();

    State GetState() const { return state_; }
    CVRViewer* GetViewer() const { return viewer_; }
    // Loads started since the browser was made (for tests and measurements).
    int LoadCount() const { return loads_; }
    // Whether the current load has delivered its whole picture.
    bool IsPictureComplete() const { return complete_; }

    // Reports: the viewer's notification codes (controls::ViewerCode) as the viewer sends them.
    void OnViewerCode(int code);

    // How long a load may leave "Please Wait..." before the browser gives it up and says the
    // picture could not be shown (own pictures, contacts' pictures).
    static constexpr std::chrono::milliseconds kLocalLoadDeadline{20000};
    static constexpr std::chrono::milliseconds kRemoteLoadDeadline{60000};
    void TEST_SetLoadDeadline(std::chrono::milliseconds deadline) { test_deadline_ = deadline; }
    // The loader's notices are dropped, as if the load never answered.
    void TEST_DropNotices(bool drop) { test_drop_notices_ = drop; }
    // The context menu's commands (10131 thumbnails, 10132 properties, 10133 download, 10134
    // FindAlike, 10021 chat, 10209 comment).
    void RunMenuCommand(int command);

  private:
    // `viewed`: a contact's picture tells its owner it was viewed (not when it is only shown
    // again as its owner turned it).
    void LoadCurrentImage(bool viewed = true);
    void OnNotice(const pictures::ViewerNotice& notice);
    void Move(int code);
    void Rotate(int degrees);
    void CancelLoad();
    void WaitForFetch();
    void ReturnToThumbnails();
    void ShowContextMenu();
    void ShowProperties();
    void FindAlike();
    void ChatWithOwner();
    void CommentOnPicture();
    void SetState(State state);
    void UpdateTitle(const CT_FileInfo& row);
    void ReportFailure(const std::string& text);
    void LeaveCollection();
    bool IsOwnPicture(const CT_FileInfo& row) const;
    // Whether the picture's owner is a member the user holds (chat and comments reach him).
    bool OwnerIsContact(const CT_FileInfo& row) const;
    bool CurrentHasRendition() const;
    bool FilePath(const std::string& file_id, std::string* path) const;
    void RebuildLoader();

    // Starts the watch of a load just started; one left waiting past it fails.
    void WatchLoad(bool own);
    void OnLoadDeadline();
    void OnPaint(wxPaintEvent& e);
    void OnSize(wxSizeEvent& e);
    void OnViewerCommand(wxCommandEvent& e);
    void OnMouseBack(wxMouseEvent& e);

    CVRViewer* viewer_ = nullptr;
    State state_ = kWaiting;
    std::string text_;
    CollectionRef<CLiveCollection> collection_;
    CLiveCollectionCursor* cursor_ = nullptr;
    CLiveObject* shown_ = nullptr;  // one reference held
    int flags_ = 0;                 // the navigation flags of the shown entry
    int loads_ = 0;
    wxTimer load_deadline_;
    std::chrono::milliseconds test_deadline_{0};
    bool test_drop_notices_ = false;
    bool joining_ = false;
    bool complete_ = false;
    ImageBrowserHooks hooks_;
    mainwnd::IPictureCommandHost* host_ = nullptr;
    services::CTransferManager* transfers_ = nullptr;
    std::unique_ptr<services::PeerPictureFetcher> fetcher_;
    std::unique_ptr<pictures::ViewerPictureLoader> loader_;
};
