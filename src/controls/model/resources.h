// The program's embedded resources (bitmaps, icons, cursors, animation frames, pages, menu
// tables), looked up by kind and numeric id. Pages and menus live in resources/<kind>/<id>.<ext>;
// pictures are drawn as SVG under resources/art/<kind>/ and rendered by the build at their own
// size and at twice it. All are compiled in. A lookup of an id that was not shipped answers
// "missing" and writes one log line per id, so a forgotten picture shows up in the log instead
// of crashing a window.
//
// Threading: the table is immutable; lookups may run on any thread (the missing-id log is
// guarded by a lock). Ownership: the bytes are static and never freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace controls {

enum class ResourceKind { kBitmap, kIcon, kCursor, kPage, kMenu, kAnimation };

struct EmbeddedResource {
    const char* kind;  // folder name: "bitmaps", "icons", "cursors", "pages", "menus", "animations"
    int id;
    int frame;  // the frame of an animation, else 0
    int scale;  // 1, or 2 for the render at twice the size
    const unsigned char* data;
    std::size_t size;
};

struct ResourceData {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    int scale = 1;  // the scale of the render found
    explicit operator bool() const { return data != nullptr && size > 0; }
};

// The bytes of resource `id` of `kind` at scale 1; empty (and one log line for that id) when
// missing.
ResourceData FindResource(ResourceKind kind, int id);
// The same without the log line, for callers that try several ids.
ResourceData FindResourceQuietly(ResourceKind kind, int id);
// The render for a window whose content scale is `scale`: the 2x render when the scale is 2
// or more and one was made, else the 1x one (its `scale` says which). Frame `frame` of an
// animation. Logs a missing id once, like FindResource.
ResourceData FindResourceScaled(ResourceKind kind, int id, int scale, int frame = 0);
// How many frames animation `id` has (0 when it is missing).
int ResourceFrameCount(int id);
const char* ResourceKindName(ResourceKind kind);

}  // namespace controls
