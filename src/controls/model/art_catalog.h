// The few pictures that follow the desktop's icon theme (the folder, shown beside the desktop's
// own folder views): they are asked of the theme by their freedesktop icon name first, and the
// shipped render stands in when the theme lacks the name. Every other picture, status marks
// included, is always drawn from its own source under resources/art, in one flat style.
//
// Threading: immutable tables; any thread.
#pragma once

#include <span>

namespace controls {

struct ThemedIcon {
    int id;            // an icon resource id
    const char* name;  // its freedesktop icon name
};

// The freedesktop icon name of icon `id`, or nullptr when the icon is always the shipped one.
const char* ThemeIconName(int id);
// Every icon that follows the theme, by id.
std::span<const ThemedIcon> ThemedIcons();

}  // namespace controls
