#include "mainwnd/contacts/contact_pane_hooks.h"

#include <memory>

#include "controls/wx_window_target.h"
#include "core/log_window.h"
#include "mainwnd/contacts/contact_pane.h"
#include "mainwnd/contacts/inbox_hooks.h"
#include "mainwnd/model/contacts/inbox_signals.h"
#include "messages/peermsg_album.h"
#include "messages/peermsg_envelope.h"
#include "services/net_sends.h"
#include "services/server/inbox_items.h"

namespace mainwnd {

namespace {

// A contact that takes longer than this to answer for its album list is given up by the
// network core (the pane keeps its own, longer, limit as well).
constexpr int kAlbumListTimeoutSeconds = 30;

bool SendAlbumListRequest(const std::string& contact_id, CLiveEvent* event) {
    auto message = std::make_unique<peermsg::Message>();
    message->request = std::make_unique<peermsg::Request>();
    message->request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
    // The call owns the message whatever it answers.
    return SendPeerMessageAsync(message.release(), contact_id, event, 0, kAlbumListTimeoutSeconds);
}

ContactPaneHooks WithStandIns(ContactPaneHooks hooks) {
    if (!hooks.send_album_list_request) hooks.send_album_list_request = SendAlbumListRequest;
    return hooks;
}

ContactPaneHooks& Hooks() {
    static ContactPaneHooks hooks = WithStandIns({});
    return hooks;
}

}  // namespace

void SetContactPaneHooks(ContactPaneHooks hooks) { Hooks() = WithStandIns(std::move(hooks)); }

const ContactPaneHooks& GetContactPaneHooks() { return Hooks(); }

services::InboxHooks MakeInboxHooks(std::weak_ptr<platform::IWindowTarget> contact_pane) {
    services::InboxHooks hooks;
    // Called on whichever thread stored the inbox row: only a message is posted, and a pane
    // that is gone simply does not take it.
    hooks.refresh_indicator = [contact_pane] {
        if (auto target = contact_pane.lock()) target->Post(kRefreshUnreadMsg, 0, 0);
    };
    // The open inbox's list and the new-item announcement.
    AddInboxDialogHooks(&hooks);
    return hooks;
}

void RegisterInboxHooks(CContactPane& pane) { services::SetInboxHooks(MakeInboxHooks(pane.GetTarget())); }

void ClearInboxHooks() { services::SetInboxHooks({}); }

}  // namespace mainwnd
