// The body writer of the program: the function body emitter of the run-time
// code generator, set up for ahead-of-time translated functions.
#pragma once

#include "tools/korvane_translate/translate_units.h"

namespace korvane::translate {

BodyWriter emitter_body_writer();

}  // namespace korvane::translate
