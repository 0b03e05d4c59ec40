// Where the game picture goes in the drawable, for every kind of view.
#include "src/runtime/host/present_layout.h"

#include <gtest/gtest.h>

namespace {

using korvane::layout_picture;
using korvane::PictureLayout;

TEST(PictureLayoutTest, FitsEveryKindOfView) {
    struct Case {
        const char* name;
        i32 dw, dh, vw, vh;
        bool resize_driven, integer_scale;
        PictureLayout expected;
    };
    const Case cases[] = {
        {"integer scaling takes the largest whole factor", 1000, 700, 240, 160, false, true, {20, 30, 960, 640, 4}},
        {"native view letterboxed like SDL's logical size", 1000, 700, 240, 160, false, false, {0, 17, 1000, 666, 0}},
        {"native view pillarboxed", 1000, 500, 240, 160, false, false, {125, 0, 750, 500, 0}},
        {"native view in its own shape fills the drawable", 720, 480, 240, 160, false, false, {0, 0, 720, 480, 0}},
        {"widened view in whole multiples of its reduced ratio", 1920, 1080, 284, 160, false, false,
         {1, 0, 1917, 1080, 0}},
        {"widened view at an exact multiple keeps its factor", 852, 480, 284, 160, false, false, {0, 0, 852, 480, 3}},
        {"widened view smaller than one unit has no picture", 70, 40, 284, 160, false, false, {0, 0, 0, 0, 0}},
        {"adaptive view wider than the drawable's shape", 1000, 700, 240, 160, true, false, {0, 16, 1000, 667, 0}},
        {"adaptive view at an exact multiple", 1200, 800, 240, 160, true, false, {0, 0, 1200, 800, 5}},
        {"adaptive view in a tall drawable", 500, 1000, 240, 160, true, false, {0, 333, 500, 333, 0}},
        {"adaptive view in a wide drawable", 1000, 400, 240, 160, true, false, {200, 0, 600, 400, 0}},
        {"integer scaling below one view falls back to the adaptive fit", 200, 100, 240, 160, false, true,
         {25, 0, 150, 100, 0}},
        {"integer scaling of a widened view", 1920, 1080, 284, 160, false, true, {108, 60, 1704, 960, 6}},
        {"a drawable without area has no picture", 0, 700, 240, 160, false, true, {0, 0, 0, 0, 0}},
        {"a minimised native window has no picture", 1000, -1, 240, 160, false, false, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const PictureLayout l = layout_picture(c.dw, c.dh, c.vw, c.vh, c.resize_driven, c.integer_scale);
        EXPECT_EQ(l.x, c.expected.x) << c.name;
        EXPECT_EQ(l.y, c.expected.y) << c.name;
        EXPECT_EQ(l.width, c.expected.width) << c.name;
        EXPECT_EQ(l.height, c.expected.height) << c.name;
        EXPECT_EQ(l.scale, c.expected.scale) << c.name;
    }
}

}  // namespace
