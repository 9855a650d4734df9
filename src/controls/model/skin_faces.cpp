/*
 * Turns a button's state and size into the rectangles to copy out of a skin bitmap, and its text
 * and image extents into a size. The ButtonFace values follow the order of the faces in the skin,
 * so a chosen face can serve as `n` in NineGridBlits. Every function depends only on its
 * arguments.
 */
#include "controls/model/skin_faces.h"

#include <algorithm>

namespace controls {

const SkinKind kSkinKinds[3] = {
    {6008, 4, 5, 8, 5, 8, 10, 2, 12, 5, 4, 3, 7, 6},
    {6009, 4, 5, 8, 5, 8, 10, 2, 12, 5, 4, 3, 7, 6},
    {6010, 4, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1},
};

ButtonFace ChooseButtonFace(bool pressed, bool disabled, bool hot) {
    if (pressed) return kFacePressed;
    if (disabled) return kFaceDisabled;
    if (hot) return kFaceHot;
    return kFaceNormal;
}

std::vector<GridBlit> NineGridBlits(const SkinKind& k, int skin_w, int skin_h, int n, int w, int h) {
    // A skin 80 wide with 4 faces gives slices of 20; max() keeps a face count of 0 from dividing
    // by zero.
    const int fw = skin_w / std::max(1, k.faces);
    const int x0 = n * fw;
    const int T = k.border_top, B = k.border_bottom, L = k.border_left, R = k.border_right;
    const int sh = skin_h;
    std::vector<GridBlit> out;
    auto add = [&](GridRect s, GridRect d) {
        // A button narrower than its borders gives negative stretched sizes, which are dropped
        // here: kind 0 at w = 12 has a centre of 12 - 5 - 8 = -1.
        if (s.w > 0 && s.h > 0 && d.w > 0 && d.h > 0) out.push_back({s, d});
    };
    // corners
    add({x0, 0, L, T}, {0, 0, L, T});
    add({x0, sh - B, L, B}, {0, h - B, L, B});
    add({x0 + fw - R, 0, R, T}, {w - R, 0, R, T});
    add({x0 + fw - R, sh - B, R, B}, {w - R, h - B, R, B});
    // centre
    add({x0 + L, T, fw - L - R, sh - T - B}, {L, T, w - L - R, h - T - B});
    // edges: top, bottom, left, right
    add({x0 + L, 0, fw - L - R, T}, {L, 0, w - L - R, T});
    add({x0 + L, sh - B, fw - L - R, B}, {L, h - B, w - L - R, B});
    add({x0, T, L, sh - T - B}, {0, T, L, h - T - B});
    add({x0 + fw - R, T, R, sh - T - B}, {w - R, T, R, h - T - B});
    return out;
}

Extent ButtonPreferredSize(const SkinKind& k, Extent text, Extent image) {
    const bool has_text = text.w > 0 || text.h > 0;
    const bool has_image = image.w > 0 && image.h > 0;
    if (has_text) {
        Extent e{k.text_left + k.text_right + text.w, k.text_top + k.text_bottom + text.h};
        // Beside text, an image adds only its left margin and width; the height stays the text's.
        if (has_image) e.w += k.image_left + image.w;
        return e;
    }
    if (has_image) return {k.image_left + k.image_right + image.w, k.image_top + k.image_bottom + image.h};
    return {k.text_left + k.text_right, k.text_top + k.text_bottom};
}

Extent ButtonMinimumSize(const SkinKind& k) {
    return {k.image_left + k.image_right + 16, k.image_top + k.image_bottom + 16};
}

}  // namespace controls
