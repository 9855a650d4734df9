// The two picture pickers.
//
// The two picture pickers. Both show their pictures as the main thumbnail view does: in a
// thumbnail list of the current style (the album style, which draws albums, gives way to the
// medium one), each picture turned by its record's rotation and named under its cell where the
// style names cells, in the order of the SortBy setting once the list is whole.
//
// CImagePicker ("Pictures", caption "Select picture" or "Select pictures"): a picture file of a
// disk folder, chosen in a folder tree and the folder's thumbnails (the avatar picture of the
// options). The folder is read on a worker and recorded in the database as the picture chooser
// records one (a file row per picture, new ones with the type map "000000", a changed one
// rewritten and verified), its pictures listed as their records come; another folder stops the
// read. OK answers the last selected picture in list order (none: an empty name); before the
// dialog ends, a worker waits for the folder's records, verifies the chosen picture (size and
// MD5) and makes its stored thumbnail, so that the opener can show it and send it at once.
//
// CAlbumImagePickerDlg ("Pictures", caption "Select picture from album"): a picture of one of
// the user's shared albums, chosen in the album tree (as the album picker files it, without
// offline albums), with the album's card and thumbnails. The album's pictures are read on the
// database thread and listed a share at a time; the thumbnails come as the list asks for them.
// OK is enabled while a picture is selected; a double click or Enter on a thumbnail chooses it.
//
// Threading: UI thread only; modal use. Ownership: the albums collection is not owned; each
// dialog owns the collection its list shows.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialog/tarvo_dlg.h"
#include "controls/lists/live_list.h"
#include "core/live_collection.h"
#include "database/picture_services.h"
#include "dialogs/model/albums/select_album_rules.h"
#include "dialogs/model/pictures/chooser_model.h"
#include "dialogs/model/pictures/image_picker_rules.h"

class CBaseCollection;
class CRenderBase;
class CShellTreeCtrl;
class CStaticPic;
class CThumbCtrlBase;
class wxImageList;

namespace controls {
class WxWindowTarget;
}
namespace services {
struct FetchedAlbumPictures;
}

inline constexpr int IDD_IMAGE_PICKER = 14068;
inline constexpr int IDD_ALBUM_IMAGE_PICKER = 5155;
inline constexpr int IDC_PICKER_FOLDERS = 4181;
inline constexpr int IDC_PICKER_THUMBS = 4084;
inline constexpr int IDC_PICKER_ALBUMS = 4009;
inline constexpr int IDC_PICKER_CARD = 12002;

class CImagePicker : public CTarvoDlg {
  public:
    CImagePicker(bool several, wxWindow* parent);
    ~CImagePicker() override;

    void SetFolder(const std::string& folder) { folder_ = folder; }
    // The folder shown last, with a trailing "/".
    std::string GetFolder() const { return dialogs::WithTrailingSlash(folder_); }
    const std::string& GetSelectedFileName() const { return file_name_; }
    std::string GetSelectedPath() const {
        return file_name_.empty() ? std::string() : GetFolder() + file_name_;
    }

    CShellTreeCtrl* GetTree() const { return tree_; }
    CThumbCtrlBase* GetThumbs() const { return thumbs_; }
    // The file name of the picture of a list item.
    std::string NameOfItem(int item) const;
    // Shows a folder as a selection in the tree does.
    void ShowFolder(const std::string& folder);
    // Whether the whole folder is listed (and put in order).
    bool TEST_FolderDone() const { return folder_done_; }
    // The current folder's recording (null before the first folder).
    dialogs::FolderReadJob* TEST_RecordJob() const { return record_.get(); }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnBatch(dialogs::ChooserFolderBatch batch);
    void OnOK();
    void StopRecording();

    bool several_;
    std::string folder_;
    std::string file_name_;
    bool folder_done_ = false;
    bool finishing_ = false;  // OK's worker runs: the folder stays
    CShellTreeCtrl* tree_ = nullptr;
    CollectionRef<CSelfManagedCollection> pictures_;
    std::unique_ptr<CRenderBase> renderer_;
    CThumbCtrlBase* thumbs_ = nullptr;
    std::unique_ptr<dialogs::CLatestTaskRunner> reader_;
    std::shared_ptr<dialogs::FolderReadJob> record_;
};

class CAlbumImagePickerDlg : public CTarvoDlg {
  public:
    using FetchedPictures = std::shared_ptr<services::FetchedAlbumPictures>;
    CAlbumImagePickerDlg(wxWindow* parent, bool include_private, bool include_offline);
    ~CAlbumImagePickerDlg() override;

    void SetSelectedAlbumGuid(const std::string& guid) { album_guid_ = guid; }
    const std::string& GetSelectedAlbumGuid() const { return album_guid_; }
    const std::string& GetSelectedFileGuid() const { return file_guid_; }
    void SetAlbumCollection(CBaseCollection* albums) { albums_ = albums; }

    // Reads the album's pictures (with their records) and hands them to `done` on the UI
    // thread later; false when they cannot be asked for. And the album's card (on a worker).
    // Tests replace them.
    std::function<bool(const std::string& album_guid, std::function<void(FetchedPictures)> done)>
        fetch_pictures;
    std::function<RenditionPtr(const std::string& album_guid)> album_card;

    CLiveList* GetTree() const { return tree_; }
    CThumbCtrlBase* GetThumbs() const { return thumbs_; }
    // The file GUID of the picture of a list item.
    std::string GuidOfItem(int item) const;
    controls::TreeItemId GetRoot(dialogs::PickerGroup group) const;
    const std::string& GetShownAlbum() const { return shown_album_; }
    bool TEST_AlbumDone() const { return album_done_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void FillTree();
    void OnSelChanged(controls::OwnerTreeEvent& event);
    void ShowAlbum(int index);
    void ListPictures(int generation, FetchedPictures fetched);
    void UpdateOk();
    void OnOK();

    dialogs::AlbumPickerFilter filter_;
    std::string album_guid_;
    std::string file_guid_;
    std::string shown_album_;
    bool first_selection_ = true;
    bool album_done_ = false;
    int generation_ = 0;  // of the album shown: what an earlier one's read brings is dropped
    CBaseCollection* albums_ = nullptr;
    CLiveList* tree_ = nullptr;
    CStaticPic* card_ = nullptr;
    RenditionPtr card_picture_;
    std::unique_ptr<wxImageList> tree_images_;
    std::array<controls::TreeItemId, 3> roots_{};
    CollectionRef<CSelfManagedCollection> pictures_;
    std::unique_ptr<CRenderBase> renderer_;
    CThumbCtrlBase* thumbs_ = nullptr;
    std::shared_ptr<controls::WxWindowTarget> target_;
    std::unique_ptr<dialogs::CLatestTaskRunner> reader_;
};
