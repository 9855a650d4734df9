// The two picture pickers.
//
// CImagePicker ("Pictures", caption "Select picture" or "Select pictures"): a picture file of a
// disk folder, chosen in a folder tree and the folder's thumbnails (the avatar picture of the
// options). The folder is read and its thumbnails made on a worker, shown as they come; another
// folder stops the read. OK answers the last selected picture in list order (none: an empty
// name).
//
// CAlbumImagePickerDlg ("Pictures", caption "Select picture from album"): a picture of one of
// the user's shared albums, chosen in the album tree (as the album picker files it, without
// offline albums), with the album's card and thumbnails, fetched on a worker. OK is enabled
// while a picture is selected; a double click or Enter on a thumbnail chooses it.
//
// Threading: UI thread only; modal use. Ownership: the albums collection is not owned.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialog/tarvo_dlg.h"
#include "controls/lists/live_list.h"
#include "database/picture_services.h"
#include "dialogs/model/albums/select_album_rules.h"
#include "dialogs/model/pictures/image_picker_rules.h"

class CBaseCollection;
class CShellTreeCtrl;
class CStaticPic;
class wxImageList;
class wxListCtrl;
class wxListEvent;
class wxTreeEvent;

inline constexpr int IDD_IMAGE_PICKER = 14068;
inline constexpr int IDD_ALBUM_IMAGE_PICKER = 5155;
inline constexpr int IDC_PICKER_FOLDERS = 4181;
inline constexpr int IDC_PICKER_THUMBS = 4084;
inline constexpr int IDC_PICKER_ALBUMS = 4009;
inline constexpr int IDC_PICKER_CARD = 12002;

// The thumbnails of a picker: an icon list whose items carry a key (a file name or GUID).
class CPickerThumbList {
  public:
    CPickerThumbList(wxWindow* parent, int id);
    ~CPickerThumbList();
    wxListCtrl* Window() const { return list_; }
    void Clear();
    // Adds an item; the rendition (may be null) is its picture.
    void Add(const std::string& key, const std::string& label, const RenditionPtr& picture);
    int Count() const;
    const std::string& Key(int item) const { return keys_[item]; }
    // The selected items in list order.
    std::vector<int> Selected() const;

  private:
    wxListCtrl* list_;
    std::unique_ptr<wxImageList> images_;
    std::vector<std::string> keys_;
};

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
    CPickerThumbList* GetThumbs() const { return thumbs_.get(); }
    // Shows a folder as a selection in the tree does.
    void ShowFolder(const std::string& folder);
    // Files of the current folder listed so far, and whether the whole folder is in.
    bool TEST_FolderDone() const { return folder_done_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnOK();

    bool several_;
    std::string folder_;
    std::string file_name_;
    bool folder_done_ = false;
    CShellTreeCtrl* tree_ = nullptr;
    std::unique_ptr<CPickerThumbList> thumbs_;
    std::unique_ptr<dialogs::CLatestTaskRunner> reader_;
};

class CAlbumImagePickerDlg : public CTarvoDlg {
  public:
    CAlbumImagePickerDlg(wxWindow* parent, bool include_private, bool include_offline);
    ~CAlbumImagePickerDlg() override;

    void SetSelectedAlbumGuid(const std::string& guid) { album_guid_ = guid; }
    const std::string& GetSelectedAlbumGuid() const { return album_guid_; }
    const std::string& GetSelectedFileGuid() const { return file_guid_; }
    void SetAlbumCollection(CBaseCollection* albums) { albums_ = albums; }

    // The album's pictures and its card (on the worker); tests replace them.
    std::function<bool(const std::string& album_guid, dialogs::AlbumPreviews* out)> album_pictures;
    std::function<RenditionPtr(const std::string& album_guid)> album_card;

    CLiveList* GetTree() const { return tree_; }
    CPickerThumbList* GetThumbs() const { return thumbs_.get(); }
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
    void UpdateOk();
    void OnOK();

    dialogs::AlbumPickerFilter filter_;
    std::string album_guid_;
    std::string file_guid_;
    std::string shown_album_;
    bool first_selection_ = true;
    bool album_done_ = false;
    CBaseCollection* albums_ = nullptr;
    CLiveList* tree_ = nullptr;
    CStaticPic* card_ = nullptr;
    RenditionPtr card_picture_;
    std::unique_ptr<wxImageList> tree_images_;
    std::array<controls::TreeItemId, 3> roots_{};
    std::unique_ptr<CPickerThumbList> thumbs_;
    std::unique_ptr<dialogs::CLatestTaskRunner> reader_;
};
