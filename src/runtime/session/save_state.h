// Save states: the "GBAS" container that frames the sections of the machine,
// the CPU, the runtime's clock and the mods (save_state.cpp), over the byte
// writer and reader of machine/core/snapshot.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/core/snapshot.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace korvane::debug {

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
