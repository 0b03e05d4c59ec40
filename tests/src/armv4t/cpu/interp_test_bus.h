// Test helper: an armv4t::Bus over sparse byte memory that records every data
// access in order, answers timing questions from small per-region tables and
// logs the prefetch corrections it is asked for.
#pragma once

#include <array>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/bus.h"
#include "src/armv4t/cpu/interpreter.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "src/platform/types.h"

namespace armv4t::test {

// One data access: 'r' or 'w', width in bytes, the address the bus saw, the value.
struct Access {
    char kind = 'r';
    u8 width = 4;
    u32 address = 0;
    u32 value = 0;
    bool operator==(const Access&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Access& a) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%c%u[0x%08x]=0x%x", a.kind, a.width * 8u, a.address, a.value);
    return os << buf;
}

inline Access R32(u32 a, u32 v) { return {'r', 4, a, v}; }
inline Access R16(u32 a, u32 v) { return {'r', 2, a, v}; }
inline Access R8(u32 a, u32 v) { return {'r', 1, a, v}; }
inline Access W32(u32 a, u32 v) { return {'w', 4, a, v}; }
inline Access W16(u32 a, u32 v) { return {'w', 2, a, v}; }
inline Access W8(u32 a, u32 v) { return {'w', 1, a, v}; }

struct PrefetchCall {
    int cycles = 0;
    u32 pc = 0;
    bool thumb = false;
    bool operator==(const PrefetchCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const PrefetchCall& c) {
    return os << "stall(" << c.cycles << ", 0x" << std::hex << c.pc << std::dec << ", " << c.thumb << ")";
}

class TestBus final : public Bus {
public:
    // ---- Memory (unwritten bytes read as 0). Peek/poke do not log. ----
    u8 peek8(u32 a) const {
        auto it = mem.find(a);
        return it == mem.end() ? 0 : it->second;
    }
    u16 peek16(u32 a) const { return static_cast<u16>(peek8(a) | peek8(a + 1) << 8); }
    u32 peek32(u32 a) const { return u32{peek16(a)} | u32{peek16(a + 2)} << 16; }
    void poke8(u32 a, u8 v) { mem[a] = v; }
    void poke16(u32 a, u16 v) { poke8(a, static_cast<u8>(v)), poke8(a + 1, static_cast<u8>(v >> 8)); }
    void poke32(u32 a, u32 v) { poke16(a, static_cast<u16>(v)), poke16(a + 2, static_cast<u16>(v >> 16)); }
    void load(u32 a, const std::vector<u8>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) poke8(a + static_cast<u32>(i), bytes[i]);
    }

    // ---- armv4t::Bus ----
    u8 read8(u32 a) override { return note('r', 1, a, peek8(a)); }
    u16 read16(u32 a) override { return static_cast<u16>(note('r', 2, a, peek16(a))); }
    u32 read32(u32 a) override { return note('r', 4, a, peek32(a)); }
    void write8(u32 a, u8 v) override { note('w', 1, a, v), poke8(a, v); }
    void write16(u32 a, u16 v) override { a &= ~1u, note('w', 2, a, v), poke16(a, v); }
    void write32(u32 a, u32 v) override { a &= ~3u, note('w', 4, a, v), poke32(a, v); }

    u32 access_cycles(u32 a, u8 width, bool sequential) const override {
        const Region& r = regions[(a >> 24) & 15];
        return 1 + (sequential ? r.data_s : r.data_n) + (width == 4 ? r.data_wide_extra : 0);
    }
    u32 code_wait(u32 a, bool /*thumb*/, bool sequential) const override {
        const Region& r = regions[(a >> 24) & 15];
        return sequential ? r.code_s : r.code_n;
    }
    int prefetch_stall(int cycles, u32 pc, bool thumb) override {
        prefetch_calls.push_back({cycles, pc, thumb});
        return cycles + prefetch_delta;
    }

    // ---- Recording and timing tables ----
    struct Region {
        u32 data_n = 0, data_s = 0;   // wait states of a data access
        u32 data_wide_extra = 0;      // extra waits of a 32-bit access
        u32 code_n = 0, code_s = 0;   // wait states of an instruction fetch
    };
    std::array<Region, 16> regions{};  // by address bits 27-24
    int prefetch_delta = 0;            // what prefetch_stall adds to the cycles it is given

    std::vector<Access> log;
    std::vector<PrefetchCall> prefetch_calls;
    bool logging = true;

    void clear_log() {
        log.clear();
        prefetch_calls.clear();
    }

private:
    u32 note(char kind, u8 width, u32 a, u32 v) {
        if (logging) log.push_back({kind, width, a, v});
        return v;
    }
    std::map<u32, u8> mem;
};

// A register file and a bus, with one-instruction helpers: the word is
// decoded at r15 and stepped.
struct TestCpu {
    CPUState s;
    TestBus bus;
    unsigned cycles = 0;  // of the last step

    explicit TestCpu(u32 mode = kModeSystem, bool thumb = false, u32 pc = 0x08000000) {
        s.cpsr.mode = mode;
        s.cpsr.t = thumb;
        s.thumb = thumb;
        s.r[15] = pc;
    }
    int arm(u32 word) { return Interpreter::step(s, bus, ArmDecoder::decode(word, s.r[15]), &cycles); }
    int thumb(u16 half) { return Interpreter::step(s, bus, ThumbDecoder::decode(half, s.r[15]), &cycles); }
};

}  // namespace armv4t::test
