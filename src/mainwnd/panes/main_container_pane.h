// CMainContainerPane: the workspace's content. It shows one of three views at a time: an HTML
// page (view 0: the empty start page 7120, "Please wait..." 7118, "This contact has gone
// offline." 7107, "You are offline." 29401 when the user signed out herself, or a web
// address), one picture (view 1) or the thumbnails of a collection
// (view 2). Browse requests end here: CP_BROWSE_TO_ALBUM, CP_BROWSE_TO_IMAGE_IN_ALBUM,
// CP_REMOTE_ALBUM_UPDATE, CP_REMOTE_ALBUM_LIST, CP_NEW_URL and CONTACT_NS_STATUS_CHANGE arrive as
// named events; a contact's album is fetched by the remote browse (model/panes/browse_remote_album.h).
//
// Clicks on the page elements "gs_createalbums" and "gs_addcontacts" fire UI_ALBUMS_ADD and
// UI_CONTACTS_ADD once each. When a page has loaded, its title goes to the title receiver (the
// workspace's title strip).
//
// While the pane exists it is the provider of the open remote albums
// (services::SetOpenRemoteAlbumsProvider): the collection it shows when that is a contact's
// album or a search's results.
//
// Threading: UI thread only; named events arrive posted. Ownership: child windows belong to
// the pane; collections are looked up by name when used, never held.
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBaseCollection;
class CLiveCollection;
class CHtmlWnd;
class CImageBrowser;
class CThumbViewer;
namespace controls {
class WindowMessageEvent;
class WxWindowTarget;
}  // namespace controls
namespace mainwnd {
class CRemoteAlbumBrowse;
struct PictureCommandContext;
struct PictureSelection;
}  // namespace mainwnd

class CMainContainerPane : public wxPanel {
  public:
    static constexpr int kThumbViewId = 1234;
    enum ViewMode { kViewNone = -1, kViewPage = 0, kViewPicture = 1, kViewThumbnails = 2 };

    CMainContainerPane(wxWindow* parent, wxWindowID id);
    ~CMainContainerPane() override;

    // The thumbnail list.
    CThumbViewer* GetThumbViewer() const { return thumbs_; }
    // The HTML view; null when no web engine could be started.
    CHtmlWnd* GetHtmlView() const { return html_; }
    wxWindow* GetPictureView() const;
    CImageBrowser* GetImageBrowser() const { return picture_; }
    // A key the main pane passes on: the picture view's keys in view 1, the thumbnail view
    // takes the focus in view 2. True when used.
    bool HandleKey(int key_code);

    int GetViewMode() const { return view_mode_; }
    // Shows one view. Leaving the picture (1) for the thumbnails (2) selects the picture the
    // browser was on when it showed the thumbnails' collection.
    void SetViewMode(int mode);
    // Gives the keyboard to the view shown.
    void FocusView();
    // True when the keyboard is in this pane or one of its views.
    bool HasFocusInside() const;
    // Shows `collection` in the thumbnail view (view 2 with `show_thumbnails`), attached afresh
    // and in its order (below); ends a remote browse that was waiting. Every collection but the
    // album pane's own gets the current thumbnail style's renderer.
    void ShowCollection(CBaseCollection* collection, bool show_thumbnails);
    // Sorts the thumbnails: a search's results by their ranking, any other collection by the
    // user's SortBy order. Also what the view does when its collection announces a reset, with
    // `keep_place`: the selection and the picture at the top stay.
    void PutThumbnailsInOrder(bool keep_place = false);
    // The title strip's texts for the shown collection: the album pane's album when it is
    // that album's collection, a contact's album's name; false for any other collection.
    bool ShownCollectionTitle(std::string* title, std::string* subtitle) const;
    // The name of the collection the thumbnail view shows ("" for none).
    const std::string& GetShownCollectionId() const { return shown_collection_; }
    void ShowHomePage();
    // One of the program's own pages in view 0.
    void ShowPage(int page_id);
    int GetShownPage() const { return shown_page_; }

    // A picture to show once its album's collection holds it.
    void SetPendingImage(const std::string& file_guid) { pending_ = file_guid; }
    const std::string& GetPendingImage() const { return pending_; }
    void ShowPendingImage();

