#include "machine/core/gba_timers.h"

#include <algorithm>

#include "machine/audio/gba_audio.h"
#include "machine/core/gba_io.h"

namespace gba {
namespace {

constexpr u16 kFifoATimer1 = 1u << 10;
constexpr u16 kFifoBTimer1 = 1u << 14;

void store_counter(GbaIo& io, int t, u16 value) { io.store16(kTimerFirstOffset + 4 * static_cast<u32>(t), value); }

// An overflow of timer 0 or 1 clocks the FIFOs that follow it. Both FIFOs are
// asked before they are stepped; channel 1 refills FIFO A and channel 2
// FIFO B, wherever their destination points.
void clock_sound(GbaIo& io, int t) {
    const u16 soundcnt_h = io.reg16(io_reg::kSoundcntH);
    const bool timer1 = t == 1;
    const bool a_follows = ((soundcnt_h & kFifoATimer1) != 0) == timer1;
    const bool b_follows = ((soundcnt_h & kFifoBTimer1) != 0) == timer1;
    const bool need_a = a_follows && io.audio->fifo_needs_dma(0);
    const bool need_b = b_follows && io.audio->fifo_needs_dma(1);
    io.audio->timer_overflow(t);
    if (need_a && io.sound_dma_armed(1)) io.run_sound_fifo_dma(1);
    if (need_b && io.sound_dma_armed(2)) io.run_sound_fifo_dma(2);
}

}  // namespace

// TMxCNT_L sets the reload value (the counter runs on), TMxCNT_H the control;
// setting the enable bit reloads the counter and clears the prescaler
// remainder, clearing it freezes both. Odd offsets are only stored.
void GbaIo::write_timer_register(u32 offset, u16 value) {
    store16(offset, value);
    if (offset & 1) return;
    const int t = static_cast<int>((offset - kTimerFirstOffset) / 4);
    if ((offset & 2) == 0) {
        // TMxCNT_L: the next reload. The counter runs on; its bytes are
        // rewritten at the next advance.
        timer_rld[t] = value;
        return;
    }
    const u16 old = timer_ctl[t];
    timer_ctl[t] = value;
    if ((old & kTimerEnable) == 0 && (value & kTimerEnable) != 0) {
        timer_cnt[t] = timer_rld[t];
        timer_acc[t] = 0;
        store_counter(*this, t, timer_rld[t]);
    }
    refresh_timer_ahead();
}

// The advance that reaches the look-ahead: overflows, reloads, interrupts,
// count-up cascades and the FIFO steps with their refills.
void GbaIo::tick_timers_through(u32 cycles) {
    u32 overflows[4] = {};
    for (int t = 0; t < 4; ++t) {
        const u16 control = timer_ctl[t];
        if ((control & kTimerEnable) == 0) continue;
        u64 n;
        if (t == 0 || (control & kTimerCountUp) == 0) {
            const u64 total = u64{timer_acc[t]} + cycles;
            const u32 shift = kPrescaleShift[control & 3];
            timer_acc[t] = static_cast<u32>(total & ((u64{1} << shift) - 1));
            n = total >> shift;
        } else {
            n = overflows[t - 1];
        }
        if (n == 0) continue;
        u32 c = timer_cnt[t];
        for (;;) {
            const u32 room = 0x10000 - c;
            if (n < room) {
                c += static_cast<u32>(n);
                break;
            }
            n -= room;
            c = timer_rld[t];
            timer_cnt[t] = static_cast<u16>(c);
            ++overflows[t];
            if (control & kTimerIrqEnable) request_irq(static_cast<u16>(irq::kTimer0 << t));
            if (t < 2 && audio != nullptr) {
                clock_sound(*this, t);
                // A refill may have rewritten this timer's registers.
                c = timer_cnt[t];
            }
            if (n == 0) break;
        }
        timer_cnt[t] = static_cast<u16>(c);
        store_counter(*this, t, static_cast<u16>(c));
    }
    refresh_timer_ahead();
}

// Count-up timers overflow only together with a timer below them and are not
// looked at. A remainder at or past the overflow's distance (a prescaler
// lowered while the timer ran) overflows at the next cycle.
void GbaIo::refresh_timer_ahead() {
    u64 nearest = 0xFFFFFFFFu;
    u8 enabled = 0;
    u8 counting = 0;
    for (int t = 0; t < 4; ++t) {
        const u16 control = timer_ctl[t];
        if ((control & kTimerEnable) == 0) continue;
        enabled = static_cast<u8>(enabled | 1u << t);
        if (t != 0 && (control & kTimerCountUp) != 0) continue;
        counting = static_cast<u8>(counting | 1u << t);
        const u64 need = u64{0x10000u - timer_cnt[t]} << kPrescaleShift[control & 3];
        const u64 d = timer_acc[t] < need ? need - timer_acc[t] : 1;
        nearest = std::min(nearest, d);
    }
    timer_ahead = static_cast<u32>(nearest);
    timers_enabled = enabled;
    timers_counting = counting;
}

}  // namespace gba
