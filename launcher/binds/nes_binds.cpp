#include "launcher/binds/nes_binds.h"

extern "C" {

void lyx_nes_binds_init(const char*) {}
int lyx_nes_binds_get(const char*, int, int) { return 0; }
bool lyx_nes_binds_set(const char*, int, int, int) { return true; }
bool lyx_nes_binds_reset(const char*, int) { return true; }
void lyx_nes_zapper_get(const char*, int* mouse, int* crosshair) {
    // Both switches start on.
    if (mouse != nullptr) *mouse = 1;
    if (crosshair != nullptr) *crosshair = 1;
}
bool lyx_nes_zapper_set(const char*, int, int) { return true; }
int lyx_nes_camera_bind_get(const char*, int) { return 0; }
bool lyx_nes_camera_bind_set(const char*, int, int) { return true; }
bool lyx_nes_camera_bind_reset(const char*) { return true; }

}  // extern "C"
