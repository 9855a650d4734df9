// CInviteHistTreeDlg: "History" of the album invitations the user sent. A tree with columns
// (date, name, activity / status, member name): one row per batch, newest first, its
// invitations as child rows read the first time the batch is selected or expanded (an "N/A"
// placeholder until then); below it the selected batch's album (its first eight pictures) and
// the message sent with it.
//
// A click on a batch's "View web album" link opens the hosted album through OpenURL (http and
// https only) and marks it opened ("1002"); an expired or unpublished batch opens nothing. A
// double click opens the web album of the batch under the mouse. Invitation notices (publish,
// expiry, delivery, view, failure) rewrite their rows while the dialog is open. "Clear History"
// deletes every invitation and batch after a yes/no question; when the database refuses, the
// tree is read again from it so it never shows less than what is stored.
//
// Threading: UI thread only; modal use. Ownership: the caches own the rows; tree items refer
// to them by index into the dialog's row table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialog/tarvo_dlg.h"
#include "controls/lists/tree_list.h"
#include "database/db_invites.h"
#include "dialogs/history/history_parts.h"

class wxImageList;
class wxTextCtrl;

inline constexpr int IDD_INVITE_HISTORY = 14146;
inline constexpr int IDC_INVITE_TREE = 4182;
inline constexpr int IDC_INVITE_MESSAGE = 4070;
inline constexpr int IDC_INVITE_CLEAR_SELECTED = 2040;

class CInviteHistTreeDlg : public CTarvoDlg {
  public:
    explicit CInviteHistTreeDlg(wxWindow* parent);
    ~CInviteHistTreeDlg() override;

    CNewTreeListCtrl* GetTree() const { return tree_; }
    CCustomListHdrCtrl* GetHeader() const { return header_; }
    wxTextCtrl* GetMessageText() const { return message_; }
    dialogs::CHistoryPictureCells& GetPictures() { return pictures_; }
    bool IsSubscribed() const { return notices_.IsSubscribed(); }
    // The batch or invitation of a row (null for another kind of row).
    CT_InviteBatch* BatchOf(controls::TreeItemId item) const;
    CT_InviteRecord* InviteOf(controls::TreeItemId item) const;
    bool IsPlaceholder(controls::TreeItemId item) const;
    // The same as the tree's events: a click in a cell, loading a batch's invitations.
    void OnCellClick(int column, controls::TreeItemId item);
    void LoadInvites(controls::TreeItemId batch_item);
    void OpenWebAlbum(const std::string& batch_guid);
    void ClearHistory();
    // An invitation notice's texts, as the event delivers them.
    void OnInviteNotice(const std::vector<std::string>& args);

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    // What a tree item stands for: index into rows_, or the placeholder.
    static constexpr std::uint32_t kPlaceholder = 0xFFFFFFFFu;
    struct Row {
        CT_InviteBatch* batch = nullptr;
        CT_InviteRecord* invite = nullptr;
        std::string sort_date;  // IBDate or IRStatDT
    };

    void FillBatches();
    void EmptyTree();
    void OnSelect(controls::TreeItemId item);
    void ShowBatch(const CT_InviteBatch& batch);
    void WriteInviteRow(controls::TreeItemId item, const CT_InviteRecord& invite);
    controls::TreeItemId FindBatchItem(const std::string& guid) const;
    controls::TreeItemId FindInviteItem(const std::string& guid) const;
    int CompareRows(const controls::CTreeListItem& a, const controls::CTreeListItem& b,
                    const controls::TreeListSortParams& params) const;
    const Row* RowOf(const controls::CTreeListItem& item) const;
    void OnDoubleClick();
    void UpdateClearButton();
    void Close(int result);

    CBatchListPtrs batch_cache_;
    CBatchGuidToContainedPtrs invite_cache_;
    std::vector<Row> rows_;
    bool initialising_ = false;
    bool suppress_ = false;
    CNewTreeListCtrl* tree_ = nullptr;
    CCustomListHdrCtrl* header_ = nullptr;
    wxTextCtrl* message_ = nullptr;
    std::unique_ptr<wxImageList> images_;
    dialogs::CHistoryPictureCells pictures_;
    dialogs::CHistoryNotices notices_;
};
