// Joins the main window's parts once the frame is built: the album pane, the workspace, the
// main container (its thumbnail view and picture browser), the contact pane and the chat
// windows to each other, and to what the program runs (the transfer manager, the client
// responses); the frame's commands; the search answers and the public share list. Undone
// before the frame goes.
//
// Threading: UI thread.
#pragma once

#include <functional>

class CTarvoFrame;

namespace services {
class CClientResponseHandler;
class CTransferManager;
}  // namespace services

namespace mainwnd {

struct MainWindowLinks {
    std::function<services::CTransferManager*()> transfers;              // the running transfer manager
    std::function<services::CClientResponseHandler*()> client_responses;  // where peers' answers are merged
};

void WireMainWindow(CTarvoFrame& frame, MainWindowLinks links);
void UnwireMainWindow();

}  // namespace mainwnd
