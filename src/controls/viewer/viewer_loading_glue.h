// The hook-up between the picture viewer (CVRViewer) and the loader that makes its
// pictures (pictures::ViewerPictureLoader): the viewer's load hooks filled from a loader,
// and a loader's notices shown in a viewer.
//
// Giving a picture up cancels its load and forgets its thread without waiting: a cancelled
// load ends at its next band of rows on its own, and a load started after it waits for it
// on its own thread, so the UI thread never waits for a decode or a peer.
//
// Threading: UI thread only (notices arrive there). Ownership: the hooks keep a plain
// pointer to the loader, which must outlive the viewer or have the hooks cleared first;
// the viewer holds the picture by its shared pointer.
#pragma once

#include <functional>
#include <string>

#include "controls/viewer/vr_viewer.h"
#include "pictures/viewer_loader.h"

// cancel_load cancels the current load; join_fetch forgets it without waiting.
ViewerLoadHooks MakeViewerLoadHooks(pictures::ViewerPictureLoader* loader);

// Shows a notice in `viewer`: the picture once its size is known (with the navigation
// `flags` of CVRViewer::SetPicture, still loading), a repaint as rows arrive, and for a
// load that failed (not one the viewer cancelled) the picture dropped and `report` called
// with the message (by default the error box).
void ShowViewerNotice(CVRViewer* viewer, const pictures::ViewerNotice& notice, int flags,
                      const std::function<void(const std::string&)>& report = nullptr);
