#include "launcher/binds/genesis_binds.h"

extern "C" {

void lyx_genesis_binds_init(const char*) {}
int lyx_genesis_binds_get_key(const char*, int, int) { return 0; }
int lyx_genesis_binds_get_pad(const char*, int, int, int* kind, int* code, int* direction) {
    if (kind != nullptr) *kind = 0;
    if (code != nullptr) *code = 0;
    if (direction != nullptr) *direction = 0;
    return 0;
}
bool lyx_genesis_binds_set_key(const char*, int, int, int) { return true; }
bool lyx_genesis_binds_set_pad(const char*, int, int, int, int, int) { return true; }
bool lyx_genesis_binds_reset(const char*, int) { return true; }

}  // extern "C"
