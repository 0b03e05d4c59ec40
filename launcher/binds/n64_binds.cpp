#include "launcher/binds/n64_binds.h"

#include "launcher/core/launcher_text.h"

extern "C" {

void lyx_n64_binds_init(const char*) {}
void lyx_n64_binds_get(const char*, int, int, int, int* kind, int* code) {
    if (kind != nullptr) *kind = 0;
    if (code != nullptr) *code = -1;
}
bool lyx_n64_binds_set(const char*, int, int, int, int, int) { return true; }
bool lyx_n64_binds_reset_device(const char*, int) { return true; }
void lyx_n64_binds_label(int, int, char* out, int size) {
    if (out != nullptr && size > 0) safe_copy(out, static_cast<size_t>(size), "(unbound)");
}

}  // extern "C"
