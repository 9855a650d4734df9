// CCheckComboBox: a drop-down list whose items each carry a check box (and, with an image
// list, an icon). Clicking an item or pressing Space toggles it and leaves the list open; each
// toggle sends the parent wxEVT_COMBOBOX with the box's id and the item in GetInt(). The closed
// box shows the checked texts joined by the list separator (";" where the decimal point is a
// comma, else ","), or the none text when nothing is checked. An item's check state is its
// item data (controls/model/check_list.h).
//
// CGrpBox: a group box that is a panel holding its controls (children of the box, positioned
// inside it): a rounded frame in theme colour 16 from 8 pixels down, the caption at (10, 1) in
// theme colour 17 on theme colour 14, interrupting the frame's top line.
//
// CBusyCursor: the wait cursor for the lifetime of the object; nested ones restore in order.
//
// Threading: UI thread only. Ownership: windows belong to their parent; the image list given
// to the box is not owned.
#pragma once

#include <wx/combo.h>
#include <wx/panel.h>
#include <wx/utils.h>

#include <string>

#include "controls/model/lists/check_list.h"

class wxImageList;
class CheckListPopup;

class CCheckComboBox : public wxComboCtrl {
  public:
    CCheckComboBox(wxWindow* parent, int id, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize);

    int AddString(const wxString& text);
    int AddStringResource(int string_id);
    int GetCount() const { return model_.Count(); }
    wxString GetItemText(int item) const;
    // False when the item does not exist (the text is then unchanged).
    bool SetItemData(int item, std::intptr_t value);
    std::intptr_t GetItemData(int item) const { return model_.GetItemData(item); }
    void SetNoneText(const wxString& text);
    // Icon mode with an image list (not owned) of `count` images; null ends it.
    void SetImageList(wxImageList* images, int count = -1);
    wxImageList* GetImageList() const { return images_; }
    int GetImageCount() const { return image_count_; }
    void SetItemHeight(int height) { item_height_ = height; }
    int GetItemHeight() const { return item_height_; }

    // The closed box's text.
    wxString GetDisplayText();
    // Toggles an item as a click in the list does and tells the parent.
    void ToggleItem(int item);
    CheckListPopup* GetCheckPopup() const { return popup_; }

  private:
    void UpdateText();

    controls::CheckList model_;
    CheckListPopup* popup_ = nullptr;
    wxImageList* images_ = nullptr;
    int image_count_ = 0;
    int item_height_ = 0;
};

class CGrpBox : public wxPanel {
  public:
    CGrpBox(wxWindow* parent, int id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize);
    void PaintTo(wxDC& dc);
};

class CBusyCursor {
  public:
    CBusyCursor() = default;
    CBusyCursor(const CBusyCursor&) = delete;
    CBusyCursor& operator=(const CBusyCursor&) = delete;

  private:
    wxBusyCursor busy_;
};
