// Save states: the little-endian byte writer and bounds-checked reader every
// section owner uses, and the "GBAS" container that frames the sections
// (snapshot.cpp).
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

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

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

// --- The save-state container ------------------------------------------------
//
//   "GBAS", u32 version 6, 40-byte ROM digest text (zero padded), u32 section
//   count, then the sections: 4-byte tag, u32 length, payload.
//
// Sections, written in this order and read in any: "CPU0" (registers,
// call-return stack, SWI ledger), "BUS0", "IO_0", "AUD0", "SAV0", "PPU0",
// "META" (the runner's step, cycle and frame counters), "TIME" (runtime clock
// state) and, with mod state providers registered, "MODS". Unknown tags are
// skipped.

class ModStateRegistry;

inline constexpr std::uint32_t kSnapshotVersion = 6;
// The largest state file load_state reads.
inline constexpr std::uint64_t kSnapshotFileLimit = std::uint64_t{16} << 20;

// What a save or load runs against; nothing is owned, and everything is read
// only for the duration of the call.
struct SnapshotContext {
    gba::GbaBus* bus = nullptr;  // also supplies the I/O, sound and save memory sections
    gba::GbaPpu* ppu = nullptr;
    const char* rom_sha1 = nullptr;  // digest text of the running ROM; null or empty: unknown
    std::uint64_t* steps = nullptr;  // the META counters; each may be null
    std::uint64_t* cycles = nullptr;
    std::uint64_t* frame = nullptr;
    ModStateRegistry* mod_registry = nullptr;
};

// Builds a container of the machine in `*out` (replacing its contents). The
// machine is only read. False with a "snapshot: " message (or the mod
// registry's own) in *error, and *out untouched, on failure.
bool save_state_bytes(std::vector<std::uint8_t>* out, const SnapshotContext& context, std::string* error);

// Builds a container and stores it at `path` through "<path>.tmp" and a
// replace, so the target holds either its old contents or the new ones.
bool save_state(const char* path, const SnapshotContext& context, std::string* error);

// Checks the whole container, every section included, and only then puts the
// machine into the saved state. On any failure the machine is exactly as it
// was and *error holds one "snapshot: " message.
bool load_state_bytes(const std::uint8_t* data, std::uint64_t size, const SnapshotContext& context,
                      std::string* error);

// load_state_bytes on a file of at most kSnapshotFileLimit bytes.
bool load_state(const char* path, const SnapshotContext& context, std::string* error);

}  // namespace korvane::debug
