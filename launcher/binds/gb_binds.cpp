#include "launcher/binds/gb_binds.h"

extern "C" {

void lyx_gb_binds_init(const char*) {}
int lyx_gb_binds_get_slot(const char*, int, int) { return 0; }
bool lyx_gb_binds_set_slot(const char*, int, int, int) { return true; }
bool lyx_gb_binds_reset(const char*) { return true; }

}  // extern "C"
