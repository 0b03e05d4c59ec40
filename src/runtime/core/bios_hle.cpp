// BIOS call emulation. Each served call reads its arguments from g_cpu.R,
// moves guest memory through bus_read_/bus_write_, leaves the registers the
// BIOS routine leaves and charges the cycles that routine takes. The charge
// comes last, once the call is complete: a tick can enter a pending IRQ.
#include "src/runtime/core/bios_hle.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "machine/core/gba_bus.h"
#include "src/runtime/core/runtime_arm.h"

namespace gba {
namespace {

BiosHleMode g_mode = BiosHleMode::kLle;

u32& reg(int n) { return g_cpu.R[n]; }

// Ticks a count that may not fit runtime_tick's argument.
void tick_long(u64 cycles) {
    while (cycles > 0xFFFFFFFFu) {
        runtime_tick(0xFFFFFFFFu);
        cycles -= 0xFFFFFFFFu;
    }
    runtime_tick(static_cast<u32>(cycles));
}

i32 as_signed(u32 v) { return static_cast<i32>(v); }
u32 mul32(u32 a, u32 b) { return a * b; }

// ---------------------------------------------------------------------------
// Div, DivArm
// ---------------------------------------------------------------------------

void divide(i32 n, i32 d) {
    const u32 un = static_cast<u32>(n);
    int a;
    if (d == 0) {
        reg(1) = un;
        reg(3) = 1;
        if (n < 0) {
            reg(0) = 0xFFFFFFFFu;
            runtime_tick(427);
            return;
        }
        reg(0) = 1;
        a = 32;
    } else if (d == -1 && n == std::numeric_limits<i32>::min()) {
        reg(0) = 0x80000000u;
        reg(1) = 0;
        reg(3) = 0x80000000u;
        runtime_tick(24);
        return;
    } else {
        const i32 q = n / d;
        reg(0) = static_cast<u32>(q);
        reg(1) = static_cast<u32>(n % d);
        reg(3) = q < 0 ? 0u - static_cast<u32>(q) : static_cast<u32>(q);
        a = std::countl_zero(static_cast<u32>(d));
    }
    // The BIOS loop runs once per bit the quotient can have.
    if (n == 0) {
        runtime_tick(24);
        return;
    }
    a -= std::countl_zero(un);
    runtime_tick(13u * static_cast<u32>(a > 1 ? a : 1) + 11u);
}

bool call_div() {
    divide(as_signed(reg(0)), as_signed(reg(1)));
    return true;
}

bool call_div_arm() {
    divide(as_signed(reg(1)), as_signed(reg(0)));
    return true;
}

// ---------------------------------------------------------------------------
// Sqrt: the BIOS's Newton iteration, counted step by step.
// ---------------------------------------------------------------------------

bool call_sqrt() {
    const u32 x = reg(0);
    if (x == 0) {
        runtime_tick(53);
        return true;
    }
    u32 g = 1, c = 15;
    if (x > 1) {
        u32 t = x;
        do {
            t >>= 1;
            g <<= 1;
            c += 6;
        } while (g < t);
    }
    const u32 h = x >> 1;
    for (;;) {
        c += 6;
        u32 e = g;
        for (;;) {
            c += 5;
            if (h < e) break;
            if (h == e) {
                e <<= 1;
                break;
            }
            e <<= 1;
        }
        u32 r = x, q = 0;
        for (;;) {
            c += 8;
            q = 2 * q + (r >= e ? 1 : 0);
            if (r >= e) r -= e;
            if (e == g) break;
            e >>= 1;
        }
        const u32 next = (g + q) >> 1;
        if (next >= g) break;
        g = next;
    }
    reg(0) = g;
    runtime_tick(c);
    return true;
}

// ---------------------------------------------------------------------------
// ArcTan, ArcTan2
// ---------------------------------------------------------------------------

// Cycles of a multiply by `v`: one per significant byte of the multiplier.
u32 multiplier_cycles(u32 v) {
    const auto all_same = [v](int from_bit) {
        const u32 top = as_signed(v) >> from_bit;
        return top == 0 || top == 0xFFFFFFFFu;
    };
    if (all_same(8)) return 1;
    if (all_same(16)) return 2;
    if (all_same(24)) return 3;
    return 4;
}

struct ArcTanResult {
    i32 angle;  // low 16 bits, sign-extended
    u32 square;
    u32 sum;
    u32 cycles;
};

ArcTanResult arctan(i32 a) {
    static constexpr std::array<u32, 7> kCoefficients = {0x390, 0x91C, 0xFB6, 0x16AA, 0x2081, 0x3651, 0xA2F9};
    const u32 p0 = mul32(static_cast<u32>(a), static_cast<u32>(a));
    const u32 s = 0u - static_cast<u32>(as_signed(p0) >> 14);
    u32 cycles = 37 + multiplier_cycles(p0);
    u32 p = 0xA9;
    for (u32 k : kCoefficients) {
        const u32 product = mul32(s, p);
        cycles += multiplier_cycles(product);
        p = static_cast<u32>(as_signed(product) >> 14) + k;
    }
    const i32 angle = static_cast<i16>(static_cast<u16>(as_signed(mul32(static_cast<u32>(a), p)) >> 16));
    return {angle, s, p, cycles};
}

bool call_arctan() {
    const ArcTanResult t = arctan(as_signed(reg(0)));
    reg(0) = static_cast<u32>(t.angle);
    reg(1) = t.square;
    reg(3) = t.sum;
    runtime_tick(t.cycles);
    return true;
}

// Quotient truncated toward zero; 0x80000000 / -1 stays 0x80000000.
i32 quotient(i32 n, i32 d) {
    if (d == -1) return static_cast<i32>(0u - static_cast<u32>(n));
    return n / d;
}

bool call_arctan2() {
    const i32 x = as_signed(reg(0)), y = as_signed(reg(1));
    reg(3) = 0x170;
    if (y == 0 || x == 0) {
        reg(0) = y == 0 ? (x < 0 ? 0x8000u : 0u) : (y < 0 ? 0xC000u : 0x4000u);
        runtime_tick(11);
        return true;
    }
    const i32 neg_x = static_cast<i32>(0u - static_cast<u32>(x));
    const i32 neg_y = static_cast<i32>(0u - static_cast<u32>(y));
    // From the y axis with the tangent x/y, or from the x axis with y/x.
    const auto from_y = [&](u32 base) {
        const ArcTanResult t = arctan(quotient(static_cast<i32>(static_cast<u32>(x) << 14), y));
        return std::pair{base - static_cast<u32>(t.angle), t};
    };
    const auto from_x = [&](u32 base) {
        const ArcTanResult t = arctan(quotient(static_cast<i32>(static_cast<u32>(y) << 14), x));
        return std::pair{base + static_cast<u32>(t.angle), t};
    };
    std::pair<u32, ArcTanResult> result;
    if (y > 0) {
        if (x > 0) result = y > x ? from_y(0x4000) : from_x(0);
        else result = y > neg_x ? from_y(0x4000) : from_x(0x8000);
    } else if (x > 0) {
        result = x >= neg_y ? from_x(0x10000) : from_y(0xC000);
    } else {
        result = neg_x <= neg_y ? from_y(0xC000) : from_x(0x8000);
    }
    reg(0) = result.first;
    reg(1) = result.second.square;
    runtime_tick(result.second.cycles);
    return true;
}

// ---------------------------------------------------------------------------
// CpuSet, CpuFastSet
// ---------------------------------------------------------------------------

// A copy whose source starts or ends in the BIOS area (address bits 25-27
// clear: the BIOS, the unused area above it and their repeats) copies
// nothing.
bool copy_refused(u32 src, u32 bytes) { return (src & 0x0E000000u) == 0 || ((src + bytes) & 0x0E000000u) == 0; }

// Both addresses align down to the unit.
bool call_cpu_set() {
    const u32 control = reg(2);
    const u32 count = control & 0x1FFFFFu;
    const bool fill = (control >> 24) & 1u;
    if ((control >> 26) & 1u) {
        const u32 src = reg(0) & ~3u, dst = reg(1) & ~3u;
        if (!copy_refused(src, 4 * count)) {
            for (u32 i = 0; i < count; ++i) bus_write_u32(dst + 4 * i, bus_read_u32(fill ? src : src + 4 * i));
        }
    } else {
        const u32 src = reg(0) & ~1u, dst = reg(1) & ~1u;
        if (!copy_refused(src, 2 * count)) {
            for (u32 i = 0; i < count; ++i) {
                bus_write_u16(dst + 2 * i, static_cast<u16>(bus_read_u16(fill ? src : src + 2 * i)));
            }
        }
    }
    runtime_tick(2 * count + 10);
    return true;
}

// Unaligned addresses are left to the BIOS's own code.
bool call_cpu_fast_set() {
    if (((reg(0) | reg(1)) & 3u) != 0) return false;
    const u32 count = reg(2) & 0x1FFFFFu;
    const bool fill = (reg(2) >> 24) & 1u;
    if (count == 0) {
        runtime_tick(10);
        return true;
    }
    const u32 blocks = (count + 7) / 8;
    u32 src = reg(0), dst = reg(1);
    if ((src & 0x0E000000u) == 0) {
        runtime_tick(10);
        return true;
    }
    if (copy_refused(src, 32 * blocks)) {
        reg(3) = src + 32 * blocks;  // the end address the BIOS checked
        runtime_tick(10);
        return true;
    }
    std::array<u32, 8> block{};
    if (fill) block.fill(bus_read_u32(src));
    for (u32 b = 0; b < blocks; ++b) {
        if (!fill) {
            for (u32& w : block) {
                w = bus_read_u32(src);
                src += 4;
            }
        }
        for (u32 w : block) {
            bus_write_u32(dst, w);
            dst += 4;
        }
    }
    reg(0) = src;
    reg(1) = dst;
    reg(3) = block[1];
    runtime_tick(2 * (blocks * 8) + 10);
    return true;
}

bool call_bios_checksum() {
    reg(0) = 0xBAAE187Fu;
    reg(1) = 1;
    reg(3) = 0x4000;
    runtime_tick(45);
    return true;
}

// ---------------------------------------------------------------------------
// BgAffineSet, ObjAffineSet (single precision, as the reference results)
// ---------------------------------------------------------------------------

struct Matrix {
    float pa, pb, pc, pd;
};

Matrix affine_matrix(i16 sx, i16 sy, u32 angle) {
    constexpr float kPi = 3.14159265358979323846f;
    const float theta = static_cast<float>(angle >> 8) / 128.0f * kPi;
    const float sin_t = std::sin(theta), cos_t = std::cos(theta);
    const float fx = static_cast<float>(sx) / 256.0f, fy = static_cast<float>(sy) / 256.0f;
    return {fx * cos_t, -fx * sin_t, fy * sin_t, fy * cos_t};
}

// v * 256 truncated toward zero; 0x80000000 when it does not fit 32 bits.
u32 fixed_8_8(float v) {
    const float scaled = v * 256.0f;
    if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f)) return 0x80000000u;
    return static_cast<u32>(static_cast<i32>(scaled));
}

