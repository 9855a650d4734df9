// The log window: a top-level "Log Window" with the program log (core/log_window.h) in a
// read-only monospace text. It is created hidden; closing it only hides it; showing it shows
// all the text the log still keeps. New lines reach it through the UI hand-off
// (platform::PostToUiThread), one hand-off per burst however many lines it holds; while it
// is hidden nothing is copied into it.
//
// The window never keeps the program running: it hides when other windows remain and goes
// when the program ends. The main frame's Ctrl+Shift+L calls ShowLogWindow(true), which makes
// it the first time (the program makes it no sooner).
//
// Threading: every function here is for the UI thread, after the toolkit is up. Logging
// itself works from any thread at any time.
#pragma once

#include <wx/frame.h>

#include <cstdint>

class wxTextCtrl;

namespace controls {

class LogWindowFrame : public wxFrame {
  public:
    LogWindowFrame();
    ~LogWindowFrame() override;

    // Copies the lines added since the last call into the text (when shown).
    void PullNewText();
    // Replaces the text with everything the log keeps.
    void ReloadText();
    bool ShouldPreventAppExit() const override { return false; }
    bool Show(bool show = true) override;

    wxTextCtrl* text() const { return text_; }

  private:
    void OnClose(wxCloseEvent& event);

    wxTextCtrl* text_ = nullptr;
    std::uint64_t shown_end_ = 0;  // log position after the last text shown
    std::size_t shown_bytes_ = 0;  // bytes in the text control
};

}  // namespace controls

// Creates the hidden log window and connects it to the log (once; later calls do nothing).
void CreateLogWindow();
// Shows (creating it when needed) or hides the log window.
void ShowLogWindow(bool show);
// Destroys the log window (at the end of the program).
void DestroyLogWindow();
// The log window, or null.
controls::LogWindowFrame* GetLogWindowFrame();
