// The four GBA timers at 0x100-0x10F of the I/O block.
//
// A timer counts guest cycles divided by its prescaler, or (timers 1-3 in
// count-up mode) the overflows of the timer below it; on overflow it reloads,
// requests its interrupt when enabled and, for timers 0 and 1, clocks the
// Direct Sound FIFOs that follow it, starting a sound DMA refill when a FIFO
// has run low. Time reaches the timers only through `timers_tick`, which the
// device step calls with the cycles it advances; the step asks
// `timers_cycles_until_next_event` how far it may go before the next overflow.
//
// The state (`timer_rld`, `timer_cnt`, `timer_ctl`, `timer_acc` and the
// register bytes) lives in gba::GbaIo; the functions here run it.
#pragma once

#include "src/platform/types.h"

namespace gba {

// Cycles per count for control bits 0-1, and their base-2 logarithms.
inline constexpr u32 kPrescale[4] = {1, 64, 256, 1024};
inline constexpr u32 kPrescaleShift[4] = {0, 6, 8, 10};
static_assert(kPrescale[1] == 1u << kPrescaleShift[1] && kPrescale[2] == 1u << kPrescaleShift[2] &&
              kPrescale[3] == 1u << kPrescaleShift[3]);

// Timer t's registers: TMxCNT_L (reload on write, counter on read) at
// kTimerFirstOffset + 4t, TMxCNT_H (control) two bytes above.
inline constexpr u32 kTimerFirstOffset = 0x100;

inline constexpr u16 kTimerCountUp = 0x0004;
inline constexpr u16 kTimerIrqEnable = 0x0040;
inline constexpr u16 kTimerEnable = 0x0080;

}  // namespace gba
