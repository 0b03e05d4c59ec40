// The GL driver of the window tests.
#pragma once

#include "src/platform/dynlib.h"

namespace kvtest {

// Mesa's software driver and its EGL libraries stay loaded for the whole run.
// Mesa unloads its driver with the last context (and SDL loads and unloads
// EGL while it sets up GL), and what they leave allocated can then no longer
// be traced to them: held open, the leak checker of sanitizer builds still
// sees what they keep in their globals.
inline void keep_gl_driver_loaded() {
    static void* const driver = korvane::platform::library_open("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", nullptr);
    static void* const egl = korvane::platform::library_open("libEGL.so.1", nullptr);
    static void* const egl_mesa = korvane::platform::library_open("libEGL_mesa.so.0", nullptr);
    (void)driver;
    (void)egl;
    (void)egl_mesa;
}

}  // namespace kvtest
