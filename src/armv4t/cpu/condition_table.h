// The ARM condition codes as a table: for every condition, bit k set when the
// condition passes with NZCV = k (N bit 3, Z bit 2, C bit 1, V bit 0).
// Condition 14 (AL) always passes, 15 (NV, unpredictable on the ARM7TDMI)
// never does.
#pragma once

#include <array>

#include "src/platform/types.h"

namespace armv4t {

inline constexpr std::array<u16, 16> kCondPasses = [] {
    std::array<u16, 16> t{};
    for (u32 cond = 0; cond < 16; ++cond) {
        for (u32 k = 0; k < 16; ++k) {
            const bool n = k & 8, z = k & 4, c = k & 2, v = k & 1;
            bool pass = false;
            switch (cond) {
            case 0: pass = z; break;
            case 1: pass = !z; break;
            case 2: pass = c; break;
            case 3: pass = !c; break;
            case 4: pass = n; break;
            case 5: pass = !n; break;
            case 6: pass = v; break;
            case 7: pass = !v; break;
            case 8: pass = c && !z; break;
            case 9: pass = !c || z; break;
            case 10: pass = n == v; break;
            case 11: pass = n != v; break;
            case 12: pass = !z && n == v; break;
            case 13: pass = z || n != v; break;
            case 14: pass = true; break;
            default: pass = false; break;
            }
            if (pass) t[cond] |= static_cast<u16>(1u << k);
        }
    }
    return t;
}();

// Whether condition `cond` (0..15) passes under the status word `cpsr`
// (its NZCV in bits 31..28).
constexpr bool cond_passes_cpsr(u32 cond, u32 cpsr) { return (kCondPasses[cond & 15u] >> (cpsr >> 28)) & 1u; }

}  // namespace armv4t
