// Colour correction tables of the presentation pipeline, as the session's
// start-up report sees them.
#pragma once

namespace korvane::runtime {

class ColorLut {
public:
    // Names the path that uploads corrected pixels; "none" while no window
    // exists in this build.
    static const char* upload_implementation();
};

}  // namespace korvane::runtime
