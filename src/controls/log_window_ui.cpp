#include "controls/log_window_ui.h"

#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <atomic>

#include "core/log_window.h"
#include "core/text_helpers.h"
#include "platform/ui_dispatch.h"

namespace {

controls::LogWindowFrame* g_frame = nullptr;  // UI thread only
// Set while a pull is queued for the UI thread, so that a burst of lines queues one.
std::atomic<bool> g_pull_queued{false};

// Log text is UTF-8 from many sources; a byte that does not belong to a valid character is
// shown as U+FFFD rather than losing the whole piece.
wxString ToDisplay(const std::string& utf8) { return wxString::FromUTF8(core::ValidUtf8(utf8)); }

void OnLogAppend() {
    if (g_pull_queued.exchange(true)) return;
    bool posted = platform::PostToUiThread([] {
        g_pull_queued = false;
        if (g_frame) g_frame->PullNewText();
    });
    if (!posted) g_pull_queued = false;
}

}  // namespace

namespace controls {

LogWindowFrame::LogWindowFrame()
    : wxFrame(nullptr, wxID_ANY, "Log Window", wxPoint(200, 200), wxSize(400, 400)) {
    text_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
    text_->SetFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(text_, 1, wxEXPAND);
    SetSizer(sizer);
    Bind(wxEVT_CLOSE_WINDOW, &LogWindowFrame::OnClose, this);
}

LogWindowFrame::~LogWindowFrame() {
    if (g_frame == this) {
        GetLogWnd()->SetAppendListener(nullptr);
        g_frame = nullptr;
    }
}

bool LogWindowFrame::Show(bool show) {
    // The text is brought up to date only while it can be seen.
    if (show && !IsShown()) ReloadText();
    return wxFrame::Show(show);
}

void LogWindowFrame::ReloadText() {
    bool complete = true;
    std::string all = GetLogWnd()->TextSince(0, &shown_end_, &complete);
    text_->Freeze();
    text_->SetValue(ToDisplay(all));
    text_->SetInsertionPointEnd();
    text_->ShowPosition(text_->GetLastPosition());
    text_->Thaw();
    shown_bytes_ = all.size();
}

void LogWindowFrame::PullNewText() {
    if (!IsShown()) return;
    bool complete = true;
    std::uint64_t end = 0;
    std::string more = GetLogWnd()->TextSince(shown_end_, &end, &complete);
    // When the log has dropped text this window still shows, or the window holds much more
    // than the log keeps, start again from what the log keeps.
    if (!complete || shown_bytes_ + more.size() > CLogWnd::kDefaultCapacity + CLogWnd::kDefaultCapacity / 4) {
        ReloadText();
        return;
    }
    if (more.empty()) return;
    text_->AppendText(ToDisplay(more));
    shown_end_ = end;
    shown_bytes_ += more.size();
}

void LogWindowFrame::OnClose(wxCloseEvent& event) {
    // The caption's close button hides the window. When the program ends because its last
    // window went, this one goes too.
    bool others = false;
    for (wxWindow* w : wxTopLevelWindows) {
        auto* tlw = static_cast<wxTopLevelWindow*>(w);
        if (tlw != this && !tlw->IsBeingDeleted() && tlw->ShouldPreventAppExit()) others = true;
    }
    if (event.CanVeto() && (others || !wxTheApp || !wxTheApp->GetExitOnFrameDelete())) {
        event.Veto();
        Hide();
        return;
    }
    Destroy();
}

}  // namespace controls

void CreateLogWindow() {
    if (g_frame) return;
    g_frame = new controls::LogWindowFrame();
    GetLogWnd()->SetAppendListener(&OnLogAppend);
}

void ShowLogWindow(bool show) {
    if (!g_frame) {
        if (!show) return;
        CreateLogWindow();
    }
    if (show) {
        g_frame->Show(true);
        g_frame->Raise();
    } else {
        g_frame->Hide();
    }
}

void DestroyLogWindow() {
    if (!g_frame) return;
    controls::LogWindowFrame* frame = g_frame;
    GetLogWnd()->SetAppendListener(nullptr);
    g_frame = nullptr;
    frame->Destroy();
}

controls::LogWindowFrame* GetLogWindowFrame() {
    return g_frame;
}
