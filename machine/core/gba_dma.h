// The four GBA DMA channels at 0x0B0-0x0DF of the I/O block.
//
// A transfer moves its units one read and one write at a time through the
// register file's `dma_bus` (the memory bus that owns it), so a transfer
// into I/O space acts like guest writes and one into the EEPROM region feeds
// its serial protocol. The CPU does not run while it goes on.
//
// Starts: immediately when the guest enables a channel with start timing 0;
// at VBlank and at the HBlank of each visible line when the device step gets
// there; and, for channels 1 and 2 with timing 3, as a four-word Direct Sound
// FIFO refill when a timer overflow finds the FIFO low.
//
// Where the runtime offers the machine's clock (`dma_clock`), a transfer
// runs on it: its internal cycles, then its units, the devices advancing
// between them (timers count, the picture moves on, interrupts are
// requested). A start found inside the devices' step waits in `dma_queued`
// until the step hands the clock over at that point; a channel holds the bus
// (`dma_active`) until it ends or a higher one (lower number) starts, which
// runs between two of its units. Without a clock the units move at once and
// the bus time goes to `dma_steal_cycles`, which the runtime charges to
// guest time after.
//
// The state (`dma_next_source`, `dma_next_dest`, `dma_runs`, `dma_words`,
// `dma_steal_cycles` and the register bytes) lives in gba::GbaIo; its DMA
// operations (`write_dma_control`, `run_immediate_dma`, `run_timed_dma`,
// `run_sound_fifo_dma`, `run_queued_dma`, `dma_transfer_cost`) are defined
// in gba_dma.cpp.
//
// A transfer is priced at the first unit's non-sequential cost at both ends
// plus 2 internal cycles (4 when both ends are on the cartridge bus), and
// every further unit at sequential cost.
#pragma once

#include "src/platform/types.h"

namespace gba {

// Channel ch's registers start at kDmaFirstOffset + kDmaStride * ch:
// SAD (u32), DAD (u32), CNT_L (u16 unit count), CNT_H (u16 control).
inline constexpr u32 kDmaFirstOffset = 0x0B0;
inline constexpr u32 kDmaStride = 12;
inline constexpr u32 kDmaControlOffset = 10;

inline constexpr u16 kDmaRepeat = 1u << 9;
inline constexpr u16 kDmaWords = 1u << 10;
inline constexpr u16 kDmaIrqEnable = 1u << 14;
inline constexpr u16 kDmaEnable = 1u << 15;

// Units a transfer moves for CNT_L: 14 bits on channels 0-2 and 16 bits on
// channel 3, where 0 stands for the largest count (0x4000 or 0x10000).
constexpr u32 dma_unit_count(int channel, u16 cnt_l) {
    if (channel == 3) return cnt_l == 0 ? 0x10000u : cnt_l;
    const u32 count = cnt_l & 0x3FFFu;
    return count == 0 ? 0x4000u : count;
}

// How DMA reaches RAM, for the session runner's start-up line.
const char* dma_ram_implementation();

}  // namespace gba