u16 fixed_8_8_half(float v) { return static_cast<u16>(fixed_8_8(v)); }

bool call_bg_affine_set() {
    const i32 count = as_signed(reg(2));
    if (count <= 0) {
        runtime_tick(10);
        return true;
    }
    u32 src = reg(0), dst = reg(1);
    for (i32 i = 0; i < count; ++i, src += 20, dst += 16) {
        const float ox = static_cast<float>(as_signed(bus_read_u32(src))) / 256.0f;
        const float oy = static_cast<float>(as_signed(bus_read_u32(src + 4))) / 256.0f;
        const auto half = [&](u32 offset) { return static_cast<i16>(bus_read_u16(src + offset)); };
        const float cx = half(8), cy = half(10);
        const Matrix m = affine_matrix(half(12), half(14), bus_read_u16(src + 16));
        bus_write_u16(dst, fixed_8_8_half(m.pa));
        bus_write_u16(dst + 2, fixed_8_8_half(m.pb));
        bus_write_u16(dst + 4, fixed_8_8_half(m.pc));
        bus_write_u16(dst + 6, fixed_8_8_half(m.pd));
        bus_write_u32(dst + 8, fixed_8_8(ox - (cx * m.pa + cy * m.pb)));
        bus_write_u32(dst + 12, fixed_8_8(oy - (cx * m.pc + cy * m.pd)));
    }
    tick_long(60 * static_cast<u64>(count) + 10);
    return true;
}

