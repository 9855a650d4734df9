// CGetTarvoDlg: "Select Tarvo contacts": the user's contacts and contact groups in the left
// tree, the chosen ones in the right tree; "Add >" (or a double click on the left) chooses,
// "Remove" (or a double click on the right) takes back, OK hands the choice to the opener.
// Every tree item carries a tag (root, placeholder, contact or group; share_choice.h) kept by
// the dialog, so a root or a placeholder is never taken for a record.
//
// Threading: UI thread only; modal use (DoModal: IDOK or IDCANCEL; Cancel writes nothing).
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "controls/dialog/tarvo_dlg.h"
#include "controls/model/lists/tree_model.h"
#include "dialogs/model/sharing/share_choice.h"

class CLiveList;
class wxImageList;

inline constexpr int IDD_SHARE_CHOOSE = 14117;
inline constexpr int IDC_SHARE_LEFT = 12001;
inline constexpr int IDC_SHARE_RIGHT = 12003;
inline constexpr int IDC_SHARE_ADD = 2152;
inline constexpr int IDC_SHARE_REMOVE = 2093;

class CGetTarvoDlg : public CTarvoDlg {
  public:
    using ShareChoiceRecord = dialogs::sharing::ShareChoiceRecord;
    using TreeItemId = controls::TreeItemId;

    CGetTarvoDlg(
        wxWindow* parent, std::vector<ShareChoiceRecord>* result,
        dialogs::sharing::ShareChoiceSources sources = dialogs::sharing::DefaultShareChoiceSources());
    ~CGetTarvoDlg() override;

    CLiveList* GetLeft() const { return left_; }
    CLiveList* GetRight() const { return right_; }
    TreeItemId LeftContacts() const { return left_contacts_; }
    TreeItemId LeftGroups() const { return left_groups_; }
    TreeItemId RightContacts() const { return right_contacts_; }
    TreeItemId RightGroups() const { return right_groups_; }
    // The tag of an item of either tree.
    const dialogs::sharing::ShareItemTag& TagOf(const CLiveList* tree, TreeItemId item) const;

    void AddSelection();
    void RemoveSelection();
    void OnOK();

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    std::intptr_t NewTag(dialogs::sharing::ShareItemTag tag);
    void InsertChild(CLiveList* tree, TreeItemId parent, const dialogs::sharing::ShareItemTag& tag);
    void EnsurePlaceholder(CLiveList* tree, TreeItemId root, int string_id);
    std::vector<dialogs::sharing::ShareItemTag> ChildTags(const CLiveList* tree, TreeItemId root) const;
    void UpdateButtons();

    std::vector<ShareChoiceRecord>* result_;
    dialogs::sharing::ShareChoiceSources sources_;
    std::deque<dialogs::sharing::ShareItemTag> tags_;  // item data = index; 0 the roots, 1 placeholders
    std::unique_ptr<wxImageList> images_;
    CLiveList* left_ = nullptr;
    CLiveList* right_ = nullptr;
    TreeItemId left_contacts_ = 0, left_groups_ = 0, right_contacts_ = 0, right_groups_ = 0;
};
