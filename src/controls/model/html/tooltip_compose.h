// Composing the tooltip window's picture off screen as one image with alpha: the balloon (its
// fill, text and border already drawn) cut to its outline, over its soft or hard drop shadow,
// at the tooltip's transparency. A window with a transparent background shows it as it is; a
// desktop without a compositor takes the outline as the window shape and skips the shadow.
// Pure functions; thread-safe.
#pragma once

#include "controls/model/html/surface.h"
#include "controls/model/html/tooltip_model.h"

struct TooltipShadow {
    int dx = 6;
    int dy = 6;
    int darkness = 50;  // percent
    bool soft = true;
    int blur_x = 7;
    int blur_y = 7;
};

// `balloon` is the window's picture without the shadow offset (width x height of the shape's
// window). The result is larger by the shadow offset; its alpha byte is the coverage: the
// balloon at 100 - transparency percent, the shadow as black at the darkness it would give the
// screen, nothing elsewhere.
Surface ComposeBalloonRgba(const Surface& balloon, const BalloonShape& shape, const TooltipShadow& shadow,
                           int transparency);
