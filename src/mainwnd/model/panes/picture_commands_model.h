// The main container's picture commands without a window: what a right click opens, which
// menu items are greyed, the script-package rule, and the operations on the selected
// pictures (turn, remove from an album, delete from the disk, mark changed).
//
// A selection is a shown collection and the collection indexes of the selected entries in
// list order (what the thumbnail view's items carry). Each entry is held by a reference while
// an operation works on it. The side effects (database, disk, packages, broadcasts, error
// boxes) go through IPictureCommandHost, so the rules are tested with a fake.
//
// A script package is known two ways: opening or clicking an entry takes a local file whose
// upper-cased name holds ".TRV" for one (IsScriptPackageName); the right-click menu goes by the
// type recorded with it, a local file whose FI_Type is "1000" (IsScriptPackageFile).
//
// Threading: user-interface thread; the host's database calls wait for the database queue.
// Ownership: the collection, the album row and the host stay the caller's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/live_object.h"

class CLiveCollection;
class CT_AlbumInfo;
class CT_FileInfo;

namespace mainwnd {

struct PictureSelection {
    CLiveCollection* collection = nullptr;
    std::vector<int> indexes;  // collection indexes, in list order
};

// The menus of the thumbnail view and the commands their items send.
enum PictureMenu : int {
    kMenuThumbLocal = 14005,
    kMenuThumbLocalDefaultAlbum = 14026,  // 14005 without "&Move Selected"
    kMenuThumbRemote = 7117,
};
enum PictureCommand : int {
    kCmdRemoveFromAlbum = 2103,
    kCmdPreview = 2104,
    kCmdProperties = 10020,
    kCmdChatWithOwner = 10021,
    kCmdDownload = 10025,
    kCmdCopyToAlbum = 10033,
    kCmdCopyToFolder = 10034,
    kCmdMoveToAlbum = 10037,
    kCmdMoveToFolder = 10038,
    kCmdDeleteFromDisk = 10053,
    kCmdFindAlike = 10090,
    kCmdAddOwnerToContacts = 10136,
    kCmdRotateLeft = 10229,
    kCmdRotateRight = 10230,
};

bool IsScriptPackageFile(const CT_FileInfo& row);
bool IsScriptPackageName(const CT_FileInfo& row);

// What a right click on the selection opens.
enum class ThumbMenuChoice { kNone, kLocal, kRemote, kMixed };
// `selected` pictures, `own` of them the user's, `has_package` when one is a script package:
// nothing without a selection or with a package; the local menu when all are own, the remote
// one when none is, otherwise the mixed-selection error (6357).
ThumbMenuChoice ChooseThumbMenu(int selected, int own, bool has_package);
// The local menu: 14026 when the album pane's selected album is a default album, else 14005.
int LocalMenuId(bool default_album_selected);

// The commands greyed in the local menu: FindAlike unless public search is on and the user online.
std::vector<int> LocalMenuGrayed(bool public_search, bool online);
// The commands greyed in the remote menu: with more than one picture selected on a downloaded
// search album ("0006") or on search results, Download, Chat and Add-owner; otherwise Add-owner
// when the owner is in the user's list already (`owner_listed`: the command would only say so),
// and Chat when he is not (the owner of a public search's result is no contact a chat reaches);
// FindAlike unless public search is on, the user online and exactly one picture selected.
std::vector<int> RemoteMenuGrayed(int selected, bool download_album, bool search_results, bool public_search,
                                  bool online, bool owner_listed);

class IPictureCommandHost {
  public:
    virtual ~IPictureCommandHost() = default;
    // The picture's source is the user (ClientGUID or LocalClientGUID).
    virtual bool IsOwnPicture(const CT_FileInfo& row) = 0;
    // Writes the row and waits for it.
    virtual bool StoreFileRow(const CT_FileInfo& row) = 0;
    // Marks every album holding the file changed; true when one of them is online.
    virtual bool MarkAlbumsHoldingFileChanged(const std::string& file_guid) = 0;
    virtual void BroadcastAlbumUpdate() = 0;
    virtual bool FindFilePath(const std::string& file_guid, std::string* path) = 0;
    virtual bool DeleteDiskFile(const std::string& path, std::string* error) = 0;
    // Removes the file from every album (each touched, its card dropped).
    virtual void RemoveFileFromAllAlbums(const CT_FileInfo& row) = 0;
    // Removes the file from the album (touched) and drops the album's card thumbnail.
    virtual void RemoveFileFromAlbum(const CT_FileInfo& row, const CT_AlbumInfo& album) = 0;
    virtual bool ReadFileRow(const std::string& file_guid, CT_FileInfo* row) = 0;
    // Loads the package at `path` and runs `step`; the package's result (0 done).
    virtual int RunPackageStep(const std::string& path, const std::string& step) = 0;
    virtual void ReportError(const std::string& text) = 0;
};

// A selected entry's row with its object held while the row is read: another thread may put a
// new object in the entry's place at any moment (a merge of a contact's list, a failed pull
// taking a search result out), and the old one goes then unless it is held.
struct HeldRow {
    CLiveObjectPtr<CLiveObject> object;
    const CT_FileInfo* row = nullptr;
};

class PictureCommands {
  public:
    explicit PictureCommands(IPictureCommandHost* host) : host_(host) {}

    // The row of every selected entry in list order (null rows left out), for queries.
    std::vector<HeldRow> SelectedRows(const PictureSelection& selection) const;
    std::vector<std::string> SelectedGuids(const PictureSelection& selection) const;
    int CountOwn(const PictureSelection& selection) const;
    // Every selected picture is the user's (`own`), or none is (not `own`).
    bool SelectionOwnedBy(const PictureSelection& selection, bool own) const;
    // The row of the selected item with the highest list index; none without a selection.
    HeldRow LastSelectedRow(const PictureSelection& selection) const;
    bool HasPackage(const PictureSelection& selection) const;
    ThumbMenuChoice ChooseMenu(const PictureSelection& selection) const;

    // A script package clicked (step "Click") or opened ("DoubleClick"): runs the step; true when
    // the entry is a package (whether or not its step ran), false for a picture.
    bool RunPackageOf(const PictureSelection& selection, int index, const std::string& step);

    // Turns every selected picture, first to last, by `degrees`, stores it, marks its albums
    // changed and calls `redraw` with its index; one broadcast at the end when an album holding
    // one of them is online. Returns the count turned.
    int RotateSelected(const PictureSelection& selection, int degrees, const std::function<void(int index)>& redraw);
    // "L" turns left, "R" right; true when the key was one of them.
    bool OnThumbKeyDown(int key, const PictureSelection& selection, const std::function<void(int index)>& redraw);

    // Last to first: the file removed from `album` and from the shown collection. Then a
    // broadcast. Nothing without an album.
    void RemoveSelectedFromAlbum(const PictureSelection& selection, const CT_AlbumInfo* album);
    // Last to first: a file whose path is known is deleted from the disk and then from every
    // album; a file whose delete fails keeps its album links and its place in the view, and the
    // failures are reported together. A file without a known path only leaves the view. Then a
    // broadcast. Returns the count deleted from the disk.
    int DeleteSelectedFiles(const PictureSelection& selection);
    // Last to first: each file that has a row leaves `album`; then a broadcast.
    void RemoveFilesFromAlbum(const std::vector<std::string>& file_guids, const CT_AlbumInfo* album);
    // The albums holding each file are marked changed; a broadcast when one is online.
    void MarkFilesChanged(const std::vector<std::string>& file_guids);

  private:
    IPictureCommandHost* host_;
};

}  // namespace mainwnd
