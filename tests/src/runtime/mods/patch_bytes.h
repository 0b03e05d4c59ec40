// Literal patch bytes for the ROM patch tests: IPS records and BPS numbers,
// actions and a BPS patch sealed with its three CRC-32s.
#pragma once

#include <cstdlib>
#include <string_view>
#include <vector>

#include "machine/core/crc32.h"
#include "src/runtime/mods/rom_patch.h"

namespace patch_test {

using Bytes = std::vector<u8>;

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes be(u64 value, int width) {
    Bytes out;
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<u8>(value >> (8 * i)));
    return out;
}

inline Bytes le32(u32 value) { return {u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)}; }

// IPS record: `width` offset bytes (3 IPS, 4 IPS32), size, data.
inline Bytes ips_record(u64 offset, const Bytes& data, int width = 3) {
    return be(offset, width) + be(data.size(), 2) + data;
}

// IPS run-length record: `run` copies of `fill`.
inline Bytes ips_run(u64 offset, u16 run, u8 fill, int width = 3) {
    return be(offset, width) + be(0, 2) + be(run, 2) + Bytes{fill};
}

// BPS variable-length number.
inline Bytes bps_number(u64 value) {
    Bytes out;
    for (;;) {
        const u8 low = value & 0x7F;
        value >>= 7;
        if (value == 0) {
            out.push_back(0x80 | low);
            return out;
        }
        out.push_back(low);
        --value;
    }
}

enum BpsCommand : u8 { source_read = 0, target_read = 1, source_copy = 2, target_copy = 3 };

inline Bytes bps_action(BpsCommand command, u64 length) { return bps_number((length - 1) << 2 | command); }

inline Bytes bps_signed(i64 delta) {
    return bps_number(delta < 0 ? static_cast<u64>(-delta) << 1 | 1 : static_cast<u64>(delta) << 1);
}

// "BPS1", the body, then the CRC-32s of `source`, `target` and every byte
// before the last one.
inline Bytes bps_sealed(const Bytes& body, const Bytes& source, const Bytes& target) {
    Bytes patch = text("BPS1") + body + le32(gba::crc32(source.data(), source.size())) +
                  le32(gba::crc32(target.data(), target.size()));
    return patch + le32(gba::crc32(patch.data(), patch.size()));
}

// A BPS patch with the given sizes in its header and no metadata.
inline Bytes bps_patch(const Bytes& source, const Bytes& target, const Bytes& actions) {
    return bps_sealed(bps_number(source.size()) + bps_number(target.size()) + bps_number(0) + actions, source,
                      target);
}

struct Applied {
    bool ok = false;
    Bytes image;
};

using ApplyFunction = bool (*)(const u8*, size_t, const u8*, size_t, u8**, size_t*);

// Calls `apply`, copies and frees the result. A failure must return nothing.
inline Applied apply_with(ApplyFunction apply, const Bytes& source, const Bytes& patch) {
    u8* out = reinterpret_cast<u8*>(&out);  // anything but null: a failure must clear it
    size_t out_size = 12345;
    Applied result;
    result.ok = apply(source.data(), source.size(), patch.data(), patch.size(), &out, &out_size);
    if (result.ok) {
        if (out == nullptr) return Applied{};
        result.image.assign(out, out + out_size);
        std::free(out);
    } else if (out != nullptr || out_size != 0) {
        result.image = text("failure left a result behind");
    }
    return result;
}

}  // namespace patch_test
