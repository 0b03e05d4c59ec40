/* Digests that identify the user's game images in the launcher: CRC-32 and
 * SHA-1 (the machine core's, behind the launcher's flat names) and SHA-256.
 * None can fail; the caller supplies the output buffers. Compiles as C11 and
 * as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_DIGESTS_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_DIGESTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* IEEE 802.3 / zlib CRC-32; 0 for no bytes. */
uint32_t latticeui_crc32_compute(const void* data, size_t size);
/* SHA-1 (FIPS 180-4) into 20 bytes. */
void latticeui_sha1_compute(const void* data, size_t size, uint8_t out[20]);
/* SHA-256 (FIPS 180-4) into 32 bytes, each state word big-endian; through
 * the CPU's SHA instructions when it has them. */
void latticeui_sha256_compute(const void* data, size_t size, uint8_t out[32]);
/* The same digest through the portable rounds alone. */
void latticeui_sha256_compute_portable(const void* data, size_t size, uint8_t out[32]);
/* 40 lower-case hex digits and a NUL: exactly 41 bytes. */
void latticeui_sha1_hex(const uint8_t digest[20], char out[41]);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
