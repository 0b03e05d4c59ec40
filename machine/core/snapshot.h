// Save states: the little-endian byte writer and bounds-checked reader every
// section owner uses. The "GBAS" container that frames the sections is the
// session's (src/runtime/session/save_state.h).
//
// The writer only appends; the reader never reads outside its range. Neither
// knows any layout: owners of a section call them in the order of their own
// layout and test the reader's `ok` and `remaining()` once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korvane::debug {

struct SnapshotWriter {
    std::vector<std::uint8_t> buffer;

    void u8(std::uint8_t v) { buffer.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void bytes(const void* data, size_t n) {
        if (n == 0) return;
        const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
        buffer.insert(buffer.end(), p, p + n);
    }

    std::vector<std::uint8_t> take() { return std::move(buffer); }
};

struct SnapshotReader {
    const std::uint8_t* cursor = nullptr;
    const std::uint8_t* end = nullptr;
    bool ok = true;

    SnapshotReader() = default;
    SnapshotReader(const std::uint8_t* first, const std::uint8_t* last) : cursor(first), end(last) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(scalar(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(scalar(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(scalar(4)); }
    std::uint64_t u64() { return scalar(8); }
    bool boolean() { return u8() != 0; }

    void bytes(void* destination, size_t n) {
        if (remaining() < n) {
            ok = false;
            if (n != 0) std::memset(destination, 0, n);
            return;
        }
        if (n != 0) std::memcpy(destination, cursor, n);
        cursor += n;
    }

    // The next n bytes in place, consumed; null (ok false, nothing consumed)
    // when fewer remain. For payload owners that check a block before they
    // copy it anywhere.
    const std::uint8_t* take(size_t n) {
        if (remaining() < n) {
            ok = false;
            return nullptr;
        }
        const std::uint8_t* first = cursor;
        cursor += n;
        return first;
    }

    size_t remaining() const { return static_cast<size_t>(end - cursor); }

private:
    std::uint64_t scalar(int width) {
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            if (cursor == end) {
                ok = false;
                break;
            }
            value |= std::uint64_t{*cursor++} << (8 * i);
        }
        return value;
    }
};

}  // namespace korvane::debug
