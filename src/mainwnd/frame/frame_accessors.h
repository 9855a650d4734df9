// The one way other windows reach the main frame and its panes. Each answers null while no
// frame exists (before the first one is built, during a switch of user) or while it is being
// destroyed; every caller accepts null and then does nothing.
//
// Threading: UI thread only.
#pragma once

class CTarvoFrame;
class CLiveMainPane;
class CLiveListPane;
class CAlbumPane;
class CContactPane;
class CWorkspacePane;
class CMainContainerPane;
class CThumbViewer;

CTarvoFrame* GetTarvoFrame();
CLiveMainPane* GetLiveMainPane();
CAlbumPane* GetAlbumPane();
CContactPane* GetContactPane();
CLiveListPane* GetAlbumListPane();
CLiveListPane* GetContactListPane();
CWorkspacePane* GetWorkspacePane();
CMainContainerPane* GetMainContainerPane();
CThumbViewer* GetThumbViewer();
