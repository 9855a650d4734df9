#include "mainwnd/frame/frame_accessors.h"

#include <wx/app.h>

#include "mainwnd/frame/live_main_pane.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "mainwnd/panes/main_container_pane.h"
#include "mainwnd/panes/workspace_pane.h"

// The toolkit answers the first top-level window when no main window is set; the language's
// cast tells whether it is the frame. A frame that is closing counts as gone: its panes may
// already be half torn down.
CTarvoFrame* GetTarvoFrame() {
    if (!wxTheApp) return nullptr;
    auto* frame = dynamic_cast<CTarvoFrame*>(wxTheApp->GetTopWindow());
    if (!frame || frame->IsGoing() || frame->IsBeingDeleted() || wxTheApp->IsScheduledForDestruction(frame)) {
        return nullptr;
    }
    return frame;
}

CLiveMainPane* GetLiveMainPane() {
    CTarvoFrame* frame = GetTarvoFrame();
    return frame ? frame->GetLiveMainPane() : nullptr;
}

CAlbumPane* GetAlbumPane() {
    CLiveMainPane* main = GetLiveMainPane();
    return main ? main->GetAlbumPane() : nullptr;
}

CContactPane* GetContactPane() {
    CLiveMainPane* main = GetLiveMainPane();
    return main ? main->GetContactPane() : nullptr;
}

CLiveListPane* GetAlbumListPane() {
    CLiveMainPane* main = GetLiveMainPane();
    return main ? main->GetAlbumListPane() : nullptr;
}

CLiveListPane* GetContactListPane() {
    CLiveMainPane* main = GetLiveMainPane();
    return main ? main->GetContactListPane() : nullptr;
}

CWorkspacePane* GetWorkspacePane() {
    CLiveMainPane* main = GetLiveMainPane();
    return main ? main->GetWorkspacePane() : nullptr;
}

CMainContainerPane* GetMainContainerPane() {
    CWorkspacePane* workspace = GetWorkspacePane();
    return workspace ? workspace->GetMainContainerPane() : nullptr;
}

CThumbViewer* GetThumbViewer() {
    CMainContainerPane* container = GetMainContainerPane();
    return container ? container->GetThumbViewer() : nullptr;
}
