// Translated BIOS routines. This build carries no translation.
#include "src/runtime/core/runtime_arm.h"
