// CAlbumPane: the album tree in the main window's left section. The user's albums sit under
// six fixed roots (Tarvo Network, Public albums, Private Albums, Offline albums, Recent
// Downloads, Search results); the tree follows the albums collection, the opened search
// results and the pushed content items. Selecting an album shows its pictures in the main
// container and its name and state in the workspace's title strip (through AlbumPaneHost).
// Its items have context menus, double clicks open an album's properties, shared albums can
// be dragged out and contacts' pictures dropped in (to download them), and an album under the
// mouse shows its tooltip.
//
// Tree items carry an index: of the albums collection for an album, of the opened albums
// for a search result, 0 for a root, -1 for a placeholder.
//
// Threading: UI thread only; collection notices arrive as posted window messages.
// Ownership: the pane holds one reference of the album it shows; the collections are the
// program's.
#pragma once

#include <wx/panel.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/drag_drop.h"
#include "controls/model/lists/tree_model.h"
#include "core/live_object.h"
#include "mainwnd/model/panes/album_pane_host.h"
#include "mainwnd/model/panes/album_tree_rules.h"

class CBaseCollection;
class CLiveButton;
class CLiveCollection;
class CLiveEvent;
class CLiveList;
class CPPToolTip;
class CT_AlbumInfo;
class CTitleButton;
class wxImageList;
class wxMouseEvent;
namespace services {
struct FetchedAlbumPictures;
}  // namespace services
namespace controls {
class OwnerTreeEvent;
class WindowMessageEvent;
class WxWindowTarget;
}  // namespace controls

class CAlbumPane : public wxPanel, public IOleDropTarget {
  public:
    using TreeItemId = controls::TreeItemId;

    static constexpr int kStartPage = 7120;  // the empty start page the view shows without an album
    static constexpr int kTitleId = 59688;
    static constexpr int kAddId = 59689;
    static constexpr int kMoreId = 59690;
    static constexpr int kTreeId = 59692;

    CAlbumPane(wxWindow* parent, wxWindowID id);
    ~CAlbumPane() override;

    // Starts reading the user's own albums into the album collection before the main window
    // is made, so that the pane made later finds them read (the database thread reads them
    // while the window is built). The pane's own read is then the one started here.
    static void PrefetchOwnAlbums();

    void SetHost(mainwnd::AlbumPaneHost host) { host_ = std::move(host); }

    // Builds the tree (once, when the main container exists).
    void InitTree();

    // The album shown last (its row as the pane holds it, read-only), or null. Its row is
    // followed when the album changes (a change comes in a new row, see DBChangeAlbum).
    const CT_AlbumInfo* GetSelectedAlbum() const;
    // Finds the album's item and shows it; false when it has none.
    bool SelectAlbum(const CT_AlbumInfo& album);
    // The item of one of the user's shared albums (under Offline, Public or Private albums).
    bool FindAlbumItem(const CT_AlbumInfo& album, TreeItemId* item) const;
    void RefreshSelectedAlbum();
    // Shows the selected album again when it may hold other pictures after changes to the
    // albums among `changed` (their ids; an empty id: any album). Search results stay.
    void RefreshSelectedAlbumIfAmong(const std::set<std::string>& changed);
    // Orders Public albums, Private Albums and Offline albums again.
    void SortAlbumRoots();

    void ShowAlbumTitle(const CT_AlbumInfo& album);
    void ClearAlbumTitle();
    static std::string GetAlbumTitle(const CT_AlbumInfo& album);
    static std::string GetAlbumStateText(const CT_AlbumInfo& album);

    CLiveButton* GetMoreButton() const { return more_; }
    CLiveList* GetTree() const { return tree_; }
    TreeItemId GetRoot(mainwnd::AlbumRoot root) const;

    // The album commands (also the album dialogs'). The album's row changes first, through
    // mainwnd::MarkAlbumChanged (or DBChangeAlbum); these show the changed row: its rating's
    // icon (and the title strip when `refresh` and it is selected), and its item moved under
    // the root its row now belongs to, with its title.
    void ShowAlbumRating(TreeItemId item, const CT_AlbumInfo& album, bool refresh);
    TreeItemId RefileAlbum(TreeItemId item, int index, const CT_AlbumInfo& album, bool select);
    void DeleteAlbum(const CT_AlbumInfo& album);
    // Runs a command of the album menu (14016) or the opened-album menu (7137) on an item.
    void RunAlbumCommand(TreeItemId item, int command);
    void RunOpenedAlbumCommand(TreeItemId item, int command);
    void EditAlbumProperties(TreeItemId item);

    // Content albums.
    bool OpenPackageAlbum(const CT_AlbumInfo& album);
    void RemoveAllContentAlbums();

