// CSelectAlbumDlg: the "Album" picker. The user chooses one of his own shared albums in a tree
// of public, private and (optionally) offline albums, with up to eight of the chosen album's
// pictures previewed below; "New..." (when the opener allows it) makes an album on the spot.
//
// Roots are bold; a root without albums shows a grey placeholder line. Album items carry the
// album's index in the albums collection, roots 0 and placeholders -1. Built-in albums and
// search results are never listed.
//
// The previews are fetched on a worker (dialogs::CPreviewFetcher) and posted back; an answer
// for an album that is no longer selected is dropped, so moving through the tree never waits
// for the database. The eight preview cells are this dialog's own. A double click on a cell
// opens the viewer on its picture.
//
// Threading: UI thread only; modal use (DoModal). Ownership: the albums collection is not
// owned and must outlive the dialog.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "controls/dialog/tarvo_dlg.h"
#include "controls/lists/live_list.h"
#include "dialogs/albums/select_album_helpers.h"
#include "dialogs/model/albums/new_album_rules.h"
#include "dialogs/model/albums/select_album_rules.h"

class CBaseCollection;
class CRoundedPic;
class CRoundedFrame;
class wxImageList;

inline constexpr int IDD_SELECT_ALBUM = 5146;
inline constexpr int IDC_SELECT_ALBUM_TREE = 4009;
inline constexpr int IDC_SELECT_ALBUM_FRAME = 12111;
inline constexpr int IDC_SELECT_ALBUM_NEW = 3;
inline constexpr std::array<int, dialogs::kAlbumPreviewCount> kSelectAlbumCells = {4096, 4097, 4098, 4099,
                                                                                   4100, 4196, 4102, 4103};

class CSelectAlbumDlg : public CTarvoDlg {
  public:
    CSelectAlbumDlg(wxWindow* parent, bool include_offline);
    ~CSelectAlbumDlg() override;

    void SetSelectedAlbumGuid(const std::string& guid) { album_guid_ = guid; }
    void EnableNewAlbumButton(bool enable) { offer_new_ = enable; }
    void SetIncludePrivate(bool include) { filter_.include_private = include; }
    // The albums listed (default: the user's albums collection).
    void SetAlbumCollection(CBaseCollection* albums) { albums_ = albums; }

    // The chosen album's index in the albums collection; -1 after Cancel or without one.
    int GetSelectedAlbumKey() const { return selected_index_; }
    // The album previewed last (after OK: the chosen one).
    const std::string& GetSelectedAlbumGuid() const { return album_guid_; }

    // What the dialog calls outside itself; tests replace them.
    // The previews of an album (on the worker).
    dialogs::CPreviewFetcher::Source preview_source = dialogs::FetchAlbumPreviews;
    // The album form in its fill-only mode; true with the choices on OK.
    std::function<bool(wxWindow* parent, dialogs::AlbumChoices* choices)> ask_new_album;
    // Makes the album; true with its row on success.
    std::function<bool(const dialogs::AlbumChoices& choices, CT_AlbumInfo* row)> create_album;
    // The viewer on one picture.
    std::function<void(wxWindow* parent, const std::string& file_guid)> open_viewer;

    CLiveList* GetTree() const { return tree_; }
    CRoundedPic* GetCell(int i) const { return cells_[i]; }
    // The file shown in cell i ("" for an empty cell).
    const std::string& GetCellFile(int i) const { return previews_[i].file_guid; }
    int CountFilledCells() const;
    controls::TreeItemId GetRoot(dialogs::PickerGroup group) const;
    // Answers applied to the cells so far (for tests), and the fetches the worker started.
    int TEST_AppliedAnswers() const { return applied_; }
    int TEST_StartedFetches() const { return fetcher_ ? fetcher_->StartedCount() : 0; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void FillTree();
    bool InsertAlbum(int index, const CT_AlbumInfo& row, controls::TreeItemId* item);
    void OnSelChanged(controls::OwnerTreeEvent& event);
    void OnActivated(controls::OwnerTreeEvent& event);
    void OnCellMessage(unsigned msg, std::intptr_t lparam);
    void ShowPreviews(int index);
    void ApplyPreviews(const dialogs::AlbumPreviews& previews);
    void ClearPreviews();
    void OnNew();
    void EndWith(int id);

    dialogs::AlbumPickerFilter filter_;
    bool offer_new_ = false;
    std::string album_guid_;
    int selected_index_ = 0;
    CBaseCollection* albums_ = nullptr;
    CLiveList* tree_ = nullptr;
    std::unique_ptr<wxImageList> images_;
    PickerAlbumTree tree_state_;
    CRoundedFrame* frame_ = nullptr;
    std::array<CRoundedPic*, dialogs::kAlbumPreviewCount> cells_{};
    dialogs::AlbumPreviews previews_;
    std::unique_ptr<dialogs::CPreviewFetcher> fetcher_;
    int applied_ = 0;
};
