// Composing the tooltip window's picture off screen as one image with alpha: the balloon (its
// fill, text and border already drawn) cut to its outline, over its soft or hard drop shadow,
// at the tooltip's transparency. A window with a transparent background shows it as it is; a
// desktop without a compositor takes the outline as the window shape and skips the shadow.
// Pure functions; thread-safe.
#pragma once

#include "controls/model/markup/surface.h"
#include "controls/model/markup/tooltip_model.h"

struct TooltipShadow {
    int dx = 6;
    int dy = 6;
    int darkness = 50;  // percent
    bool soft = true;
    int blur_x = 7;
    int blur_y = 7;
};

// The balloon's picture before its text: the body filled with the tool's effect and colours
// (blend 5), and the strip between body and window edge on the anchor side filled with the
// body's row (or column) next to it, so the anchor continues the body's fill.
Surface PaintBalloonBackground(int width, int height, const HtmlRect& body, int placement, const TooltipTool& tool);

// Frames the outline with a pen of border_width x border_height pixels: every pixel inside
// the outline within that distance of a pixel outside it (or of the picture's edge) takes
// the colour.
void FrameBalloon(Surface& picture, const BalloonShape& shape, ColorRef colour, int border_width,
                  int border_height);

// `balloon` is the window's picture without the shadow offset (width x height of the shape's
// window). The result is larger by the shadow offset; its alpha byte is the coverage: the
// balloon at 100 - transparency percent, the shadow as black at the darkness it would give the
// screen, nothing elsewhere.
Surface ComposeBalloonRgba(const Surface& balloon, const BalloonShape& shape, const TooltipShadow& shadow,
                           int transparency);
