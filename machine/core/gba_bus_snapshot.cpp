// The memory bus's "BUS0" save-state section:
//
//   0x00000 EWRAM (0x40000)   0x40000 IWRAM (0x8000)   0x48000 palette (0x400)
//   0x48400 VRAM (0x18000)    0x60400 OAM (0x400)
//   0x60800 u32 last BIOS word, bool BIOS readable, u64 unmapped accesses
//   0x6080D the clock (42 bytes)       0x60837 the mapper (97 bytes)
//   0x60898 u32 memory control, u32 EWRAM wait (n16 of region 2),
//           u32 prefetch head
//
// Older writers stopped after the unmapped-access count, after the clock or
// after the mapper; those lengths are taken and leave the missing parts as
// they are (the timing then starts from its defaults). Any other length is
// refused before anything changes.
#include <cstring>

#include "machine/core/gba_bus.h"

namespace gba {
namespace {

using korvane::debug::SnapshotReader;

constexpr size_t kMemoriesBytes =
    size_t{GbaBus::kEwramSize} + GbaBus::kIwramSize + GbaBus::kPaletteSize + GbaBus::kVramSize + GbaBus::kOamSize;
constexpr size_t kScalarsBytes = 4 + 1 + 8;
constexpr size_t kTimingBytes = 12;
constexpr size_t kWithoutClock = kMemoriesBytes + kScalarsBytes;           // 395,277
constexpr size_t kWithClock = kWithoutClock + GbaRtc::kSnapshotSize;       // 395,319
constexpr size_t kWithMapper = kWithClock + GbaMatrixMemory::kSnapshotSize;  // 395,416
static_assert(kWithMapper + kTimingBytes == GbaBus::kSnapshotBytes);

constexpr u32 kEwramRegion = 2;

struct BusSection {
    const u8* ewram = nullptr;
    const u8* iwram = nullptr;
    const u8* palette = nullptr;
    const u8* vram = nullptr;
    const u8* oam = nullptr;
    u32 last_bios_word = 0;
    bool bios_readable = false;
    u64 unmapped_accesses = 0;
    const u8* clock = nullptr;   // null: keep the clock
    const u8* mapper = nullptr;  // null: keep the mapper
    bool has_timing = false;
    u32 memctl = 0;
    u32 ewram_wait = 0;
    u32 prefetch_head = 0;
};

bool read_section(SnapshotReader& r, BusSection& s) {
    const size_t length = r.remaining();
    if (length != kWithoutClock && length != kWithClock && length != kWithMapper &&
        length != GbaBus::kSnapshotBytes) {
        return false;
    }
    s.ewram = r.take(GbaBus::kEwramSize);
    s.iwram = r.take(GbaBus::kIwramSize);
    s.palette = r.take(GbaBus::kPaletteSize);
    s.vram = r.take(GbaBus::kVramSize);
    s.oam = r.take(GbaBus::kOamSize);
    s.last_bios_word = r.u32();
    s.bios_readable = r.boolean();
    s.unmapped_accesses = r.u64();
    if (length >= kWithClock) s.clock = r.take(GbaRtc::kSnapshotSize);
    if (length >= kWithMapper) s.mapper = r.take(GbaMatrixMemory::kSnapshotSize);
    if (length == GbaBus::kSnapshotBytes) {
        s.has_timing = true;
        s.memctl = r.u32();
        s.ewram_wait = r.u32();
        s.prefetch_head = r.u32();
    }
    return r.ok && r.remaining() == 0;
}

}  // namespace

void GbaBus::serialize(korvane::debug::SnapshotWriter& w) const {
    w.bytes(ewram, sizeof ewram);
    w.bytes(iwram, sizeof iwram);
    w.bytes(palette, sizeof palette);
    w.bytes(vram, sizeof vram);
    w.bytes(oam, sizeof oam);
    u32 latch = bios_latch;
    u32 word = last_bios_word;
    if (bios_fetch != nullptr && bios_fetch[0] != 0) noted_bios_fetch_into(latch, word);
    w.u32(word);
    w.boolean(bios_readable);
    w.u64(unmapped_accesses);
    rtc.serialize(w);
    matrix.serialize(w);
    w.u32(memctl);
    w.u32(waits->n16[kEwramRegion]);
    w.u32(waits->prefetch_head);
}

bool GbaBus::validate_snapshot(korvane::debug::SnapshotReader reader) {
    BusSection section;
    return read_section(reader, section);
}

bool GbaBus::deserialize(korvane::debug::SnapshotReader& reader) {
    BusSection s;
    if (!read_section(reader, s)) {
        reader.ok = false;
        return false;
    }
    // A fetch noted before the load belongs to the latch, which the state
    // does not hold; the last BIOS word comes from the state.
    settle_bios_fetch();
    std::memcpy(ewram, s.ewram, sizeof ewram);
    std::memcpy(iwram, s.iwram, sizeof iwram);
    note_ram_replaced();
    std::memcpy(palette, s.palette, sizeof palette);
    std::memcpy(vram, s.vram, sizeof vram);
    std::memcpy(oam, s.oam, sizeof oam);
    last_bios_word = s.last_bios_word;
    bios_readable = s.bios_readable;
    unmapped_accesses = s.unmapped_accesses;
    // The clock and the mapper bound their own fields as they read them.
    if (s.clock != nullptr) {
        SnapshotReader part(s.clock, s.clock + GbaRtc::kSnapshotSize);
        rtc.deserialize(part);
    }
    if (s.mapper != nullptr) {
        SnapshotReader part(s.mapper, s.mapper + GbaMatrixMemory::kSnapshotSize);
        matrix.deserialize(part);
    }

    waits_reset(*waits);
    memctl = kMemctlReset;
    if (s.has_timing) {
        memctl = s.memctl;
        if (s.ewram_wait >= 1 && s.ewram_wait <= 15) waits->n16[kEwramRegion] = static_cast<u8>(s.ewram_wait);
        waits->prefetch_head = s.prefetch_head;
    }
    // The EWRAM row follows the stored wait, not the stored memory control.
    waits_apply_waitcnt(*waits, io.reg16(io_reg::kWaitcnt));
    waits_apply_memctl(*waits, (15u - waits->n16[kEwramRegion]) << 24);
    return true;
}

}  // namespace gba
