// CNewTreeListCtrl: a tree with columns (the invitation history). Each item keeps one record
// (controls::CTreeListItem) whose text holds every column; the tree paints the expanders and
// the indentation, then each visible row's columns after the header above it, which the owner
// creates with the id 370 (kTreeListHeaderId) and hands over with SetHeader. A click on a
// header column sorts the whole tree by it, alternating the direction; a click on an item in
// any column but the first sends the parent message 5025 (wParam the column, lParam the item).
// Column texts starting with ":://" or "//::" are drawn as a link or a visited link. With an
// image list, an item's image is drawn before its first column's text.
//
// Threading: UI thread only. Ownership: the control owns the records; the header window and
// the image list belong to the owner and must outlive the control's use of them.
#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "controls/lists/custom_list.h"
#include "controls/model/lists/tree_list_model.h"
#include "controls/lists/owner_tree.h"

class wxImageList;

inline constexpr int kTreeListHeaderId = 370;
inline constexpr unsigned kTreeListColumnClickMessage = 5025;

class CNewTreeListCtrl : public controls::COwnerTree {
  public:
    using TreeItemId = controls::TreeItemId;
    using SortCallback = std::function<int(const controls::CTreeListItem& a, const controls::CTreeListItem& b,
                                           const controls::TreeListSortParams& params)>;

    CNewTreeListCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                     const wxSize& size = wxDefaultSize);

    // The header whose clicks and widths the control follows (only one with id 370 is used).
    void SetHeader(CCustomListHdrCtrl* header);
    // Alignment 0 left, 1 right, 2 centre; width -1 leaves the header's default.
    int InsertColumn(int index, const std::string& title, int alignment = 0, int width = -1);
    int GetColumnCount() const { return static_cast<int>(columns_.size()); }

    // `image` indexes the image list (-1 none); an item shows the same image when selected.
    TreeItemId InsertItem(const std::string& text, int image = -1, int selected_image = -1,
                          TreeItemId parent = controls::kTreeNone, TreeItemId after = controls::kTreeLast);
    void SetImageList(wxImageList* images) { images_ = images; }
    wxImageList* GetImageList() const { return images_; }
    void SetItemImage(TreeItemId item, int image);
    int GetItemImage(TreeItemId item) const;
    void SetItemColumnText(TreeItemId item, int column, const std::string& text);
    bool SetItemColor(TreeItemId item, COLORREF colour, bool redraw = true);
    void SetItemUserData(TreeItemId item, std::uint32_t value);
    std::uint32_t GetItemUserData(TreeItemId item) const;
    controls::CTreeListItem* GetItemRecord(TreeItemId item);
    TreeItemId GetNthRootItem(int n) const;
    // Also refreshes the parent's has-children mark.
    bool DeleteItem(TreeItemId item) override;
    // With the wait cursor and one repaint at the end.
    void DeleteAllItems() override;

    void SetFoldersFirst(bool on) { folders_first_ = on; }
    void SetSortCallback(SortCallback callback) { sort_ = std::move(callback); }
    void SortChildren(int column, bool ascending, TreeItemId parent);
    // A click on header column `column`; also what the header's own clicks run.
    void OnHeaderClick(int column);
    // The header's column widths changed.
    void OnHeaderResized();
    int GetScrollOffset() const { return scroll_offset_; }

  protected:
    void DrawItem(wxDC& dc, TreeItemId item, const wxRect& row, const controls::TreeDrawState& state) override;
    bool OnItemPress(TreeItemId item, controls::TreeHit part, const wxPoint& point) override;
    void OnItemDeleted(TreeItemId item) override;

  private:
    struct Column {
        std::string title;
        int alignment = 0;
        int width = 80;
    };
    std::vector<int> Widths() const;
    int TotalWidth() const;
    void SortAll(TreeItemId parent, const controls::TreeListSortParams& params);
    void OnLeftUpForward(wxMouseEvent& event);
    void OnDoubleClickColumns(wxMouseEvent& event);
    void RefreshHasChildren(TreeItemId parent);

    std::vector<Column> columns_;
    std::unordered_map<TreeItemId, controls::CTreeListItem> records_;
    CCustomListHdrCtrl* header_ = nullptr;
    wxImageList* images_ = nullptr;
    int scroll_offset_ = 0;
    int total_width_ = 0;
    bool folders_first_ = true;
    SortCallback sort_;
};
