// Helpers of the controls' GUI tests: golden pictures painted off-screen, pressing a button, and
// answering a modal dialog from inside its own loop.
#pragma once

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "support/test_support.h"

namespace controls_test {

// Paints into a w x h off-screen bitmap (white first) and returns the pixels.
inline wxImage PaintOffScreen(int w, int h, const std::function<void(wxDC&)>& paint) {
    wxBitmap bmp(w, h, 24);
    {
        wxMemoryDC dc(bmp);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        paint(dc);
    }
    return bmp.ConvertToImage();
}

// Compares `img` with tests/fixtures/controls/<name>.png, leaving out the rows from
// `skip_top` up to (not including) `skip_bottom`: text differs between machines' fonts.
// TARVO_UPDATE_GOLDEN=1 writes the picture instead.
inline void ExpectGolden(const wxImage& img, const std::string& name, int skip_top = 0, int skip_bottom = 0) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    const std::string path = testsupport::FixturePath("controls/" + name + ".png");
    if (const char* update = std::getenv("TARVO_UPDATE_GOLDEN"); update && *update == '1') {
        ASSERT_TRUE(img.SaveFile(path, wxBITMAP_TYPE_PNG)) << path;
        return;
    }
    wxImage golden;
    ASSERT_TRUE(golden.LoadFile(path, wxBITMAP_TYPE_PNG)) << "missing golden picture " << path;
    ASSERT_EQ(golden.GetSize(), img.GetSize()) << name;
    int differing = 0;
    for (int y = 0; y < img.GetHeight(); ++y) {
        if (y >= skip_top && y < skip_bottom) continue;
        for (int x = 0; x < img.GetWidth(); ++x) {
            if (golden.GetRed(x, y) != img.GetRed(x, y) || golden.GetGreen(x, y) != img.GetGreen(x, y) ||
                golden.GetBlue(x, y) != img.GetBlue(x, y)) {
                if (differing++ < 3) ADD_FAILURE() << name << ": pixel " << x << "," << y << " differs";
            }
        }
    }
    EXPECT_EQ(differing, 0) << name;
}

// Runs `act` once on the first modal dialog of type D that is shown, from inside its loop.
template <typename D>
class ModalAnswerer {
  public:
    explicit ModalAnswerer(std::function<void(D*)> act) : act_(std::move(act)) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (done_) return;
            for (wxWindow* w : wxTopLevelWindows) {
                auto* d = dynamic_cast<D*>(w);
                if (!d || !d->IsModal() || !d->IsShown()) continue;
                done_ = true;
                act_(d);
                return;
            }
        });
        timer_.Start(20);
    }
    bool done() const { return done_; }

  private:
    std::function<void(D*)> act_;
    wxTimer timer_;
    bool done_ = false;
};

// A key as the dialog's char hook sees it.
inline void SendCharHook(wxWindow* dlg, int key, bool alt = false) {
    wxKeyEvent e(wxEVT_CHAR_HOOK);
    e.m_keyCode = key;
    e.m_altDown = alt;
    e.SetEventObject(dlg);
    dlg->ProcessWindowEvent(e);
}

// Presses the button `id` of `dlg` as a click does (its handlers run before this returns).
inline void ClickButton(wxWindow* dlg, int id) {
    wxWindow* button = dlg->FindWindow(id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    wxCommandEvent e(wxEVT_BUTTON, id);
    e.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(e);
}

}  // namespace controls_test
