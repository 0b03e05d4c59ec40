#include "launcher/binds/psx_pad_binds.h"

#include "launcher/core/launcher_text.h"

extern "C" {

void lyx_psx_pad_binds_init(const char*) {}
void lyx_psx_pad_binds_label(const char*, const char*, int, char* out, int size) {
    if (out != nullptr && size > 0) safe_copy(out, static_cast<size_t>(size), "(unbound)");
}
bool lyx_psx_pad_binds_set(const char*, const char*, int, int, int, int) { return true; }
bool lyx_psx_pad_binds_remember(const char*, const char*, const char*, int) { return true; }
bool lyx_psx_pad_binds_reset(const char*, const char*) { return true; }

}  // extern "C"
