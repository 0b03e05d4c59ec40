#include "launcher/binds/psx_binds.h"

extern "C" {

void lyx_psx_binds_init(const char*) {}
int lyx_psx_binds_get_slot(const char*, int, int, int) { return 0; }
bool lyx_psx_binds_set_slot(const char*, int, int, int, int) { return true; }
bool lyx_psx_binds_reset(const char*, int) { return true; }

}  // extern "C"
