// The inbox services' hooks into the main window: where the unread count is refreshed when
// an item is stored or read (the contact pane's inbox header). The inbox dialog adds its
// members to the same registration.
//
// Threading: the hooks are called on any thread and only post to the UI thread; register and
// clear on the UI thread (with the frame: after the contact pane is made, before it goes).
#pragma once

#include <memory>

#include "services/server/inbox_items.h"

class CContactPane;
namespace platform {
class IWindowTarget;
}

namespace mainwnd {

services::InboxHooks MakeInboxHooks(std::weak_ptr<platform::IWindowTarget> contact_pane);
void RegisterInboxHooks(CContactPane& pane);
void ClearInboxHooks();

}  // namespace mainwnd
