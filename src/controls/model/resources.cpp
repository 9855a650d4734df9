/*
 * Finds embedded resources in a generated table by kind, id, scale and frame. The public finders
 * differ in which scales they try and whether a miss is logged; a miss gives an empty
 * ResourceData.
 */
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
namespace {

// Scans the table in order and returns the first exact match, without falling back to another
// scale or frame. The result points at the table's data.
ResourceData Lookup(ResourceKind kind, int id, int scale, int frame) {
    const char* name = ResourceKindName(kind);
    using controls_resources_generated::kResources;
    for (std::size_t i = 0; i < controls_resources_generated::kResourceCount; ++i) {
        const EmbeddedResource& r = kResources[i];
        if (r.id == id && r.scale == scale && r.frame == frame && std::strcmp(r.kind, name) == 0) {
            return ResourceData{r.data, r.size, r.scale};
        }
    }
    return {};
}

void ReportMissing(ResourceKind kind, int id) {
    static std::mutex mutex;
    static std::set<std::pair<int, int>> reported;  // guarded by mutex
    bool first = false;
    {
        // Held only for the set, so logging happens outside the lock.
        std::lock_guard<std::mutex> lock(mutex);
        // Insertion succeeds only the first time, which limits the log to one line for each kind
        // and id.
        first = reported.insert({static_cast<int>(kind), id}).second;
    }
    if (first) LogPrintf("Resource %s/%d is missing; a placeholder is used.\n", ResourceKindName(kind), id);
}

}  // namespace

// These names are compared with the kind strings in the table, so both must change together.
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
        case ResourceKind::kAnimation:
            return "animations";
    }
    return "";
}

ResourceData FindResourceQuietly(ResourceKind kind, int id) {
    return Lookup(kind, id, 1, 0);
}

ResourceData FindResource(ResourceKind kind, int id) {
    ResourceData found = FindResourceQuietly(kind, id);
    if (!found) ReportMissing(kind, id);
    return found;
}

ResourceData FindResourceScaled(ResourceKind kind, int id, int scale, int frame) {
    ResourceData found;
    // Scales above 2 also use the entries for 2. The returned scale tells the caller which one was
    // found.
    if (scale >= 2) found = Lookup(kind, id, 2, frame);
    if (!found) found = Lookup(kind, id, 1, frame);
    if (!found) ReportMissing(kind, id);
    return found;
}

// Counts frames from 0 at scale 1 up to the first one absent, so a gap in the numbering ends the
// count.
int ResourceFrameCount(int id) {
    int frames = 0;
    while (Lookup(ResourceKind::kAnimation, id, 1, frames)) ++frames;
    return frames;
}

}  // namespace controls
