#include <array>
#include <cstring>
#include <vector>

#include "bench/bench.h"
#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/interpreter.h"
#include "src/armv4t/cpu/thumb_decoder.h"

// Interpreted instructions per second: fetch, decode and step, as the
// interpreter bridge does, over a flat-memory bus (64 KiB of cartridge at
// 0x08000000, 256 KiB of work RAM at 0x02000000) with simple wait states.
// Until the run-time translator exists every untranslated guest instruction
// takes this path.

namespace {

using namespace armv4t;

class FlatBus final : public Bus {
public:
    std::vector<u8> rom = std::vector<u8>(64 * 1024);
    std::vector<u8> ram = std::vector<u8>(256 * 1024);

    u8* at(u32 a) {
        return (a >> 24) == 8 ? &rom[a & (rom.size() - 1)] : &ram[a & (ram.size() - 1)];
    }
    u8 read8(u32 a) override { return *at(a); }
    u16 read16(u32 a) override { u16 v; std::memcpy(&v, at(a), 2); return v; }
    u32 read32(u32 a) override { u32 v; std::memcpy(&v, at(a), 4); return v; }
    void write8(u32 a, u8 v) override { *at(a) = v; }
    void write16(u32 a, u16 v) override { std::memcpy(at(a & ~1u), &v, 2); }
    void write32(u32 a, u32 v) override { std::memcpy(at(a & ~3u), &v, 4); }
    u32 access_cycles(u32 a, u8 width, bool sequential) const override {
        return (a >> 24) == 2 ? (width == 4 ? 6u : 3u) : (sequential ? 1u : 2u);
    }
    u32 code_wait(u32 a, bool thumb, bool sequential) const override {
        if ((a >> 24) != 8) return 0;
        return (sequential ? 1u : 3u) + (thumb ? 0u : 1u);
    }
};

template <size_t N>
void load_arm(FlatBus& bus, const std::array<u32, N>& words) {
    std::memcpy(bus.rom.data(), words.data(), sizeof(u32) * N);
}

template <size_t N>
void load_thumb(FlatBus& bus, const std::array<u16, N>& halves) {
    std::memcpy(bus.rom.data(), halves.data(), sizeof(u16) * N);
}

// Runs `steps` instructions from 0x08000000; returns millions per second.
double run(FlatBus& bus, CPUState init, u64 steps) {
    volatile u64 sink = 0;
    const double s = kvbench::best_seconds(3, [&] {
        CPUState st = init;
        u64 total = 0;
        for (u64 i = 0; i < steps; ++i) {
            const u32 pc = st.r[15];
            const Instr in = st.thumb ? ThumbDecoder::decode(bus.read16(pc), pc)
                                      : ArmDecoder::decode(bus.read32(pc), pc);
            unsigned cycles = 0;
            Interpreter::step(st, bus, in, &cycles);
            total += cycles;
        }
        sink = sink + total + st.r[0];
    });
    return static_cast<double>(steps) / s / 1e6;
}

CPUState start_state(bool thumb) {
    CPUState s;
    s.cpsr.mode = kModeSystem;
    s.cpsr.t = thumb;
    s.thumb = thumb;
    s.r[15] = 0x08000000;
    s.r[1] = 1000;
    s.r[6] = 0x02000000;
    s.r[8] = 0x02000000;
    s.r[9] = 0x02000100;
    s.r[13] = 0x02001000;
    return s;
}

constexpr u64 kSteps = 20'000'000;
constexpr double kTargetMips = 40.0;  // several times the GBA's own instruction rate

}  // namespace

// add / eor with shift / subs / orr / and / movs lsr / addne / cmp / b
KV_BENCH(interp_arm_alu) {
    FlatBus bus;
    load_arm(bus, std::array<u32, 9>{0xE0822000, 0xE0233182, 0xE2511001, 0xE1834002, 0xE20450FF, 0xE1B060A5,
                                     0x12800001, 0xE1500001, 0xEAFFFFF6});
    return {run(bus, start_state(false), kSteps), "Minstr/s", kTargetMips};
}

// adds / lsls / eors / subs / orrs / ands / cmp / b
KV_BENCH(interp_thumb_alu) {
    FlatBus bus;
    load_thumb(bus, std::array<u16, 8>{0x1812, 0x00D3, 0x4053, 0x3901, 0x431C, 0x4014, 0x4288, 0xE7F7});
    return {run(bus, start_state(true), kSteps), "Minstr/s", kTargetMips};
}

// ldr / add / str / ldrh / strb / ldmia {r2-r5} / stmia {r2-r5} / b
KV_BENCH(interp_arm_load_store) {
    FlatBus bus;
    load_arm(bus, std::array<u32, 8>{0xE5980000, 0xE2800001, 0xE5880004, 0xE1D810B2, 0xE5C81009, 0xE898003C,
                                     0xE889003C, 0xEAFFFFF7});
    return {run(bus, start_state(false), kSteps), "Minstr/s", kTargetMips};
}

// ldr / adds / str / ldrh / strb / push {r0-r3} / pop {r0-r3} / b
KV_BENCH(interp_thumb_load_store) {
    FlatBus bus;
    load_thumb(bus, std::array<u16, 8>{0x6830, 0x3001, 0x6070, 0x8871, 0x7271, 0xB40F, 0xBC0F, 0xE7F7});
    return {run(bus, start_state(true), kSteps), "Minstr/s", kTargetMips};
}
