// The program's embedded resources (bitmaps, icons, cursors, pages, menu tables), looked up by
// kind and numeric id. The files live in resources/<kind>/<id>.<ext> and are compiled in; a
// lookup of an id that was not shipped answers "missing" and writes one log line per id, so a
// forgotten picture shows up in the log instead of crashing a window.
//
// Threading: the table is immutable; lookups may run on any thread (the missing-id log is
// guarded by a lock). Ownership: the bytes are static and never freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace controls {

enum class ResourceKind { kBitmap, kIcon, kCursor, kPage, kMenu };

struct EmbeddedResource {
    const char* kind;  // folder name: "bitmaps", "icons", "cursors", "pages", "menus"
    int id;
    const unsigned char* data;
    std::size_t size;
};

struct ResourceData {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    explicit operator bool() const { return data != nullptr && size > 0; }
};

// The bytes of resource `id` of `kind`; empty (and one log line for that id) when missing.
ResourceData FindResource(ResourceKind kind, int id);
// The same without the log line, for callers that try several ids.
ResourceData FindResourceQuietly(ResourceKind kind, int id);
const char* ResourceKindName(ResourceKind kind);

}  // namespace controls
