// Stand-in until the presentation pipeline lands.
#include "src/runtime/host/color_lut.h"

namespace korvane::runtime {

const char* ColorLut::upload_implementation() { return "none"; }

}  // namespace korvane::runtime
