// The arithmetic of the skinned push buttons: the three kinds' skin records, the nine-grid
// that stretches one face of a skin to any button size, the choice of face for a state, the
// preferred and minimum sizes, and when the faces must be built again.
//
// Threading: pure values; any thread. The windows live in controls/live_button.h.
#pragma once

#include <vector>

namespace controls {

struct SkinKind {
    int skin_id;  // bitmap resource
    int faces;    // faces side by side: normal, pressed, hot, disabled
    int border_top, border_bottom, border_left, border_right;
    int text_left, text_top, text_right, text_bottom;
    int image_left, image_top, image_right, image_bottom;
};

inline constexpr int kButtonKindNormal = 0;
inline constexpr int kButtonKindDialog = 1;
inline constexpr int kButtonKindCollapse = 2;
extern const SkinKind kSkinKinds[3];

enum ButtonFace { kFaceNormal = 0, kFacePressed = 1, kFaceHot = 2, kFaceDisabled = 3 };

// Pressed wins over disabled, disabled over hot.
ButtonFace ChooseButtonFace(bool pressed, bool disabled, bool hot);

struct GridRect {
    int x, y, w, h;
    bool operator==(const GridRect&) const = default;
};
struct GridBlit {
    GridRect src;  // in the skin
    GridRect dst;  // in the face of the button's size
};
// The nine copies that build face `n` of a skin (skin_w x skin_h) for a w x h button: four
// corners 1:1, then the centre and the four edges stretched. Empty pieces are left out.
std::vector<GridBlit> NineGridBlits(const SkinKind& kind, int skin_w, int skin_h, int n, int w, int h);

struct Extent {
    int w = 0, h = 0;
    bool operator==(const Extent&) const = default;
};
// Text size and image size are (0, 0) when the button has none.
Extent ButtonPreferredSize(const SkinKind& kind, Extent text, Extent image);
Extent ButtonMinimumSize(const SkinKind& kind);

// The faces are built once per client size. A failed build is retried at the next paint
// rather than leaving the button faceless (or with faces of an old size) until it is resized.
class FaceBuildState {
  public:
    bool NeedsBuild(int w, int h) const { return !built_ || w != w_ || h != h_; }
    void Built(int w, int h, bool ok) {
        w_ = w, h_ = h;
        built_ = ok;
    }
    bool built() const { return built_; }

  private:
    int w_ = 0, h_ = 0;
    bool built_ = false;
};

}  // namespace controls
