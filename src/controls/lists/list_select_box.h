// CListSelectBox: an editable list of text lines (the watched folders, the folders to scan).
// Lines are reordered by dragging (a plain insert mark shows where the line lands) or with Alt
// and the arrow keys, edited in place with an edit field and, with the edit style bit 0x4000,
// a "..." browse button beside it, added and deleted (F2 or a double click edits, Delete
// deletes). The editors report to the list with the sent message "ipc_CtrlMsg" (lParam an
// InPlaceNotify record); a nonzero answer closes them. The decisions live in
// controls::EditListModel: Esc never loses an existing line.
//
// CListSelectBoxBuddy: the strip with the "New" and "Delete" picture buttons (bitmap 3175)
// working on one list.
//
// Threading: UI thread only. Ownership: the editors are the list's children; the buddy's list
// is the owner's and must outlive the buddy.
#pragma once

#include <wx/textctrl.h>
#include <wx/vlbox.h>

#include <cstdint>

#include "controls/live_button.h"
#include "controls/model/lists/edit_list_model.h"

inline constexpr long kEditStyleBrowse = 0x4000;

// The record of "ipc_CtrlMsg": who sends, what (controls::kInPlaceKey, kInPlaceBrowse,
// kInPlaceFocusLost) and the key, the button id or the window taking the focus (null when
// the toolkit does not say).
struct InPlaceNotify {
    wxWindow* sender = nullptr;
    int code = 0;
    std::intptr_t value = 0;
    int x = 0;
    int y = 0;
};

unsigned InPlaceCtrlMessage();

class CInPlaceEdit : public wxTextCtrl {
  public:
    CInPlaceEdit(wxWindow* parent, long style);
    void ShowAt(const wxRect& rect);
    void HideEditor();

  private:
    std::intptr_t Notify(int code, std::intptr_t value);
    void OnKeyDown(wxKeyEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void FocusLostTo(wxWindow* window);
    wxWindow* parent_;
};

class CInPlaceButton : public CLiveButton {
  public:
    explicit CInPlaceButton(wxWindow* parent);
    void ShowAt(const wxRect& rect);
    void HideEditor();
    bool InClick() const { return in_click_; }

  private:
    void OnClick(wxCommandEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    wxWindow* parent_;
    bool in_click_ = false;
};

class CListSelectBox : public wxVListBox {
  public:
    CListSelectBox(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize);

    int AddItem(const std::string& text, std::intptr_t data = 0);
    void DeleteLine(int item);
    int GetCount() const { return model_.Count(); }
    std::string GetLineText(int item) const;
    std::intptr_t GetLineData(int item) const;
    controls::EditListModel& Model() { return model_; }

    void SetEditStyle(long style);
    long GetEditStyle() const { return edit_style_; }
    void SetEditText(const std::string& text);
    void AllowEditing(bool on) { model_.editing_allowed = on; }
    void AllowDragging(bool on) { model_.dragging_allowed = on; }

    // -1: the current line; past the end: a new empty line at the end.
    bool BeginEdit(int item);
    void EndEdit(bool cancelled);
    void MoveItemUp(int item);
    void MoveItemDown(int item);

    CInPlaceEdit* GetEdit() const { return edit_; }
    CInPlaceButton* GetBrowseButton() const { return button_; }
    wxRect TEST_EditRect() const { return edit_rect_; }
    int TEST_InsertMark() const { return insert_; }

  protected:
    virtual bool OnBeginEditing(int item);
    virtual bool OnEndEditing(int item, bool cancelled);
    virtual void OnBrowseButton(int item);

    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;
    void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;

  private:
    void CreateEditors();
    // The user changes the selection in the window; the model follows before each change of
    // its own, and the window shows the model's after it.
    void PullSelection();
    void Sync();
    void DrawInsertMark(wxDC& dc, int y, const wxRect& rect) const;
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnWindowMessage(wxEvent& event);

    controls::EditListModel model_;
    long edit_style_ = kEditStyleBrowse;
    CInPlaceEdit* edit_ = nullptr;
    CInPlaceButton* button_ = nullptr;
    wxRect edit_rect_;
    wxRect button_rect_;
    int drag_from_ = -1;
    bool dragging_ = false;
    int insert_ = -1;
    wxPoint press_;
};

class CListSelectBoxBuddy : public wxWindow {
  public:
    CListSelectBoxBuddy(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize);
    void SetListBox(CListSelectBox* list) { list_ = list; }
    // The button at a point: 0 "New", 1 "Delete", 2 none.
    int ButtonAt(const wxPoint& point) const;
    wxRect ButtonRect(int button) const;

  private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void Press(int button);

    CListSelectBox* list_ = nullptr;
    int hot_ = 2;
    int pressed_ = 2;
    wxBitmap bitmap_;
};
