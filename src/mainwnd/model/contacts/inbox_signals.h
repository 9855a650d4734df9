// The inbox dialog's members of the inbox services' hooks (services::SetInboxHooks), added to
// the contact pane's refresh of the unread count (contacts/inbox_hooks.h):
//  - item_changed: while the inbox dialog is open, fires INBOX_UPDATE_NOTIFICATION with the
//    item's INUni (a named event: it reaches the dialog as a posted message);
//  - signal_new_item: posts to the UI thread, where, unless the inbox dialog is open and when
//    the user wants that kind announced, the inbox sound plays and UI_NEWINBOXITEM fires.
// The open flag is set and cleared by the inbox dialog and read from any thread.
//
// Threading: the hooks run on whichever thread stored the item and touch no window.
// Ownership: plain values.
#pragma once

#include <functional>

#include "services/server/inbox_items.h"

class CLiveOption;

namespace mainwnd {

inline constexpr char kInboxUpdateEvent[] = "INBOX_UPDATE_NOTIFICATION";

void SetInboxDialogOpen(bool open);
bool IsInboxDialogOpen();

// The user's choice for the kind (InboxSignalInvite, InboxSignalComments, InboxSignalContact:
// on when unset; InboxSignalAlbum: off when unset).
bool IsInboxSignalOn(CLiveOption& store, services::InboxSignal signal);

// What announcing a new item does; the program's sound, event and settings by default.
struct InboxSignalActions {
    std::function<void()> play_sound;
    std::function<void()> raise;
    CLiveOption* store = nullptr;
};
InboxSignalActions DefaultInboxSignalActions();

// Adds item_changed and signal_new_item to `hooks`.
void AddInboxDialogHooks(services::InboxHooks* hooks,
                         InboxSignalActions actions = DefaultInboxSignalActions());

}  // namespace mainwnd
