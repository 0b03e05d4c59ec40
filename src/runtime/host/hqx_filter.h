// Pixel smoothing of the presentation: the hq2x, hq3x and hq4x scalers of
// the separate korvane-hqx library, loaded from the program's folder the
// first time a scaled frame is needed. One process-wide scale says which is
// active; mod plug-ins switch it on, and every activation pass resets it.
#pragma once

#include <string>
#include <vector>

#include "src/platform/types.h"

namespace korvane {

// The active scale: 0 (off), 2, 3 or 4. Main thread only.
u32 hqx_scale();
// Stores 0, 2, 3 or 4 and returns true; any other value changes nothing.
bool set_hqx_scale(u32 scale);
bool hq2x_enabled();
void set_hq2x_enabled(bool on);

// The scaler state of one window: buffers kept between frames that only grow.
class Hq2xFilter {
public:
    // The RGB frame `rgb` (w x h) scaled by `scale` as RGB bytes, valid until
    // the next apply on this filter; null when it cannot be scaled (bad
    // arguments, an oversized frame, no library or no scaler for `scale`),
    // and the frame is then shown as it is.
    const u8* apply(const u8* rgb, u32 w, u32 h, u32 scale);

private:
    std::vector<u32> input_pixels;
    std::vector<u32> output_pixels;
    std::vector<u8> output_rgb;
};

// Where the scaler library is looked for: "korvane-hqx.so" in the program's
// folder; empty when that folder is unknown.
std::string hqx_library_path();

// Replaces hqx_library_path() for the whole process (a test program points it
// elsewhere); null restores the program's folder.
void set_hqx_library_path(std::string (*path)());

}  // namespace korvane
