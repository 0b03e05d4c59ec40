// korvane-hqx: the hq2x, hq3x and hq4x pixel-art scalers as a shared library
// ("korvane-hqx.so"), loaded by the presentation at run time.
//
// Pixels are 0xAARRGGBB. A scaler reads width x height pixels and writes
// width x s by height x s pixels, rows packed. hqxInit builds the rule tables
// and must run once before any scaler; the scalers then only read them, so
// calls on different images may run at the same time.
#pragma once

#include <stdint.h>

#if defined(__GNUC__)
#define KORVANE_HQX_API __attribute__((visibility("default")))
#else
#define KORVANE_HQX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

KORVANE_HQX_API void hqxInit(void);
KORVANE_HQX_API void hq2x_32(const uint32_t* src, uint32_t* dst, int width, int height);
KORVANE_HQX_API void hq3x_32(const uint32_t* src, uint32_t* dst, int width, int height);
KORVANE_HQX_API void hq4x_32(const uint32_t* src, uint32_t* dst, int width, int height);

#ifdef __cplusplus
}
#endif
