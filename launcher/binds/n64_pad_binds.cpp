#include "launcher/binds/n64_pad_binds.h"

#include "launcher/binds/pad_binds.h"
#include "launcher/core/launcher_text.h"

extern "C" {

void lyx_n64_pad_binds_init(const char*) {}
void lyx_n64_pad_binds_source(const char*, const char*, int, char* out, int size) {
    if (out != nullptr && size > 0) safe_copy(out, static_cast<size_t>(size), "(unbound)");
}
bool lyx_n64_pad_binds_set(const char*, const char*, int, int, int, int) { return true; }
bool lyx_n64_pad_binds_remember(const char*, const char*, const char*, int) { return true; }
bool lyx_n64_pad_binds_reset(const char*, const char*) { return true; }
void lyx_n64_pad_binds_path(const char* reference, char* out, int size) {
    lyx_pad_binds_sibling_path(reference, "input.ini", out, size);
}

}  // extern "C"