    bool BrowseRemoteAlbum(const std::string& album, bool force, bool show_thumbnails, const std::string& owner);
    mainwnd::CRemoteAlbumBrowse& RemoteBrowse() { return *browse_; }

    // The shown collection is a search's result album / a contact's album.
    bool IsShowingSearchResults() const;
    bool IsShowingRemoteAlbum() const;
    // The pictures selected: the picture shown in view 1, the thumbnail view's selection in
    // view 2, none on a page.
    using SelectionSource = std::function<std::vector<std::string>()>;
    void SetSelectionSource(SelectionSource source) { selection_source_ = std::move(source); }
    std::vector<std::string> SelectedPictureGuids() const;
    // The collection the selected pictures belong to: the picture view's while it shows one
    // (its picture is the selection), else the thumbnail view's; null on a page.
    CLiveCollection* SelectedPicturesCollection() const;
    // Whether those pictures are the album pane's shown album (not a contact's album or a
    // search's results).
    bool IsSelectionInAlbumPaneView() const;

    // Where page titles and album titles go (the workspace's title strip).
    void SetTitleReceiver(
        std::function<void(const std::string& title, const std::string& subtitle)> receiver) {
        title_receiver_ = std::move(receiver);
    }
    // Where the picture browser's titles go while it is shown, and what puts back the title it
    // covered once it is left.
    void SetPictureTitleReceivers(std::function<void(const std::string& title)> show, std::function<void()> restore) {
        picture_title_receiver_ = std::move(show);
        restore_title_ = std::move(restore);
    }
    // What shows the thumbnails again when the picture browser is left (the workspace's
    // ShowThumbnailView, which also puts the collection's title back); empty: view 2 only.
    void SetThumbnailViewShower(std::function<void()> show) { show_thumbnails_ = std::move(show); }
    // Selects one of the user's own albums in the album pane; true when it was there.
    void SetLocalAlbumSelector(std::function<bool(const std::string& album)> selector) {
        local_album_selector_ = std::move(selector);
    }

  private:
    class BrowseHost;
    struct OpenAlbum;

    void SetShownCollection(const std::string& name);
    void CreateViews();
    void Subscribe();
    void Unsubscribe();
    void OnSize(wxSizeEvent& e);
    void OnMessage(controls::WindowMessageEvent& m);
    void OnRetryTimer(wxTimerEvent& e);
    void OnBrowseToAlbum(const std::string& album, const std::string& owner);
    void OnBrowseToImage(const std::string& picture, const std::string& album, const std::string& owner);
    void OnRemoteAlbumUpdate(const std::string& album);
    // A contact who went offline takes his shown album off the view for the offline page; when
    // he is online again while that page is still up, the album is shown again.
    void OnContactStatus(const std::string& contact);
    void OnNewUrl(const std::string& url);
    void OnPageLoaded();
    void ShowPageTitle(const std::string& title);
    void WatchCollection(const std::string& name);
    void RaiseFrame();
    void ShowTitle(const std::string& title, const std::string& subtitle = std::string());
    // The thumbnail view's selection, and what the picture commands act on.
    mainwnd::PictureSelection Selection() const;
    mainwnd::PictureCommandContext CommandContext();

    CHtmlWnd* html_ = nullptr;
    CImageBrowser* picture_ = nullptr;  // the picture view
    CThumbViewer* thumbs_ = nullptr;
    int view_mode_ = kViewNone;
    int shown_page_ = 0;
    // The contact's album the offline page replaced, and its owner ("" when none).
    std::string offline_album_;
    std::string offline_owner_;
    std::string pending_;
    std::string shown_collection_;
    std::string watched_collection_;
    std::shared_ptr<OpenAlbum> open_album_;  // read by the services on any thread
    int watch_id_ = 0;
    wxTimer retry_timer_;
    std::unique_ptr<BrowseHost> host_;
    std::unique_ptr<mainwnd::CRemoteAlbumBrowse> browse_;
    std::shared_ptr<controls::WxWindowTarget> target_;
    std::vector<std::pair<std::string, int>> subscriptions_;  // event name, subscription id
    SelectionSource selection_source_;
    std::function<void(const std::string&, const std::string&)> title_receiver_;
    std::function<void(const std::string&)> picture_title_receiver_;
    std::function<void()> restore_title_;
    std::function<void()> show_thumbnails_;
    std::function<bool(const std::string&)> local_album_selector_;
};
