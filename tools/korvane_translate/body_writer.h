// The body writer of the program: the function body emitter of the run-time
// code generator, set up for ahead-of-time translated functions.
#pragma once

#include "tools/korvane_translate/translate_units.h"

namespace korvane::translate {

BodyWriter emitter_body_writer();

// The emitter in its RAM-template mode: every address relative to the live
// copy, every instruction guarded against the live code, calls through
// dispatch.
TemplateBodyWriter emitter_template_writer();

}  // namespace korvane::translate
