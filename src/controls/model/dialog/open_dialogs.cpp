#include "controls/model/dialog/open_dialogs.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace controls {
namespace {

struct Registry {
    std::mutex mutex;
    std::uint64_t next = 1;
    std::vector<std::pair<std::uint64_t, DialogKind>> open;  // oldest first
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

OpenDialogMark::OpenDialogMark(DialogKind kind) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    token_ = r.next++;
    r.open.emplace_back(token_, kind);
}

// A dialog need not close in the order it opened (a modeless box, a nested one ended from
// outside), so the mark is found by its token, not popped.
OpenDialogMark::~OpenDialogMark() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = std::find_if(r.open.begin(), r.open.end(), [this](const auto& e) { return e.first == token_; });
    if (it != r.open.end()) r.open.erase(it);
}

bool IsDialogOpen(DialogKind kind) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return std::any_of(r.open.begin(), r.open.end(), [kind](const auto& e) { return e.second == kind; });
}

bool FrontDialogKind(DialogKind* kind) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.open.empty()) return false;
    *kind = r.open.back().second;
    return true;
}

bool IsDialogInFront(DialogKind kind) {
    DialogKind front;
    return FrontDialogKind(&front) && front == kind;
}

}  // namespace controls
