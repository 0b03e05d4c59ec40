// Loops that poll a timer counter until a value comes:
//
//   loop: ldrh rV, [rA, #offset]    TMxCNT_L
//         cmp  rV, rB | #imm    (or cmp rB, rV)
//         b<cond> loop
//
// in Thumb or ARM, the three instructions and nothing else. Each iteration
// changes only rV and the flags, both from the counter it reads; so from the
// value the counter will have at each coming read (the timer's own advance,
// gba::GbaIo::timer_count_after) the iterations that keep looping are known
// before they run.
#pragma once

#include <optional>

#include "src/platform/types.h"

namespace korvane::timer_poll {

struct TimerPollLoop {
    u8 value_reg;    // rV
    u8 address_reg;  // rA
    u32 offset;      // added to rA
    bool compare_imm;
    u32 compare;     // the immediate, or rB
    bool value_second;  // cmp rB, rV
    u8 cond;         // ARM condition code of the branch
};

// The loop at `site` in `code` (its first 12 bytes, or 6 in Thumb), or none.
std::optional<TimerPollLoop> decode_timer_poll(const u8* code, bool thumb);

// Timer t (0-3) when `address` is one of the TMxCNT_L registers.
std::optional<int> timer_counter_at(u32 address);

// The flags of `cmp a, b` in CPSR's top nibble, and whether `cond` holds on them.
u32 compare_flags(u32 a, u32 b);
bool condition_holds(u8 cond, u32 flags);

}  // namespace korvane::timer_poll
