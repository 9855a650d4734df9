// The picture browser's arithmetic without a window: the size a picture is asked for at, the
// size a picture is known to have, how a quarter turn changes a file's row, and which ends of
// its collection the shown picture stands at.
//
// Own pictures are asked for at the local preview size the user chose; contacts' pictures
// (and every picture after a turn, which its owner or the disk cache renders anew) by a pixel
// count, in the picture's aspect, so a tall picture is not squeezed into a landscape box.
//
// Threading: none; plain functions of their arguments.
#pragma once

#include <functional>

class CT_FileInfo;

namespace mainwnd {

struct ViewerRequestSize {
    int width = 0;
    int height = 0;
    bool full_size = false;  // the picture at its own size
};

// The size of an own picture by the "DefaultLocalPreview" setting: 0 640 x 480, 1 800 x 600,
// 2 1024 x 768, any other value the picture's own size (`own_w` x `own_h`) with full_size.
ViewerRequestSize LocalPreviewSize(int setting, int own_w, int own_h);

// The pixel count of the "DefaultDownloadSize" setting: 0 307200, 1 480000, 2 1048576.
// Another value has no count of its own: 0.
int DownloadPixelCount(int setting);

// The size of a contact's picture (and of any picture after a turn): the setting's pixel
// count P in the aspect A = w / h (4/3 in single precision when either is 0): floor(sqrt(P A)) x floor(sqrt(P / A)).
// A setting without a pixel count asks for the picture's recorded size when both sides are
// positive, else for the largest count, so that a picture is always asked for at some size.
ViewerRequestSize DownloadSize(int setting, int w, int h);

// The size a picture is known to have, as the browser works it out before a load: with a
// thumbnail rendition attached, the row's FI_ResX x FI_ResY as they stand; otherwise those
// when both are positive; otherwise, for an own picture, the file's header (`read_header`),
// falling back to the row's values when the header cannot be read and both are positive
// (false when nothing gives a size); a contact's picture with no positive size is -1 x -1.
bool KnownPictureSize(const CT_FileInfo& row, bool has_rendition, bool own,
                      const std::function<bool(int* w, int* h)>& read_header, int* w, int* h);

// A rotation turned by `degrees` (a multiple of 90): the remainder by 360 keeps the sign of the
// sum, so a first left turn stores -90 and 270 + 90 gives 0.
int TurnRotation(int rotation, int degrees);

// Turns a file's row: FI_Rotate by TurnRotation, FI_ResX and FI_ResY swapped.
void TurnFileRow(CT_FileInfo* row, int degrees);

// The viewer's navigation flags for the entry at `position` (0-based) of `count` entries:
// bit 0 on the first, bit 1 on the last (both for a single entry).
int NavigationFlags(int position, int count);

}  // namespace mainwnd
