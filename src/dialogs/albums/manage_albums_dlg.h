// CManageAlbumsDlg: the user's own public and private albums as album cards; the properties
// of one or several albums at once, deleting albums, and six ways to arrange the cards.
// Changes go through the album tree's operations (when the main window shows one) and the
// database; contacts who can see an album are told once after a batch, unless every changed
// album stays offline. A save the database refused is reported once, after the batch.
// The rules are dialogs::albums (manage_albums_logic.h).
//
// Threading: UI thread only; modal use (DoModal). Ownership: the collections are the
// program's (or the test's) and outlive the dialog; the dialog empties its working
// collection when it ends with Done.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/dialog/tarvo_dlg.h"
#include "core/live_collection.h"

class CAlbumStripCtrl;
class CBaseCollection;
class CRenderBase;
class CSelfManagedCollection;
class CT_AlbumInfo;

inline constexpr int IDD_MANAGE_ALBUMS = 14050;
inline constexpr int IDC_MANAGE_STRIP = 4191;
inline constexpr int IDC_MANAGE_PROPERTIES = 4136;
inline constexpr int IDC_MANAGE_DELETE = 4048;
inline constexpr int IDC_MANAGE_ARRANGE = 4130;

struct ManageAlbumsHooks {
    CBaseCollection* albums = nullptr;   // the user's albums (the albums collection)
    CBaseCollection* working = nullptr;  // the cards' collection (the management collection)
    CRenderBase* renderer = nullptr;     // the album-card renderer
    std::function<bool(std::string* machine_guid, std::string* local_client_guid)> read_ids;
    std::function<bool(bool several)> confirm_delete;
    // Deletes an album (out of the albums collection, the database and the tree).
    std::function<void(const CT_AlbumInfo& album)> delete_album;
    // The properties form on `album` (a copy); true on OK.
    std::function<bool(wxWindow* parent, CT_AlbumInfo* album, bool several)> edit_properties;
    // Changes one album of `albums` through the one path (DBChangeAlbum: `edit` gets a fresh
    // copy of its row; a new row in its place, stored, announced); `changed` gets the row as it
    // stands. False when the database refused it.
    std::function<bool(CBaseCollection* albums, const std::string& guid,
                       const std::function<bool(CT_AlbumInfo&)>& edit, CT_AlbumInfo* changed)>
        change_album;
    std::function<void()> broadcast;
    std::function<void(const std::string& text)> show_error;
    // The "Arrange" menu's choice (a command id, 0 for none) at a screen point.
    std::function<int(wxWindow* parent, const wxPoint& at)> choose_arrange;
    // Lets a test set the strip's request ports once it is attached.
    std::function<void(CAlbumStripCtrl* strip)> configure_strip;
};
ManageAlbumsHooks DefaultManageAlbumsHooks();

class CManageAlbumsDlg : public CTarvoDlg {
  public:
    explicit CManageAlbumsDlg(wxWindow* parent, ManageAlbumsHooks hooks = DefaultManageAlbumsHooks());
    ~CManageAlbumsDlg() override;

    CAlbumStripCtrl* Strip() const { return strip_; }
    CBaseCollection* Working() const { return working_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void Reload();
    void OnProperties();
    void OnDelete();
    void OnArrange();
    void OnDone();
    const CT_AlbumInfo* AlbumOfItem(int item) const;
    // The card of an album that changed shows its new row.
    void ShowChangedCard(const std::string& guid);

    ManageAlbumsHooks hooks_;
    // Retired with the dialog: card commands still queued for the strip hold it until done.
    CollectionRef<CSelfManagedCollection> own_working_;
    CBaseCollection* working_ = nullptr;
    CAlbumStripCtrl* strip_ = nullptr;
};
