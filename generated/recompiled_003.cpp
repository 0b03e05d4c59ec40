// Translated game functions, unit 3 of 4. This build carries no translation.
#include "src/runtime/core/runtime_arm.h"