    // IOleDropTarget.
    int OnDragEnter(const DropData& data, int key_state, const wxPoint& point) override;
    void OnDragLeave() override;
    int OnDragOver(const DropData& data, int key_state, const wxPoint& point) override;
    bool OnDrop(const DropData& data, int effect, const wxPoint& point) override;

    // The tooltip's text for the tree item at a point of the tree ("" none): an album's
    // details, or the whole text of a placeholder that its row cuts.
    std::string TooltipTextAt(const wxPoint& tree_point) const;

    // Shows the item's album or search result (what a click does).
    void ShowAlbumItem(TreeItemId item);
    // The album object at a collection index, with a reference; null when gone.
    CLiveObjectPtr<CLiveAlbumObject> AlbumAt(int index) const;
    CLiveObjectPtr<CLiveAlbumObject> OpenedAlbumAt(int index) const;

  private:
    class TreeMouse;

    void CreateControls();
    void LayOutControls();
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void Unsubscribe();
    void OnMessage(controls::WindowMessageEvent& event);
    void OnSelChanged(controls::OwnerTreeEvent& event);
    void OnActivated(controls::OwnerTreeEvent& event);
    void OnBeginDrag(controls::OwnerTreeEvent& event);
    void OnTreeLeftDown(wxMouseEvent& event);
    void OnTreeRightDown(wxMouseEvent& event);
    void OnTooltip(std::intptr_t info);

    void LoadOwnAlbums();
    TreeItemId InsertAlbumItem(const CT_AlbumInfo& album, int index);
    TreeItemId InsertUnder(mainwnd::AlbumRoot root, const std::string& text, int image, int index);
    void RefreshPlaceholders();
    void RemovePlaceholder(TreeItemId root);
    void SortRoot(TreeItemId root);
    TreeItemId FindChildByIndex(TreeItemId root, int index) const;
    mainwnd::AlbumRoot RootOf(TreeItemId item) const;
    TreeItemId ItemUnderMouse(const wxPoint& tree_point) const;

    void OnAlbumsChanged(std::intptr_t event, std::intptr_t subscription);
    void OnOpenedChanged(std::intptr_t event, std::intptr_t subscription);
    void OnPrePopChanged(std::intptr_t event, std::intptr_t subscription);
    static CLiveEvent* SubscribedEvent(std::intptr_t event, CLiveCollection* collection, int subscription);
    void AddContentAlbum(int prepop_index);

    bool ShowAlbum(int index);
    bool ShowOpenedAlbum(int index);
    void PrepareView(bool content);
    bool FillAndShow(const CT_AlbumInfo& album);
    // Shows the album's pictures, filled into `collection`; when reading them changed records,
    // the album is stamped and the contacts hear of it.
    void ShowFilled(CBaseCollection* collection, const std::string& album_guid, bool changed);
    // Shows the item's album again; the album in view is read without the window waiting.
    void ShowAlbumAgain(TreeItemId item);
    void ShowFetchedPictures(const std::string& id, std::shared_ptr<services::FetchedAlbumPictures> fetched);

    void ShowAlbumMenu(TreeItemId item, const wxPoint& point);
    void ShowOpenedAlbumMenu(TreeItemId item, const wxPoint& point);
    void AddPictures(TreeItemId item, const CT_AlbumInfo& album);
    // The album shown takes the row its collection holds now (after a change).
    void FollowShownAlbum();

    mainwnd::AlbumPaneHost host_;
    CTitleButton* title_ = nullptr;
    CLiveButton* add_ = nullptr;
    CLiveButton* more_ = nullptr;
    CLiveList* tree_ = nullptr;
    CPPToolTip* tooltip_ = nullptr;
    std::unique_ptr<wxImageList> images_;
    std::unique_ptr<TreeMouse> tree_mouse_;
    TreeItemId roots_[mainwnd::kAlbumRootCount] = {};
    TreeItemId found_content_ = controls::kTreeNone;
    TreeItemId start_item_ = controls::kTreeNone;
    CLiveObjectPtr<CLiveAlbumObject> shown_;
    // Counts what the pane puts in view; a background read answers only if still the latest.
    int show_generation_ = 0;
    bool first_content_ = true;
    bool clicking_ = false;
    bool tree_built_ = false;
    COleDropTargetEx* drop_target_ = nullptr;  // owned by the window once set
    std::shared_ptr<controls::WxWindowTarget> target_;
    int albums_sub_ = 0;
    int opened_sub_ = 0;
    int prepop_sub_ = 0;
    // The content album made for each pushed item (by the item's key).
    std::map<std::string, std::string> content_albums_;
};

// Tests answer the pane's context menus: the menu id and its checked commands in, the chosen
// command (0 none) out. Empty: the toolkit's menu.
void TEST_SetAlbumMenuAnswer(std::function<int(int menu, const std::vector<int>& checked)> answer);
