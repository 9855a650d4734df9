// The pictures with a standard meaning (folder, picture, user, group, mail, information,
// search, online/offline/away/busy...) follow the desktop's icon theme: they are asked of the
// theme by their freedesktop icon name first, and the shipped render stands in when the theme
// lacks the name. Every other picture is always drawn from its own source under resources/art.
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
