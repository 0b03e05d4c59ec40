// Where the game picture lies in the window's drawable: aspect fit, whole
// multiples of a widened view, integer scaling and the adaptive view. A pure
// function of the sizes and the two switches.
#pragma once

#include "src/platform/types.h"

namespace korvane {

struct PictureLayout {
    i32 x = 0, y = 0, width = 0, height = 0;
    // Whole-number factor of the picture over the view; 0 when it is not an
    // exact multiple.
    i32 scale = 0;
};

// The picture's rectangle for a view of view_w x view_h (margins included) in
// a drawable of drawable_w x drawable_h. Empty with factor 0 when the drawable
// has no area.
PictureLayout layout_picture(i32 drawable_w, i32 drawable_h, i32 view_w, i32 view_h, bool resize_driven,
                             bool integer_scale);

}  // namespace korvane
