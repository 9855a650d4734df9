// The contact groups:
// - CGroupMgrDlg lists the groups, creates, renames and deletes them, and moves contacts into
//   and out of the selected group. Double clicks: a group row edits it, a contact row adds it.
// - CGrpAddDlg is the name-and-description form of a new or renamed group; it stores the
//   group itself on OK and stays open (with an error message) when the database refuses.
// Thin views over dialogs::contacts::CGroupManagerLogic; every stored change reaches the
// contact pane's groups at once (services' rebuild_pane).
//
// Threading: UI thread only; modal use (DoModal).
#pragma once

#include <functional>
#include <string>

#include "controls/dialog/tarvo_dlg.h"
#include "dialogs/model/contacts/group_manager_logic.h"

class CCustomListCtrl;
class wxTextCtrl;

inline constexpr int IDD_GROUP_MANAGER = 5123;
inline constexpr int IDD_GROUP_FORM = 5124;
inline constexpr int IDC_GROUP_LIST = 4112;
inline constexpr int IDC_GROUP_CREATE = 4021;
inline constexpr int IDC_GROUP_EDIT = 4022;
inline constexpr int IDC_GROUP_DELETE = 4028;
inline constexpr int IDC_GROUP_CONTACTS = 4111;
inline constexpr int IDC_GROUP_ADD = 2021;
inline constexpr int IDC_GROUP_REMOVE = 2023;
inline constexpr int IDC_GROUP_MEMBERS = 4113;
inline constexpr int IDC_GROUP_NAME = 4067;
inline constexpr int IDC_GROUP_DESCRIPTION = 4064;

// The services of the dialogs: the database and the main window's contact pane.
dialogs::contacts::GroupServices DefaultGroupDialogServices();

class CGrpAddDlg : public CTarvoDlg {
  public:
    // `edit` false: a new group.
    CGrpAddDlg(wxWindow* parent, bool edit, dialogs::contacts::GroupServices services = DefaultGroupDialogServices());
    void SetGroup(const dialogs::contacts::GroupInfo& group) { group_ = group; }
    // After OK: the stored group (with its new GUID when it was created).
    const dialogs::contacts::GroupInfo& GetGroup() const { return group_; }
    std::function<void(const std::string& text)> show_error;

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnOK();

    bool edit_;
    dialogs::contacts::GroupServices services_;
    dialogs::contacts::GroupInfo group_;
    wxTextCtrl* name_ = nullptr;
    wxTextCtrl* description_ = nullptr;
};

class CGroupMgrDlg : public CTarvoDlg {
  public:
    explicit CGroupMgrDlg(wxWindow* parent,
                          dialogs::contacts::GroupServices services = DefaultGroupDialogServices());
    void SetSelectedGroup(const std::string& group_guid) { preset_ = group_guid; }

    // Runs the group form; true with the stored group on OK. `edit` false: a new group.
    std::function<bool(wxWindow* parent, bool edit, dialogs::contacts::GroupInfo* group)> run_form;
    std::function<void(const std::string& text)> show_error;

    // Whether the dialog stored any change.
    bool Changed() const { return changed_; }
    dialogs::contacts::CGroupManagerLogic& Logic() { return logic_; }
    CCustomListCtrl* GroupList() const { return groups_; }
    CCustomListCtrl* ContactList() const { return contacts_; }
    CCustomListCtrl* MemberList() const { return members_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void FillGroups();
    void FillMembers();
    void OnGroupSelected(long row);
    void OnAdd(long contact_row);
    void OnRemove();
    void OnCreate();
    void OnEdit(long row);
    void OnDelete();

    dialogs::contacts::CGroupManagerLogic logic_;
    std::string preset_;
    bool changed_ = false;
    bool filling_ = false;
    CCustomListCtrl* groups_ = nullptr;
    CCustomListCtrl* contacts_ = nullptr;
    CCustomListCtrl* members_ = nullptr;
};
