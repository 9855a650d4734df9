// The e-mail address pickers:
// - CSelectEmailDlg chooses the recipients of e-mail invitations from the user's address
//   books and the program's own saved addresses; it also takes typed addresses and creates,
//   edits and deletes saved ones (through CEditEmailDlg).
// - CSimpleSelectEmailDlg picks one address from the address books only.
// The Delete key removes the selected recipients, or deletes the selected saved addresses.
// Both have an "Address books..." button: the user names the vCard, LDIF or CSV files once
// (a multi-select file dialog) and the list is kept in the user's settings. The books are read
// off the UI thread: a picker opens at once, says it is reading them, and lists them when they
// are in (at once when they have not changed since a picker last read them).
// The rules are dialogs::contacts::CEmailPickerLogic; these are thin views over it.
// RegisterEmailPickers makes SelectEmailAddresses / SelectEmailAddressesSimple run them.
//
// Threading: UI thread only; modal use (DoModal). Ownership: the dialogs own their logic and
// with it every entry; what OK hands back is copied into the caller's choices.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialog/tarvo_dlg.h"
#include "controls/model/email_records.h"
#include "dialogs/model/contacts/email_picker_logic.h"

class CBusyMark;
class CCustomListCtrl;
class wxStaticText;
class wxTextCtrl;

inline constexpr int IDD_SELECT_EMAIL = 5127;
inline constexpr int IDD_SIMPLE_SELECT_EMAIL = 14116;
inline constexpr int IDD_EDIT_EMAIL = 14118;
inline constexpr int IDC_EMAIL_TYPED = 4065;
inline constexpr int IDC_EMAIL_ADD = 4016;
inline constexpr int IDC_EMAIL_LIST = 4191;
inline constexpr int IDC_EMAIL_TO = 3997;
inline constexpr int IDC_EMAIL_RECIPIENTS = 4101;
inline constexpr int IDC_EMAIL_NEW = 12112;
inline constexpr int IDC_EMAIL_EDIT = 3998;
inline constexpr int IDC_EMAIL_DELETE = 12113;
inline constexpr int IDC_EMAIL_REMOVE = 4028;
inline constexpr int IDC_EMAIL_BOOKS = 12114;
inline constexpr int IDC_EMAIL_NAME = 12175;
inline constexpr int IDC_EMAIL_READING = 12176;

// Asks for the address-book files (several at once); true with them on OK.
using AddressBookChooser = std::function<bool(wxWindow* parent, std::vector<std::string>* files)>;
AddressBookChooser DefaultAddressBookChooser();

class CEditEmailDlg : public CTarvoDlg {
  public:
    explicit CEditEmailDlg(wxWindow* parent);
    void SetEntry(const std::string& name, const std::string& email);
    void GetEntry(std::string* name, std::string* email) const;

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnOK();

    std::string name_, email_;
    wxTextCtrl* name_edit_ = nullptr;
    wxTextCtrl* email_edit_ = nullptr;
};

class CSelectEmailDlg : public CTarvoDlg {
  public:
    CSelectEmailDlg(wxWindow* parent, controls::EmailChoices* result,
                    dialogs::contacts::EmailPickerServices services = dialogs::contacts::DefaultEmailPickerServices());

    // Runs the name-and-address form (preset with name and e-mail); true with the new texts.
    std::function<bool(wxWindow* parent, std::string* name, std::string* email)> edit_entry;
    AddressBookChooser choose_books;
    // Stores the chosen address-book files (the user's setting by default).
    std::function<void(const std::vector<std::string>& files)> store_books;

    dialogs::contacts::CEmailPickerLogic& Logic() { return logic_; }
    CCustomListCtrl* AddressList() const { return list_; }
    CCustomListCtrl* RecipientList() const { return recipients_; }
    wxTextCtrl* TypedEdit() const { return typed_; }
    CBusyMark* ReadingMark() const { return reading_mark_; }
    // The entry a row of either list carries.
    static dialogs::contacts::PickerEntry* RowEntry(CCustomListCtrl* list, long row);

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    // Reads the address books (off the UI thread) and lists them once they are in.
    void ReadBooks();
    void FillAddressList();
    long AppendAddressRow(dialogs::contacts::PickerEntry* entry);
    void AddAsRecipient(dialogs::contacts::PickerEntry* entry);
    void UpdateButtons();
    // The typed address without surrounding blanks.
    std::string TypedText() const;
    void OnAdd();
    void OnTo(long only_row);
    void OnRemove(long only_row);
    void OnNew();
    void OnEdit();
    void OnDelete();
    void OnBooks();
    void OnOK();

    dialogs::contacts::CEmailPickerLogic logic_;
    controls::EmailChoices* result_;
    wxTextCtrl* typed_ = nullptr;
    CCustomListCtrl* list_ = nullptr;
    CCustomListCtrl* recipients_ = nullptr;
    CBusyMark* reading_mark_ = nullptr;
    wxStaticText* reading_text_ = nullptr;
};

class CSimpleSelectEmailDlg : public CTarvoDlg {
  public:
    CSimpleSelectEmailDlg(wxWindow* parent, controls::EmailChoices* result,
                          dialogs::contacts::EmailPickerServices services =
                              dialogs::contacts::DefaultEmailPickerServices());

    AddressBookChooser choose_books;
    std::function<void(const std::vector<std::string>& files)> store_books;
    // The notice that no address was found (shown unless the user turned it off).
    std::function<void(wxWindow* parent)> show_missing_notice;
    // The default: string 6317 with "Do not show this message again" (setting MissingWAB).
    static void ShowDefaultMissingNotice(wxWindow* parent);

    CCustomListCtrl* AddressList() const { return list_; }
    // True while the address books are being read.
    bool ReadingBooks() const { return logic_ && logic_->LoadingBooks(); }
    CBusyMark* ReadingMark() const { return reading_mark_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    // Reads the address books (off the UI thread); `first`: the notice of an empty result.
    void ReadBooks(bool first);
    void Fill(bool imported);
    void Finish(long only_row);

    dialogs::contacts::EmailPickerServices services_;
    std::unique_ptr<dialogs::contacts::CEmailPickerLogic> logic_;
    controls::EmailChoices* result_;
    CCustomListCtrl* list_ = nullptr;
    CBusyMark* reading_mark_ = nullptr;
    wxStaticText* reading_text_ = nullptr;
};

// Registers both pickers with RegisterEmailChoosers and the address-book reader with the
// sharing services (start-up, before the first picker can open).
void RegisterEmailPickers();
