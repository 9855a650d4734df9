// The UI hand-off on the toolkit's event queue: functions posted from any thread run on the
// main thread between two events. After Shutdown() posts fail and queued functions are
// dropped unrun (which releases anyone waiting in RunOnUiThread).
#pragma once

#include <atomic>

#include "platform/ui_dispatch.h"

class WxUiDispatcher : public platform::IUiDispatcher {
public:
    bool Post(std::function<void()> fn) override;
    bool IsUiThread() const override;
    void Shutdown() { stopped_ = true; }

private:
    std::atomic<bool> stopped_{false};
};
