#include "controls/model/resources.h"

#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "core/log_window.h"

namespace controls_resources_generated {
extern const controls::EmbeddedResource kResources[];
extern const std::size_t kResourceCount;
}  // namespace controls_resources_generated

namespace controls {

const char* ResourceKindName(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::kBitmap:
            return "bitmaps";
        case ResourceKind::kIcon:
            return "icons";
        case ResourceKind::kCursor:
            return "cursors";
        case ResourceKind::kPage:
            return "pages";
        case ResourceKind::kMenu:
            return "menus";
    }
    return "";
}

ResourceData FindResourceQuietly(ResourceKind kind, int id) {
    const char* name = ResourceKindName(kind);
    using controls_resources_generated::kResources;
    for (std::size_t i = 0; i < controls_resources_generated::kResourceCount; ++i) {
        if (kResources[i].id == id && std::strcmp(kResources[i].kind, name) == 0) {
            return ResourceData{kResources[i].data, kResources[i].size};
        }
    }
    return {};
}

ResourceData FindResource(ResourceKind kind, int id) {
    ResourceData found = FindResourceQuietly(kind, id);
    if (found) return found;
    static std::mutex mutex;
    static std::set<std::pair<int, int>> reported;  // guarded by mutex
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        first = reported.insert({static_cast<int>(kind), id}).second;
    }
    if (first) LogPrintf("Resource %s/%d is missing; a placeholder is used.\n", ResourceKindName(kind), id);
    return {};
}

}  // namespace controls