bool call_obj_affine_set() {
    const i32 count = as_signed(reg(2));
    if (count <= 0) {
        runtime_tick(10);
        return true;
    }
    const u32 stride = reg(3);
    u32 src = reg(0), dst = reg(1);
    for (i32 i = 0; i < count; ++i, src += 8, dst += 4 * stride) {
        const Matrix m = affine_matrix(static_cast<i16>(bus_read_u16(src)), static_cast<i16>(bus_read_u16(src + 2)),
                                       bus_read_u16(src + 4));
        bus_write_u16(dst, fixed_8_8_half(m.pa));
        bus_write_u16(dst + stride, fixed_8_8_half(m.pb));
        bus_write_u16(dst + 2 * stride, fixed_8_8_half(m.pc));
        bus_write_u16(dst + 3 * stride, fixed_8_8_half(m.pd));
    }
    tick_long(40 * static_cast<u64>(count) + 10);
    return true;
}

// ---------------------------------------------------------------------------
// BitUnPack
// ---------------------------------------------------------------------------

bool call_bit_unpack() {
    const u32 info = reg(2);
    const u32 length = bus_read_u16(info), src_width = bus_read_u8(info + 2), dst_width = bus_read_u8(info + 3);
    const u32 offset = bus_read_u32(info + 4);
    const bool src_ok = src_width == 1 || src_width == 2 || src_width == 4 || src_width == 8;
    const bool dst_ok = std::has_single_bit(dst_width) && dst_width <= 32;
    if (!src_ok || !dst_ok) {
        runtime_tick(45);
        return true;
    }
    const u32 add = offset & 0x7FFFFFFFu, mask = (1u << src_width) - 1;
    const bool zero_too = (offset >> 31) != 0;
    u32 src = reg(0), dst = reg(1), word = 0, pos = 0;
    for (u32 i = 0; i < length; ++i) {
        const u32 byte = bus_read_u8(src++);
        for (u32 bit = 0; bit < 8; bit += src_width) {
            const u32 v = (byte >> bit) & mask;
            if (v != 0 || zero_too) word |= (v + add) << pos;
            pos += dst_width;
            if (pos == 32) {
                bus_write_u32(dst, word);
                dst += 4;
                word = 0;
                pos = 0;
            }
        }
    }
    reg(0) = src;
    reg(1) = dst;
    runtime_tick(45);
    return true;
}

