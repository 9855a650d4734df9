#include "controls/model/art_catalog.h"

namespace controls {
namespace {

// One style per place: every mark the program's windows put side by side (presence, status,
// mail, groups, the message boxes' sign, list and button pictures) is the program's own flat
// artwork, whatever the desktop's theme; the theme's icons were a second and third style beside
// them (full-colour bubbles, a pale envelope, a grey bulb). Only the folder follows the theme: it
// stands in lists of folders beside the desktop's own folder chooser and tree, which draw the
// theme's folder. The names are from the freedesktop icon naming specification.
constexpr ThemedIcon kThemed[] = {
    {14185, "folder"},  // the watched folders' list
};

}  // namespace

const char* ThemeIconName(int id) {
    for (const ThemedIcon& t : kThemed)
        if (t.id == id) return t.name;
    return nullptr;
}

std::span<const ThemedIcon> ThemedIcons() {
    return kThemed;
}

}  // namespace controls
