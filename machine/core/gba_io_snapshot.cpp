// The I/O register file's "IO_0" save-state section, 1185 bytes:
//
//   0     the 1024 register bytes as stored
//   1024  halted
//   1025  u64 unhandled accesses
//   1033  u64 DMA runs [4]        1065  u64 DMA words [4]
//   1097  u16 timer reload [4]    1105  u16 timer counter [4]
//   1113  u16 timer control [4]   1121  u32 timer prescaler remainder [4]
//   1137  u32 DMA next source [4] 1153  u32 DMA next destination [4]
//   1169  u32 DMA read latch [4]
//
// A payload written before the DMA latches were kept stops at 1169 bytes;
// it restores them as 0.
// Not stored: the links to the serial device, picture processor, DMA bus and
// sound unit, the key inputs, the serial transfer in flight and the stolen
// DMA cycles. A payload is taken only whole; the serial transfer state is
// derived from the restored SIOCNT, so a state saved while a transfer ran
// finishes that transfer instead of leaving its start bit set for good.
#include <algorithm>
#include <cstring>

#include "machine/core/gba_io.h"
#include "machine/core/gba_serial_device.h"
#include "machine/core/gba_timers.h"
#include "machine/core/snapshot.h"

namespace gba {
namespace {

using korvane::debug::SnapshotReader;

constexpr u16 kSioStart = 0x0080;
constexpr u16 kSioInternalClock = 0x0001;
constexpr u16 kSioFast = 0x0002;
constexpr u16 kSio32Bit = 0x1000;

struct IoSection {
    const u8* regs = nullptr;
    bool halted = false;
    u64 io_unhandled = 0;
    u64 dma_runs[4] = {};
    u64 dma_words[4] = {};
    u16 timer_rld[4] = {};
    u16 timer_cnt[4] = {};
    u16 timer_ctl[4] = {};
    u32 timer_acc[4] = {};
    u32 dma_next_source[4] = {};
    u32 dma_next_dest[4] = {};
    u32 dma_latch[4] = {};
};

constexpr size_t kLatchBytes = 4 * 4;

bool read_section(SnapshotReader& r, IoSection& s) {
    s.regs = r.take(GbaIo::kSize);
    s.halted = r.boolean();
    s.io_unhandled = r.u64();
    for (u64& v : s.dma_runs) v = r.u64();
    for (u64& v : s.dma_words) v = r.u64();
    for (u16& v : s.timer_rld) v = r.u16();
    for (u16& v : s.timer_cnt) v = r.u16();
    for (u16& v : s.timer_ctl) v = r.u16();
    for (u32& v : s.timer_acc) v = r.u32();
    for (u32& v : s.dma_next_source) v = r.u32();
    for (u32& v : s.dma_next_dest) v = r.u32();
    if (r.ok && r.remaining() == kLatchBytes) {
        for (u32& v : s.dma_latch) v = r.u32();
    }
    if (!r.ok || r.remaining() != 0) return false;
    // The prescaler remainder stays below the longest prescaler period
    // whatever the control says (a prescaler change keeps the remainder).
    const u32 longest = *std::max_element(std::begin(kPrescale), std::end(kPrescale));
    return std::all_of(std::begin(s.timer_acc), std::end(s.timer_acc), [&](u32 acc) { return acc < longest; });
}

}  // namespace

void GbaIo::serialize(korvane::debug::SnapshotWriter& w) const {
    w.bytes(regs, sizeof regs);
    w.boolean(halted);
    w.u64(io_unhandled);
    for (u64 v : dma_runs) w.u64(v);
    for (u64 v : dma_words) w.u64(v);
    for (u16 v : timer_rld) w.u16(v);
    for (u16 v : timer_cnt) w.u16(v);
    for (u16 v : timer_ctl) w.u16(v);
    for (u32 v : timer_acc) w.u32(v);
    for (u32 v : dma_next_source) w.u32(v);
    for (u32 v : dma_next_dest) w.u32(v);
    for (u32 v : dma_latch) w.u32(v);
}

bool GbaIo::validate_snapshot(korvane::debug::SnapshotReader reader) {
    IoSection section;
    return read_section(reader, section);
}

bool GbaIo::deserialize(korvane::debug::SnapshotReader& reader) {
    IoSection s;
    if (!read_section(reader, s)) {
        reader.ok = false;
        return false;
    }
    std::memcpy(regs, s.regs, sizeof regs);
    halted = s.halted;
    io_unhandled = s.io_unhandled;
    std::copy(std::begin(s.dma_runs), std::end(s.dma_runs), dma_runs);
    std::copy(std::begin(s.dma_words), std::end(s.dma_words), dma_words);
    std::copy(std::begin(s.timer_rld), std::end(s.timer_rld), timer_rld);
    std::copy(std::begin(s.timer_cnt), std::end(s.timer_cnt), timer_cnt);
    std::copy(std::begin(s.timer_ctl), std::end(s.timer_ctl), timer_ctl);
    std::copy(std::begin(s.timer_acc), std::end(s.timer_acc), timer_acc);
    refresh_timer_ahead();
    std::copy(std::begin(s.dma_next_source), std::end(s.dma_next_source), dma_next_source);
    std::copy(std::begin(s.dma_next_dest), std::end(s.dma_next_dest), dma_next_dest);
    std::copy(std::begin(s.dma_latch), std::end(s.dma_latch), dma_latch);
    // A state is taken between instructions, where no start waits and no
    // transfer holds the bus.
    dma_queued = 0;
    dma_queued_capture_end = 0;
    dma_active = 4;

    // An attached link partner runs its own transfers. Without one, a set
    // start bit with the internal clock is a transfer under way: it runs
    // again for its whole length and then ends as any other.
    const u16 control = reg16(io_reg::kSiocnt);
    sio_busy = serial_device == nullptr && (control & kSioStart) != 0 && (control & kSioInternalClock) != 0;
    sio_remaining = sio_busy ? kSioCycles[((control & kSio32Bit) ? 2 : 0) + ((control & kSioFast) ? 1 : 0)] : 0;
    return true;
}

}  // namespace gba
