// CLiveList: the owner-drawn tree of the album and contact panes and of the album pickers. It
// draws its own expand/collapse glyphs, a row of small status icons before each text (one at a
// time, cycling every 250 ms, when an item has several), an overlay icon over them, a
// clickable icon button in the first slot, underlined or dimmed texts and the theme's
// selection colours. Its owner hears "LiveListFocusReceived" when it takes the focus and
// "LiveListIconBtnClick" (wParam the item) when an icon button is pressed; such a press
// changes no selection.
//
// Threading: UI thread only. Ownership: the status image list and the collection belong to
// the owner and must outlive the list; the glyphs are the list's own.
#pragma once

#include <wx/imaglist.h>
#include <wx/timer.h>

#include <vector>

#include "controls/model/lists/live_list_model.h"
#include "controls/lists/owner_tree.h"

class CLiveCollection;

class CLiveList : public controls::COwnerTree {
  public:
    using TreeItemId = controls::TreeItemId;

    CLiveList(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize);
    ~CLiveList() override;

    // The window that hears the notifications (default: the parent).
    void SetOwner(wxWindow* owner) { owner_ = owner; }

    void SetStatusImageList(wxImageList* images) { status_ = images; }
    void SetCollection(CLiveCollection* collection) { collection_ = collection; }
    CLiveCollection* GetCollection() const { return collection_; }

    void AddItemIcon(TreeItemId item, int icon);
    void RemoveItemIcons(TreeItemId item);
    void SetItemOverlayIcon(TreeItemId item, int icon);  // -1 removes it
    void DimItem(TreeItemId item);
    void SetItemUnderlined(TreeItemId item, bool on = true);
    void SetItemIconButton(TreeItemId item);
    wxRect GetIconButtonRect(TreeItemId item) const;
    // True when the item shows, but its text does not fit the row and is drawn shortened
    // ("..." at its end); its owner's tooltip then gives the whole text.
    bool IsItemTextCut(TreeItemId item) const;

    const controls::LiveListState& TEST_State() const { return state_; }
    bool TEST_TimerRunning() const { return timer_.IsRunning(); }
    TreeItemId TEST_HotItem() const { return hot_; }
    void TEST_Tick();

  protected:
    void DrawItem(wxDC& dc, TreeItemId item, const wxRect& row, const controls::TreeDrawState& state) override;
    wxRect GetLabelRect(TreeItemId item, const wxRect& row) const override;
    bool OnItemPress(TreeItemId item, controls::TreeHit part, const wxPoint& point) override;
    void OnItemDeleted(TreeItemId item) override;
    void OnItemMoved(TreeItemId item) override;

  private:
    void OnTimer(wxTimerEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    bool InIconButton(TreeItemId item, const wxPoint& point) const;

    controls::LiveListState state_;
    wxImageList* status_ = nullptr;
    CLiveCollection* collection_ = nullptr;
    wxWindow* owner_ = nullptr;
    TreeItemId hot_ = controls::kTreeNone;
    wxTimer timer_;
};
