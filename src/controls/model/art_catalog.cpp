#include "controls/model/art_catalog.h"

namespace controls {
namespace {

// Sorted by id. The names are from the freedesktop icon naming specification, so every theme
// that follows it can answer.
constexpr ThemedIcon kThemed[] = {
    {6100, "list-add"},            // the panes' Add buttons
    {6106, "mail-unread"},         // the header's inbox with unread items
    {6112, "dialog-information"},  // the message and question boxes
    {6120, "system-users"},        // a group of contacts
    {6127, "user-offline"},        // a contact who is not online (lists, status bar)
    {6128, "user-available"},      // a contact who is online (lists, status bar)
    {6137, "system-search"},       // the search dialog's Start Search button
    {6144, "user-offline"},        // own status: not online
    {6145, "user-available"},      // own status: online
    {14004, "edit-clear"},         // the search dialog's Clear button
    {14080, "user-away"},          // own status: away
    {14081, "user-busy"},          // own status: busy
    {14112, "mail-unread"},        // an invitation by e-mail
    {14127, "mail-read"},          // the header's inbox with nothing unread
    {14162, "image-x-generic"},    // a picture row in the history lists
    {14185, "folder"},             // the watched folders' list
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
