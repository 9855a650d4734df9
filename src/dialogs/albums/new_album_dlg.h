// The album form: name, description, content types and the private, offline and adult flags of
// an album.
//
// CAddAlbumDlg serves three uses:
//  - a new album (template 14103): "Choose..." stores the choices and opens the picture chooser
//    with them; the chooser makes the album of the chosen pictures on its Finish (hiding this
//    form meanwhile) and tells the contacts, and the form then closes with OK. The chooser's
//    Back returns to the form with its values. No album exists before Finish, so a form
//    cancelled after Back leaves nothing behind;
//  - the properties of one or several existing albums (template 5120): OK writes the choices
//    into the caller's row (the caller saves it);
//  - fill-only (template 5120, new mode): OK fills the caller's empty row, which the caller
//    turns into an album.
// CAddAlbumDlgFull (template 5160) is the new-album form of the frame's add-albums command,
// with two more buttons that open the folder scan and the watched folders.
//
// A new form offers "New Album (N)" with the next number of the setting LastAlbumCounter
// (consumed when the form starts); its flags and content start from the last choices
// (LastImageTypeMap, DefaultImageRating, PreferenceAccess, PreferenceOffline), which every save
// writes again.
//
// Threading: UI thread only; modal use (DoModal). Ownership: the row stays the caller's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "controls/dialog/tarvo_dlg.h"
#include "dialogs/model/albums/new_album_rules.h"

class CT_AlbumInfo;
class CCheckComboBox;
class wxCheckBox;
class wxStaticBitmap;
class wxTextCtrl;

// The access, offline and rating icons beside their check boxes (the album form's and the
// folder scan's), 16x16: `which` 0 access (private checked), 1 offline, 2 rating (adult
// checked).
inline constexpr int kOptionIconIds[3] = {12031, 12032, 12037};
wxBitmap OptionIconBitmap(int which, bool checked);

inline constexpr int IDD_ALBUM_NEW = 14103;
inline constexpr int IDD_ALBUM_PROPERTIES = 5120;
inline constexpr int IDD_ALBUM_FULL = 5160;
inline constexpr int IDC_ALBUM_NAME = 4010;
inline constexpr int IDC_ALBUM_DESCRIPTION = 4007;
inline constexpr int IDC_ALBUM_CONTENT = 4011;
inline constexpr int IDC_ALBUM_PRIVATE = 4133;
inline constexpr int IDC_ALBUM_OFFLINE = 4124;
inline constexpr int IDC_ALBUM_ADULT = 4147;
inline constexpr int IDC_ALBUM_CHOOSE = 4041;
inline constexpr int IDC_ALBUM_OK = 12097;
inline constexpr int IDC_ALBUM_BUILDER = 4162;
inline constexpr int IDC_ALBUM_WATCH = 4198;

// What the form reaches outside itself; the program's defaults are the user's settings, the
// album helpers and the launcher's picture chooser. Tests replace them.
struct AlbumFormServices {
    std::function<bool(const std::string& name, std::uint32_t* value)> get_int;
    std::function<void(const std::string& name, std::uint32_t value)> set_int;
    std::function<bool(const std::string& name, std::string* value)> get_string;
    std::function<void(const std::string& name, const std::string& value)> set_string;
    // The picture chooser in its new-album mode over `form`: true on Finish with the album it
    // made of the choices and the chosen pictures; false after "Back". `folder` in and out.
    std::function<bool(wxWindow* form, const dialogs::AlbumChoices& choices, std::string* folder,
                       std::string* album_guid)>
        choose_pictures;
    // The folder scan and the watched folders (the full form's two buttons).
    std::function<void(wxWindow* parent)> open_builder;
    std::function<void(wxWindow* parent)> open_watched;
};
AlbumFormServices DefaultAlbumFormServices();

class CAddAlbumDlg : public CTarvoDlg {
  public:
    enum Mode { kNewAlbum = 0, kExistingAlbum = 1 };

    CAddAlbumDlg(int mode, CT_AlbumInfo* record, int template_id, const std::string& caption,
                 wxWindow* parent, bool fill_only, AlbumFormServices services = DefaultAlbumFormServices());

    void SetSeveralAlbums(bool several) { several_ = several; }
    // The line above the fields (the opener's explanation).
    void SetPrompt(const std::string& prompt) { prompt_ = prompt; }

    // The choices as they were stored last (after OK: the album's).
    const dialogs::AlbumChoices& GetChoices() const { return choices_; }
    // The album the chooser made on Finish ("" when none).
    const std::string& GetCreatedAlbumGuid() const { return created_guid_; }

    wxTextCtrl* GetNameEdit() const { return name_; }
    wxTextCtrl* GetDescriptionEdit() const { return description_; }
    CCheckComboBox* GetContent() const { return content_; }
    wxCheckBox* GetCheck(int id) const;

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;
    // The extra rows of the full form, below the album group (dialog units from `top`).
    virtual void BuildExtra(int top) {}
    bool IsNewForm() const { return mode_ == kNewAlbum; }

    AlbumFormServices services_;

  private:
    void LoadChoices();
    bool StoreChoices();
    void OnChoose();
    void UpdateIcons();
    std::uint32_t IntSetting(const std::string& name, std::uint32_t fallback) const;
    std::string StringSetting(const std::string& name, const std::string& fallback) const;

    int mode_;
    CT_AlbumInfo* record_;
    bool fill_only_;
    bool several_ = false;
    std::string prompt_;
    dialogs::AlbumChoices choices_;
    std::string created_guid_;
    wxTextCtrl* name_ = nullptr;
    wxTextCtrl* description_ = nullptr;
    CCheckComboBox* content_ = nullptr;
    wxCheckBox* private_ = nullptr;
    wxCheckBox* offline_ = nullptr;
    wxCheckBox* adult_ = nullptr;
    std::array<wxStaticBitmap*, 3> icons_{};
};

class CAddAlbumDlgFull : public CAddAlbumDlg {
  public:
    CAddAlbumDlgFull(CT_AlbumInfo* record, const std::string& caption, wxWindow* parent,
                     AlbumFormServices services = DefaultAlbumFormServices());

  protected:
    void BuildExtra(int top) override;
};
