/* A stand-in scaler library for the pixel-smoothing tests. Each scaler
 * repeats every source pixel s x s times with its red channel inverted, and
 * writes black unless hqxInit ran exactly once and the pixel is opaque: the
 * tests can tell that the pixels crossed as 0xAARRGGBB and that the library
 * was set up. KV_HQX_INIT, KV_HQX_HQ2X and KV_HQX_HQ3X_HQ4X pick the entry
 * points it exports. */
#include <stdint.h>

static int init_calls;

#ifdef KV_HQX_INIT
void hqxInit(void) { ++init_calls; }
#endif

static void scale_by(const uint32_t* src, uint32_t* dst, int width, int height, int s) {
    for (int y = 0; y < height * s; ++y) {
        for (int x = 0; x < width * s; ++x) {
            const uint32_t pixel = src[(y / s) * width + x / s];
            dst[y * width * s + x] = init_calls == 1 && (pixel >> 24) == 0xFF ? pixel ^ 0x00FF0000u : 0;
        }
    }
}

#ifdef KV_HQX_HQ2X
void hq2x_32(const uint32_t* src, uint32_t* dst, int width, int height) { scale_by(src, dst, width, height, 2); }
#endif

#ifdef KV_HQX_HQ3X_HQ4X
void hq3x_32(const uint32_t* src, uint32_t* dst, int width, int height) { scale_by(src, dst, width, height, 3); }
void hq4x_32(const uint32_t* src, uint32_t* dst, int width, int height) { scale_by(src, dst, width, height, 4); }
#endif
