// The lobby's moderation lists, until netplay is built: nothing to read,
// nothing kept.
#include "launcher/core/launcher_moderation.h"

extern "C" void recomp_moderation_load(const char*) {}
extern "C" void recomp_moderation_set(const char*, const char*, int) {}
extern "C" int recomp_moderation_count(void) { return 0; }
extern "C" bool recomp_moderation_get(int, char*, size_t, char*, size_t, int*) { return false; }
