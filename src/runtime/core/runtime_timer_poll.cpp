#include "src/runtime/core/runtime_timer_poll.h"

#include <cstring>

#include "src/armv4t/cpu/condition_table.h"

namespace korvane::timer_poll {
namespace {

constexpr u32 kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;

u16 thumb_at(const u8* code, int i) {
    u16 h;
    std::memcpy(&h, code + 2 * i, 2);
    return h;
}

u32 arm_at(const u8* code, int i) {
    u32 w;
    std::memcpy(&w, code + 4 * i, 4);
    return w;
}

// CMP Rn,Rm with rV one of them and the other another register below r15.
bool register_compare(u32 rn, u32 rm, u8 value_reg, TimerPollLoop& loop) {
    if (rn == 15 || rm == 15 || rn == rm || (rn != value_reg && rm != value_reg)) return false;
    loop.compare_imm = false;
    loop.value_second = rm == value_reg;
    loop.compare = loop.value_second ? rn : rm;
    return true;
}

// cmp rV, ... in Thumb: CMP Rd,#imm8 (format 3), CMP Rd,Rs (format 4) and
// the high-register CMP (format 5) with both registers below r15.
bool thumb_compare(u16 h, u8 value_reg, TimerPollLoop& loop) {
    if ((h & 0xF800) == 0x2800 && ((h >> 8) & 7) == value_reg) {
        loop.compare_imm = true;
        loop.compare = h & 0xFF;
        return true;
    }
    u32 rn, rm;
    if ((h & 0xFFC0) == 0x4280) {
        rn = h & 7;
        rm = (h >> 3) & 7;
    } else if ((h & 0xFF00) == 0x4500) {
        rn = (h & 7) | ((h >> 4) & 8);
        rm = (h >> 3) & 15;
    } else {
        return false;
    }
    return register_compare(rn, rm, value_reg, loop);
}

std::optional<TimerPollLoop> decode_thumb(const u8* code) {
    const u16 load = thumb_at(code, 0);
    const u16 compare = thumb_at(code, 1);
    const u16 branch = thumb_at(code, 2);
    // LDRH Rd,[Rb,#imm5*2]
    if ((load & 0xF800) != 0x8800) return std::nullopt;
    TimerPollLoop loop{};
    loop.value_reg = static_cast<u8>(load & 7);
    loop.address_reg = static_cast<u8>((load >> 3) & 7);
    loop.offset = ((load >> 6) & 31) * 2;
    if (loop.value_reg == loop.address_reg || !thumb_compare(compare, loop.value_reg, loop)) return std::nullopt;
    // B<cond> back to the load: pc + 4 + 2 * imm8 at offset 4.
    const u8 cond = static_cast<u8>((branch >> 8) & 15);
    if ((branch & 0xF000) != 0xD000 || cond >= 14 || (branch & 0xFF) != 0xFC) return std::nullopt;
    loop.cond = cond;
    return loop;
}

std::optional<TimerPollLoop> decode_arm(const u8* code) {
    const u32 load = arm_at(code, 0);
    const u32 compare = arm_at(code, 1);
    const u32 branch = arm_at(code, 2);
    // LDRH Rd,[Rn,#+/-imm8], unconditional, no write-back.
    if ((load & 0xFF7000F0) != 0xE15000B0) return std::nullopt;
    TimerPollLoop loop{};
    loop.value_reg = static_cast<u8>((load >> 12) & 15);
    loop.address_reg = static_cast<u8>((load >> 16) & 15);
    const u32 imm = ((load >> 4) & 0xF0) | (load & 15);
    loop.offset = (load & (1u << 23)) != 0 ? imm : 0u - imm;
    if (loop.value_reg == 15 || loop.address_reg == 15 || loop.value_reg == loop.address_reg) return std::nullopt;
    // CMP Rn,#rot_imm or CMP Rn,Rm (no shift), unconditional.
    if ((compare & 0xFFFFF000) == (0xE3500000u | u32{loop.value_reg} << 16)) {
        const u32 rotate = ((compare >> 8) & 15) * 2;
        const u32 value = compare & 0xFF;
        loop.compare_imm = true;
        loop.compare = rotate == 0 ? value : (value >> rotate) | (value << (32 - rotate));
    } else if ((compare & 0xFFF0FFF0) == 0xE1500000u) {
        if (!register_compare((compare >> 16) & 15, compare & 15, loop.value_reg, loop)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // B<cond> back to the load: pc + 8 + 4 * offset at offset 8.
    const u8 cond = static_cast<u8>(branch >> 28);
    if ((branch & 0x0FFFFFFF) != 0x0AFFFFFC || cond >= 14) return std::nullopt;
    loop.cond = cond;
    return loop;
}

}  // namespace

std::optional<TimerPollLoop> decode_timer_poll(const u8* code, bool thumb) {
    if (code == nullptr) return std::nullopt;
    return thumb ? decode_thumb(code) : decode_arm(code);
}

std::optional<int> timer_counter_at(u32 address) {
    if (address < 0x04000100 || address > 0x0400010C || (address & 3) != 0) return std::nullopt;
    return static_cast<int>((address - 0x04000100) / 4);
}

u32 compare_flags(u32 a, u32 b) {
    const u32 r = a - b;
    u32 f = 0;
    if (r & 0x80000000u) f |= kN;
    if (r == 0) f |= kZ;
    if (a >= b) f |= kC;
    if (((a ^ b) & (a ^ r)) & 0x80000000u) f |= kV;
    return f;
}

bool condition_holds(u8 cond, u32 flags) { return armv4t::cond_passes_cpsr(cond, flags); }

}  // namespace korvane::timer_poll