// ---------------------------------------------------------------------------
// Decompression
// ---------------------------------------------------------------------------

// Where a decompressor's bytes go: byte writes (WRAM variants) or aligned
// halfwords, each byte at an odd address paired with the byte before it
// (VRAM variants; VRAM ignores byte writes' other half).
struct Output {
    u32 base;
    bool halfwords;
    u32 count = 0;
    u32 pending = 0;

    void put(u32 v) {
        const u32 a = base + count++;
        if (!halfwords) {
            bus_write_u8(a, static_cast<u8>(v));
        } else if (a & 1u) {
            bus_write_u16(a - 1, static_cast<u16>(pending | (v & 0xFFu) << 8));
        } else {
            pending = v & 0xFFu;
        }
    }

    // An output byte `back` bytes behind the current position, read back
    // from memory (a byte not yet written as half of a pair reads stale).
    u32 look_back(u32 back) const {
        const u32 a = base + count - back;
        if (!halfwords) return bus_read_u8(a);
        return (bus_read_u16(a & ~1u) >> ((a & 1u) * 8)) & 0xFFu;
    }

    u32 end() const { return base + count; }
};

// An output longer than any memory it could go to comes from no real
// data (a header read from unused memory): the BIOS's own code runs such
// a call, which, unlike a served call, yields at frame ends on the way.
constexpr u32 kLongestOutput = 0x40000;

bool lz77(bool vram) {
    u32 src = reg(0);
    const u32 size = bus_read_u32(src) >> 8;
    if (size > kLongestOutput) return false;
    src += 4;
    Output out{reg(1), vram};
    u64 cycles = 20;
    while (out.count < size) {
        u32 flags = bus_read_u8(src++);
        cycles += 14;
        for (int k = 0; k < 8 && out.count < size; ++k, flags <<= 1) {
            if (flags & 0x80u) {
                const u32 b0 = bus_read_u8(src), b1 = bus_read_u8(src + 1);
                src += 2;
                const u32 length = (b0 >> 4) + 3, back = (((b0 & 0xFu) << 8) | b1) + 1;
                for (u32 i = 0; i < length; ++i) out.put(out.look_back(back));
                cycles += vram ? 74 + 14 * (length - 3) : 62 + 10 * (length - 3);
            } else {
                out.put(bus_read_u8(src++));
                cycles += 32;
            }
        }
    }
    reg(0) = src;
    reg(1) = out.end();
    reg(3) = 0;
    tick_long(cycles);
    return true;
}

