// CCopyDlg: the progress of copying pictures (template 5154, "Progress"): "Copying file i of n"
// over a progress bar, and "&Cancel", which stops the copying before the next file (the file
// being copied is finished). The files are copied on a worker, one call of `copy_one` for each
// in order; the dialog ends itself once the worker is done. The picture chooser copies the
// chosen pictures off removable, network and CD drives with it, and the copy and move commands
// copy pictures into a disk folder with it.
//
// Threading: UI thread, modal; `copy_one` runs on the worker and must touch no window.
// Ownership: on the caller's stack; the worker has ended when DoModal returns.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "controls/dialog/tarvo_dlg.h"

class CMacProgressCtrl;
class wxStaticText;

inline constexpr int IDD_COPY = 5154;
inline constexpr int IDC_COPY_PROGRESS = 4135;
inline constexpr int IDC_COPY_TEXT = 12014;

class CCopyDlg : public CTarvoDlg {
  public:
    // Copies file `index` (0 .. count-1); false when it failed, which ends the copying unless
    // the dialog is told to go on.
    using CopyOne = std::function<bool(int index)>;
    CCopyDlg(wxWindow* parent, int count, CopyOne copy_one, bool stop_at_failure = true);
    ~CCopyDlg() override;

    // After DoModal: how many files were copied, and whether a copy failed or Cancel stopped it.
    int Copied() const { return copied_; }
    bool Failed() const { return failed_; }
    bool Cancelled() const { return cancelled_; }
    // What "&Cancel" does: the copying stops before the next file.
    void Cancel();

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    struct Shared {
        std::atomic<bool> cancel{false};
    };
    void ShowProgress(int index);

    int count_;
    CopyOne copy_one_;
    bool stop_at_failure_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread worker_;
    CMacProgressCtrl* bar_ = nullptr;
    wxStaticText* text_ = nullptr;
    int copied_ = 0;
    bool failed_ = false;
    bool cancelled_ = false;
};
