// The launcher's CRC-32 and SHA-1 are the machine core's: one implementation
// of each algorithm for the session and the launcher.
#include "launcher/core/launcher_digests.h"

#include <cstring>

#include "machine/core/crc32.h"
#include "machine/core/sha1.h"

extern "C" uint32_t latticeui_crc32_compute(const void* data, size_t size) {
    return size == 0 ? 0 : gba::crc32(data, size);
}

extern "C" void latticeui_sha1_compute(const void* data, size_t size, uint8_t out[20]) {
    const gba::Sha1Digest digest = gba::sha1(size == 0 ? "" : data, size);
    std::memcpy(out, digest.bytes.data(), digest.bytes.size());
}

extern "C" void latticeui_sha1_hex(const uint8_t digest[20], char out[41]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 0xF];
    }
    out[40] = '\0';
}
