// The lobby's moderation lists, until netplay is built: nothing to read.
#include "launcher/core/launcher_moderation.h"

extern "C" void recomp_moderation_load(const char*) {}
