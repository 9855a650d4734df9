/*
 * Connects a picture loader and a viewer in both directions: the hooks let the viewer stop a load,
 * and the notices of a load change what the viewer shows.
 */
#include "controls/viewer/viewer_loading_glue.h"

#include <chrono>

#include "controls/dialog/message_boxes.h"

ViewerLoadHooks MakeViewerLoadHooks(pictures::ViewerPictureLoader* loader) {
    ViewerLoadHooks hooks;
    hooks.cancel_load = [loader] { loader->CancelPictureLoad(); };
    hooks.join_fetch = [loader] { loader->JoinRemoteImageFetch(std::chrono::milliseconds(0)); };
    return hooks;
}

void ShowViewerNotice(CVRViewer* viewer, const pictures::ViewerNotice& notice, int flags,
                      const std::function<void(const std::string&)>& report) {
    if (!viewer) return;
    switch (notice.kind) {
        case pictures::ViewerNotice::kSize:
            // The final true marks the picture as still loading.
            viewer->SetPicture(notice.bitmap, flags, true);
            break;
        case pictures::ViewerNotice::kRows:
            viewer->UpdateProgress(notice.rows);
            break;
        case pictures::ViewerNotice::kFailed:
            // DropPicture lets go of whatever picture is current, so the notice of a cancelled
            // load must stop here or it could take down a picture set since.
            if (notice.cancelled) break;
            if (viewer->Client()) viewer->Client()->DropPicture();
            if (report)
                report(pictures::DecodeFailureText(notice.path));
            else
                ShowErrorBoxText(pictures::DecodeFailureText(notice.path));
            break;
    }
}
