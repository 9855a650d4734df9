// A dialog that runs one task on a worker thread and that the user cannot close while it
// runs (the close box and Escape are ignored). Start() runs once the dialog is up; what the
// worker reports reaches the dialog through PostToDialog, on the UI thread, and is dropped
// when the dialog has gone meanwhile.
#pragma once

#include <wx/dialog.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class WorkerDialog : public wxDialog {
public:
    explicit WorkerDialog(const wxString& title);
    ~WorkerDialog() override;  // waits for the worker

protected:
    // Called on the UI thread once the dialog is shown; usually calls RunWorker.
    virtual void Start() = 0;
    void RunWorker(std::function<void()> work);
    // Any thread: runs `fn` on the UI thread unless the dialog is gone by then.
    void PostToDialog(std::function<void()> fn);

private:
    std::shared_ptr<std::atomic<bool>> alive_;
    std::thread worker_;
};
