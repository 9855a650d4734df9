// Helpers shared by the live-object and collection tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "core/live_event.h"
#include "core/live_object.h"
#include "platform/ui_dispatch.h"

// A key made from a number: "00000000000000000000000000000001" ...
inline GuidKey TestKey(unsigned n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032X", n);
    return GuidKey::FromText(text);
}

// A live object that counts its deletions (a second deletion is reported by the sanitizers).
class ProbeObject : public CLiveContainerObject {
  public:
    explicit ProbeObject(unsigned n, std::atomic<int>* deleted = nullptr)
        : CLiveContainerObject(TestKey(n)), deleted_(deleted) {}
    ~ProbeObject() override {
        if (deleted_) ++*deleted_;
    }
    void ReleaseData() override { FreeData(); }

  private:
    std::atomic<int>* deleted_;
};

// A window whose handler runs as soon as a message is posted, on the posting thread: every
// notice is popped, recorded and released in firing order, also while a collection is being
// destroyed. Each notice is recorded as (message id, values).
class RecordingWindow : public platform::IWindowTarget {
  public:
    struct Notice {
        unsigned msg;
        std::vector<std::intptr_t> values;
    };

    bool Post(unsigned msg, std::intptr_t wparam, std::intptr_t lparam) override {
        ArgListRef list(reinterpret_cast<CLiveEvent*>(wparam)->PopArgList(static_cast<int>(lparam)));
        notices.push_back(Notice{msg, list ? list->Values() : std::vector<std::intptr_t>{}});
        return true;
    }

    // The values of every notice so far, and forgets them.
    std::vector<std::vector<std::intptr_t>> Take() {
        std::vector<std::vector<std::intptr_t>> out;
        for (auto& n : notices) out.push_back(n.values);
        notices.clear();
        return out;
    }

    std::vector<Notice> notices;
};
