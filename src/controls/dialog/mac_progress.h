// CMacProgressCtrl and CMacSliderCtrl: a progress bar and a slider with a glassy look the
// program draws itself, every colour derived from one base colour
// (controls/model/progress_model.h). The progress bar speaks like a wxGauge (range, value;
// wxGA_VERTICAL for a vertical bar). The slider keeps to what its users need: a range, a
// position, an optional selection, its thumb, the arrow, page, Home and End keys and
// dragging; every change of position by the user sends wxEVT_SLIDER.
//
// Threading: UI thread only. Ownership: windows belong to their parents.
#pragma once

#include <wx/gauge.h>
#include <wx/slider.h>
#include <wx/window.h>

#include "controls/model/dialog/progress_model.h"

class CMacProgressCtrl : public wxWindow {
  public:
    CMacProgressCtrl(wxWindow* parent, int id, const wxPoint& pos = wxDefaultPosition,
                     const wxSize& size = wxDefaultSize, long style = 0);

    void SetRange(int range) { SetRange(0, range); }
    void SetRange(int lower, int upper);
    int GetRange() const { return upper_; }
    void SetValue(int pos);
    int GetValue() const { return pos_; }
    bool IsVertical() const { return HasFlag(wxGA_VERTICAL); }

    void Paint(wxDC& dc);

  private:
    controls::ProgressColors colors_;
    int lower_ = 0, upper_ = 100, pos_ = 0;
};

class CMacSliderCtrl : public wxWindow {
  public:
    CMacSliderCtrl(wxWindow* parent, int id, int value, int min, int max, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = wxSL_HORIZONTAL);

    void SetRange(int min, int max);
    int GetMin() const { return min_; }
    int GetMax() const { return max_; }
    void SetValue(int value);
    int GetValue() const { return value_; }
    // No selection when start >= end.
    void SetSelection(int start, int end);
    int GetSelStart() const { return sel_start_; }
    int GetSelEnd() const { return sel_end_; }
    bool IsVertical() const { return HasFlag(wxSL_VERTICAL); }

    wxRect ThumbRect() const;
    wxRect ChannelRect() const;
    bool IsThumbPressed() const { return pressed_; }
    void Paint(wxDC& dc);

  private:
    void OnMouse(wxMouseEvent& e);
    void OnKey(wxKeyEvent& e);
    // Moves to `value` (clamped) and tells the owner when it changed.
    void MoveTo(int value);
    int ValueAt(const wxPoint& p) const;

    int min_, max_, value_;
    int sel_start_ = 0, sel_end_ = 0;
    bool pressed_ = false;
};
