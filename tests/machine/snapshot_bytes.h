// Building and patching save-state payloads in tests.
#pragma once

#include <cstddef>
#include <vector>

#include "machine/core/snapshot.h"
#include "src/platform/types.h"

namespace snapshot_test {

template <typename Device>
std::vector<u8> payload_of(const Device& device) {
    korvane::debug::SnapshotWriter writer;
    device.serialize(writer);
    return writer.take();
}

inline korvane::debug::SnapshotReader reader_over(const std::vector<u8>& bytes) {
    return {bytes.data(), bytes.data() + bytes.size()};
}

// Little-endian store of the low `width` bytes of `value` at `offset`.
inline void put(std::vector<u8>& bytes, size_t offset, u64 value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes.at(offset + i) = static_cast<u8>(value >> (8 * i));
}

inline u64 get(const std::vector<u8>& bytes, size_t offset, size_t width) {
    u64 value = 0;
    for (size_t i = 0; i < width; ++i) value |= u64{bytes.at(offset + i)} << (8 * i);
    return value;
}

// One change to a valid payload that its owner must refuse.
struct Patch {
    const char* name;
    size_t offset;
    u64 value;
    size_t width;
};

}  // namespace snapshot_test