bool call_lz77_wram() { return lz77(false); }
bool call_lz77_vram() { return lz77(true); }

bool call_huff() {
    const u32 src = reg(0) & ~3u;
    const u32 header = bus_read_u32(src);
    u32 bits = header & 0xFu;
    if (bits == 0) bits = 8;
    if (bits == 1 || 32 % bits != 0) {
        runtime_tick(45);
        return true;
    }
    i64 remaining = header >> 8;
    if (remaining > kLongestOutput) return false;
    const u32 root = src + 5;
    u32 stream = src + 6 + 2 * bus_read_u8(src + 4);
    u32 dst = reg(1), node = root, word = 0, pos = 0;
    while (remaining > 0) {
        const u32 code = bus_read_u32(stream);
        stream += 4;
        for (int b = 31; b >= 0 && remaining > 0; --b) {
            const u32 bit = (code >> b) & 1u;
            const u32 n = bus_read_u8(node);
            const u32 child = (node & ~1u) + ((n & 0x3Fu) << 1) + 2 + bit;
            if (n & (bit ? 0x40u : 0x80u)) {
                word |= (bus_read_u8(child) & ((1u << bits) - 1)) << pos;
                pos += bits;
                node = root;
                if (pos == 32) {
                    bus_write_u32(dst, word);
                    dst += 4;
                    remaining -= 4;
                    word = 0;
                    pos = 0;
                }
            } else {
                node = child;
            }
        }
    }
    reg(0) = stream;
    reg(1) = dst;
    runtime_tick(45);
    return true;
}

bool rl(bool vram) {
    const u32 size = bus_read_u32(reg(0) & ~3u) >> 8;
    if (size > kLongestOutput) return false;
    u32 src = reg(0) + 4;
    Output out{reg(1), vram};
    while (out.count < size) {
        const u32 flag = bus_read_u8(src++);
        if (flag & 0x80u) {
            const u32 v = bus_read_u8(src++);
            for (u32 i = (flag & 0x7Fu) + 3; i != 0; --i) out.put(v);
        } else {
            for (u32 i = (flag & 0x7Fu) + 1; i != 0; --i) out.put(bus_read_u8(src++));
        }
    }
    const u32 padded = (size + 3) & ~3u;
    while (out.count < padded) out.put(0);
    reg(0) = src;
    reg(1) = out.end();
    runtime_tick(45);
    return true;
}

bool call_rl_wram() { return rl(false); }
bool call_rl_vram() { return rl(true); }

bool diff8(bool vram) {
    const u32 src = (reg(0) & ~3u) + 4;
    const u32 size = bus_read_u32(src - 4) >> 8;
    if (size > kLongestOutput) return false;
    const u32 dst = reg(1);
    u32 sum = 0, low = 0;
    for (u32 i = 0; i < size; ++i) {
        sum = (sum + bus_read_u8(src + i)) & 0xFFu;
        if (!vram) {
            bus_write_u8(dst + i, static_cast<u8>(sum));
        } else if (i & 1u) {
            bus_write_u16(dst + i - 1, static_cast<u16>(low | sum << 8));
        } else {
            low = sum;
        }
    }
    reg(0) = src + size;
    reg(1) = dst + size;
    runtime_tick(45);
    return true;
}

bool call_diff8_wram() { return diff8(false); }
bool call_diff8_vram() { return diff8(true); }

bool call_diff16() {
    const u32 src = (reg(0) & ~3u) + 4;
    const u32 count = ((bus_read_u32(src - 4) >> 8) + 1) / 2;
    if (count > kLongestOutput / 2) return false;
    const u32 dst = reg(1);
    u32 sum = 0;
    for (u32 i = 0; i < count; ++i) {
        sum = (sum + bus_read_u16(src + 2 * i)) & 0xFFFFu;
        bus_write_u16(dst + 2 * i, static_cast<u16>(sum));
    }
    reg(0) = src + 2 * count;
    reg(1) = dst + 2 * count;
    runtime_tick(45);
    return true;
}

// ---------------------------------------------------------------------------
// SoundBias, MidiKey2Freq
// ---------------------------------------------------------------------------

bool call_sound_bias() {
    bus_write_u16(0x04000088, reg(0) != 0 ? 0x200 : 0);
    runtime_tick(45);
    return true;
}

