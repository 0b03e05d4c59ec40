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

// The flags the loop's compare leaves on reading `value`, with `operand`
// the immediate or rB, and whether the branch then loops.
inline u32 loop_flags(const TimerPollLoop& loop, u32 value, u32 operand) {
    return loop.value_second ? compare_flags(operand, value) : compare_flags(value, operand);
}
inline bool loops_on(const TimerPollLoop& loop, u32 value, u32 operand) {
    return condition_holds(loop.cond, loop_flags(loop, value, operand));
}

// Of the coming iterations 1..most, reading value_at(i) each (a counter
// that does not go down: one short of its overflow), how many in a row from
// the first loop. For every condition but NE the values that loop make one
// stretch of any range of counter values (a compare against one operand
// splits the 32-bit circle of differences at most once over a range
// shorter than half of it), so the iterations that loop are a prefix found
// by halving; for NE, the loop ends at the first iteration that reads the
// operand, if one does.
template <class ValueAt>
u64 looping_iterations(const TimerPollLoop& loop, u32 operand, u64 most, ValueAt value_at) {
    if (most == 0 || !loops_on(loop, value_at(1), operand)) return 0;
    if (loop.cond == 1) {  // NE
        // The first iteration reading at least the operand, then whether it reads it.
        if (value_at(most) < operand || value_at(1) > operand) return most;
        u64 lo = 1, hi = most;  // value_at(hi) >= operand
        while (lo < hi) {
            const u64 mid = lo + (hi - lo) / 2;
            if (value_at(mid) >= operand) hi = mid;
            else lo = mid + 1;
        }
        return value_at(lo) == operand ? lo - 1 : most;
    }
    if (loops_on(loop, value_at(most), operand)) return most;
    u64 lo = 1, hi = most;  // iteration lo loops, hi does not
    while (hi - lo > 1) {
        const u64 mid = lo + (hi - lo) / 2;
        if (loops_on(loop, value_at(mid), operand)) lo = mid;
        else hi = mid;
    }
    return lo;
}

}  // namespace korvane::timer_poll
