/*
 * Ties stored inbox items to the inbox dialog through one shared atomic flag. While the flag is
 * set, item_changed passes the item's id on as an event; while it is clear, signal_new_item leads
 * to the sound and the new-item notice, provided the user's setting allows them. The first acts on
 * the calling thread, the second only in a task posted to the UI thread.
 */
#include "mainwnd/model/contacts/inbox_signals.h"

#include <atomic>

#include "core/arg_list.h"
#include "core/event_sounds.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "database/db_tables.h"
#include "net/net_addresses.h"
#include "platform/ui_dispatch.h"

namespace mainwnd {

namespace {
std::atomic<bool> g_inbox_open{false};
}  // namespace

void SetInboxDialogOpen(bool open) {
    g_inbox_open.store(open, std::memory_order_release);
}

bool IsInboxDialogOpen() {
    return g_inbox_open.load(std::memory_order_acquire);
}

bool IsInboxSignalOn(CLiveOption& store, services::InboxSignal signal) {
    const char* name = nullptr;
    std::uint32_t on = 1;  // the setting's default
    switch (signal) {
        case services::InboxSignal::kAlways:
            // Returns before the store is touched: this kind has no setting, and `name` is still
            // null here.
            return true;
        case services::InboxSignal::kInvites:
            name = "InboxSignalInvite";
            break;
        case services::InboxSignal::kComments:
            name = "InboxSignalComments";
            break;
        case services::InboxSignal::kContacts:
            name = "InboxSignalContact";
            break;
        case services::InboxSignal::kAlbums:
            name = "InboxSignalAlbum";
            on = 0;
            break;
    }
    store.GetInt(name, &on);
    return on != 0;
}

InboxSignalActions DefaultInboxSignalActions() {
    InboxSignalActions a;
    a.store = &g_userOptions;
    // The player still takes a file name.
    a.play_sound = [] { PlayEventSound(&g_userOptions, core::kEventSoundNames[core::kSoundInboxItem]); };
    a.raise = [] { services::RaiseNewInboxItem(); };
    return a;
}

void AddInboxDialogHooks(services::InboxHooks* hooks, InboxSignalActions actions) {
    hooks->item_changed = [](const CT_InBox& item) {
        // An item with an empty INUni fires nothing, as the event would carry no id to find it by.
        if (!IsInboxDialogOpen() || item.INUni.Value().empty()) return;
        ArgList args;
        args.PushOwnedText(item.INUni.Value());
        core::FireNamedEvent(kInboxUpdateEvent, args);
    };
    // The actions are copied into the hook and again into each posted task, but `store` travels as
    // a plain pointer, so the options object must outlive every queued task.
    hooks->signal_new_item = [actions](services::InboxSignal signal) {
        // The settings and the sound belong to the UI thread; the storing thread only posts.
        platform::PostToUiThread([actions, signal] {
            // Read when the task runs, not when it was posted: a dialog opened in between still
            // silences the signal.
            if (IsInboxDialogOpen()) return;  // the open list shows the item instead
            if (actions.store && !IsInboxSignalOn(*actions.store, signal)) return;
            if (actions.play_sound) actions.play_sound();
            if (actions.raise) actions.raise();
        });
    };
}

}  // namespace mainwnd