bool call_midi_key_2_freq() {
    const float rate = static_cast<float>(bus_read_u32(reg(0) + 4));
    const float exponent = (180.0f - static_cast<float>(reg(1)) - static_cast<float>(reg(2)) / 256.0f) / 12.0f;
    const float f = rate / std::pow(2.0f, exponent);
    // Truncated to 64 bits; what does not fit (or is not a number) gives 0.
    const bool fits = f >= -9223372036854775808.0f && f < 9223372036854775808.0f;
    reg(0) = fits ? static_cast<u32>(static_cast<i64>(f)) : 0;
    runtime_tick(45);
    return true;
}

// ---------------------------------------------------------------------------
// The served calls by number; null = run by the BIOS code.
// ---------------------------------------------------------------------------

using Call = bool (*)();

constexpr std::array<Call, 32> kCalls = {
    nullptr,                // 0x00 SoftReset
    nullptr,                // 0x01 RegisterRamReset
    nullptr,                // 0x02 Halt
    nullptr,                // 0x03 Stop
    nullptr,                // 0x04 IntrWait
    nullptr,                // 0x05 VBlankIntrWait
    call_div,               // 0x06
    call_div_arm,           // 0x07
    call_sqrt,              // 0x08
    call_arctan,            // 0x09
    call_arctan2,           // 0x0A
    call_cpu_set,           // 0x0B
    call_cpu_fast_set,      // 0x0C
    call_bios_checksum,     // 0x0D
    call_bg_affine_set,     // 0x0E
    call_obj_affine_set,    // 0x0F
    call_bit_unpack,        // 0x10
    call_lz77_wram,         // 0x11
    call_lz77_vram,         // 0x12
    call_huff,              // 0x13
    call_rl_wram,           // 0x14
    call_rl_vram,           // 0x15
    call_diff8_wram,        // 0x16
    call_diff8_vram,        // 0x17
    call_diff16,            // 0x18
    call_sound_bias,        // 0x19
    nullptr,                // 0x1A SoundDriverInit
    nullptr,                // 0x1B SoundDriverMode
    nullptr,                // 0x1C SoundDriverMain
    nullptr,                // 0x1D SoundDriverVSync
    nullptr,                // 0x1E SoundChannelClear
    call_midi_key_2_freq,   // 0x1F; every number above runs in the BIOS
};

bool handler(u32 number) { return bios_hle_call(number); }

}  // namespace

void bios_hle_set_mode(BiosHleMode mode) {
    g_mode = mode;
    g_bios_hle_hook = mode == BiosHleMode::kHle ? handler : nullptr;
}

BiosHleMode bios_hle_mode() { return g_mode; }

const char* bios_hle_mode_name(BiosHleMode mode) {
    switch (mode) {
        case BiosHleMode::kLle: return "LLE (recompiled BIOS)";
        case BiosHleMode::kHle: return "HLE (with LLE fallback)";
    }
    return "unknown";
}

bool bios_native_math_enabled() { return false; }

bool bios_hle_call(u32 number) {
    if (number >= kCalls.size() || kCalls[number] == nullptr) return false;
    return kCalls[number]();
}

void bios_hle_boot_skip(u32 entry) {
    for (int i = 0; i <= 12; ++i) g_cpu.R[i] = 0;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[14] = 0;
    g_cpu.R[15] = entry;
    g_cpu.cpsr = ARM_MODE_SYS;
    g_cpu.bank_r13[0] = 0x03007F00;
    g_cpu.bank_r13[arm_bank_index(ARM_MODE_IRQ)] = 0x03007FA0;
    g_cpu.bank_r13[arm_bank_index(ARM_MODE_SVC)] = 0x03007FE0;
    g_cpu.bank_r14[arm_bank_index(ARM_MODE_IRQ)] = 0;
    g_cpu.bank_r14[arm_bank_index(ARM_MODE_SVC)] = 0;
    bus_write_u32(0x03007FFC, 0);  // the game's IRQ handler address
    for (u32 matrix_diagonal : {0x04000020u, 0x04000026u, 0x04000030u, 0x04000036u}) {
        bus_write_u16(matrix_diagonal, 0x100);
    }
    bus_write_u16(0x04000000, 0x0080);  // DISPCNT: the intro ends in forced blank
    bus_write_u8(0x04000300, 1);        // POSTFLG: the boot has run
    // The protected BIOS reads as the fetch of the boot's last instruction,
    // at 0xDC, left it.
    if (g_active_bus != nullptr) g_active_bus->latch_bios_fetch(0xDC, false);
}

}  // namespace gba
