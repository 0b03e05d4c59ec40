// The project's stand-in BIOS image: its fixed layout, its boot, and the
// calls it implements run on the reference interpreter over the machine bus,
// compared with the BIOS emulation serving the same calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "machine/core/gba_bios.h"
#include "machine/core/gba_bus.h"
#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/interpreter.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "src/runtime/core/bios_hle.h"
#include "src/runtime/core/runtime_arm.h"
#include "tests/support/test_support.h"

namespace {

u32 word_at(const std::vector<u8>& image, u32 offset) {
    return image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16 | u32(image[offset + 3]) << 24;
}

// Target of the ARM branch at `offset`.
u32 branch_target(const std::vector<u8>& image, u32 offset) {
    const u32 w = word_at(image, offset);
    EXPECT_EQ(w >> 24, 0xEAu) << "no branch at " << offset;
    return offset + 8 + u32(i32(w << 8) >> 6);
}

TEST(StandInBios, ImageHasTheFixedLayout) {
    const std::vector<u8> image = kvtest::read_bytes(kvtest::stand_in_bios_path());
    ASSERT_EQ(image.size(), 16384u);
    EXPECT_EQ(branch_target(image, 0x08), 0x140u);
    EXPECT_EQ(branch_target(image, 0x18), 0x128u);
    EXPECT_EQ(branch_target(image, 0x00), 0x68u);
    EXPECT_EQ(word_at(image, 0x134), 0xE510F004u);  // ldr pc, [r0, #-4]
    EXPECT_EQ(word_at(image, 0x138), 0xE8BD500Fu);  // ldmfd sp!, {r0-r3, r12, lr}
    EXPECT_EQ(word_at(image, 0x13C), 0xE25EF004u);  // subs pc, lr, #4
    EXPECT_EQ(word_at(image, 0x144), 0xE55EC002u);  // ldrb r12, [lr, #-2]
    EXPECT_EQ(word_at(image, 0x170), 0xE8BD4004u);  // ldmfd sp!, {r2, lr}
    EXPECT_EQ(word_at(image, 0x188), 0xE1B0F00Eu);  // movs pc, lr
    EXPECT_EQ(word_at(image, 0x1C8 + 4 * 2), 0x1A0u);  // Halt
    EXPECT_EQ(word_at(image, 0x1C8 + 4 * 3), 0x1A8u);  // Stop
    // Every entry points into the image; the plain returns share one routine.
    const u32 nothing = word_at(image, 0x1C8 + 4 * 0x1A);
    for (u32 n = 0; n < 256; ++n) {
        const u32 target = word_at(image, 0x1C8 + 4 * n);
        EXPECT_LT(target & ~1u, 0x4000u) << n;
        const bool plain = (n >= 0x1A && n <= 0x1E) || (n >= 0x20 && n != 0x26);
        EXPECT_EQ(target == nothing, plain) << n;
    }
    EXPECT_EQ(word_at(image, 0x1C8 + 4 * 6) & 1, 1u) << "Div runs in Thumb state";
}

// A bare machine for the tests: the bus with the stand-in BIOS and a test
// image, stepped by the interpreter. SWIs run the BIOS code or, with
// emulation on, the BIOS call emulation first; a halt lasts until the next
// VBlank, which this machine raises at once.
class Machine {
public:
    Machine(const std::string& rom_name, bool hle) : bus_(std::make_unique<gba::GbaBus>()), hle_(hle) {
        std::string error;
        EXPECT_TRUE(bios_.load_from_file(kvtest::stand_in_bios_path(), "", &error)) << error;
        rom_ = kvtest::read_bytes(kvtest::rom_path(rom_name));
        bus_->bios = &bios_;
        bus_->rom = rom_.data();
        bus_->rom_size = rom_.size();
        korvane::set_active_bus(bus_.get());
        g_session_execution = true;
        s_.cpsr.mode = armv4t::kModeSupervisor;
        s_.cpsr.i = s_.cpsr.f = 1;
        s_.r[15] = 0;
    }
    ~Machine() {
        g_session_execution = false;
        korvane::set_active_bus(nullptr);
    }

    gba::GbaBus& bus() { return *bus_; }
    armv4t::CPUState& cpu() { return s_; }

    // Runs until `done` answers true; false (with `failure` set) when the
    // machine stops or the step budget runs out.
    template <typename Done>
    bool run(Done done, u64 max_steps) {
        for (u64 n = 0; n < max_steps; ++n) {
            if (done()) return true;
            if (!step()) return false;
        }
        failure = "step budget spent";
        return false;
    }

    std::string failure;
    u32 irqs = 0;
    u32 swis = 0;
    u32 served = 0;

private:
    bool step() {
        gba::GbaIo& io = bus_->io;
        if (io.halted) {
            if ((io.ie() & io.if_reg()) == 0) io.request_irq(1);  // the next VBlank
            if ((io.ie() & io.if_reg()) == 0) {
                failure = "halted with no interrupt enabled";
                return false;
            }
            io.halted = false;
        }
        if (io.irq_pending() && !s_.cpsr.i) {
            armv4t::Interpreter::enter_irq(s_, s_.r[15]);
            ++irqs;
        }
        const u32 pc = s_.r[15];
        bus_->access_pc = pc;
        bus_->bios_readable = pc <= 0x3FFF;
        bus_->access_thumb = s_.cpsr.t;
        const armv4t::Instr in = s_.cpsr.t ? armv4t::ThumbDecoder::decode(bus_->read16(pc), pc)
                                           : armv4t::ArmDecoder::decode(bus_->read32(pc), pc);
        unsigned cycles = 0;
        const int status = armv4t::Interpreter::step(s_, *bus_, in, &cycles);
        if (status == armv4t::kStepSwi) {
            ++swis;
            const u32 next = pc + (s_.cpsr.t ? 2 : 4);
            const u32 number = s_.cpsr.t ? in.comment & 0xFF : (in.comment >> 16) & 0xFF;
            if (hle_) {
                std::copy(std::begin(s_.r), std::end(s_.r), std::begin(g_cpu.R));
                g_cpu.R[15] = next;
                if (gba::bios_hle_call(number)) {
                    std::copy(std::begin(g_cpu.R), std::end(g_cpu.R), std::begin(s_.r));
                    s_.r[15] = next;
                    ++served;
                    return true;
                }
            }
            armv4t::Interpreter::enter_swi(s_, next, false);
        } else if (status > armv4t::kStepSwi) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "status %d at 0x%08x (0x%08x)", status, pc, in.raw);
            failure = buf;
            return false;
        }
        return true;
    }

    std::unique_ptr<gba::GbaBus> bus_;
    gba::GbaBios bios_;
    std::vector<u8> rom_;
    armv4t::CPUState s_;
    bool hle_;
};

u32 word(gba::GbaBus& bus, u32 address) { return bus.read32(address); }

TEST(StandInBios, FirstBootClearsTheMachineAndStartsTheCartridge) {
    Machine m("bios_vblank_wait", false);
    bus_write_u32(0x02001000, 0xDEADBEEF);
    bus_write_u32(0x03001000, 0xDEADBEEF);
    bus_write_u32(0x03007FFC, 0xDEADBEEF);
    ASSERT_TRUE(m.run([&] { return m.cpu().r[15] == 0x08000000; }, 200000)) << m.failure;
    const armv4t::CPUState& s = m.cpu();
    for (int i = 0; i <= 12; ++i) EXPECT_EQ(s.r[i], 0u) << i;
    EXPECT_EQ(s.r[13], 0x03007F00u);
    EXPECT_EQ(s.r[14], 0u);
    EXPECT_EQ(s.cpsr.mode, armv4t::kModeSystem);
    EXPECT_FALSE(s.cpsr.i);
    EXPECT_FALSE(s.cpsr.t);
    EXPECT_EQ(s.bank_r13[2], 0x03007FA0u);
    EXPECT_EQ(s.bank_r13[3], 0x03007FE0u);
    EXPECT_EQ(s.bank_r14[2], 0u);
    EXPECT_EQ(s.bank_r14[3], 0u);
    EXPECT_EQ(word(m.bus(), 0x02001000), 0u);
    EXPECT_EQ(word(m.bus(), 0x03001000), 0u);
    EXPECT_EQ(word(m.bus(), 0x03007FFC), 0u);
    EXPECT_EQ(m.bus().io.reg16(0x20), 0x100);
    EXPECT_EQ(m.bus().io.reg16(0x36), 0x100);
    EXPECT_EQ(m.bus().read8(0x04000300), 1u);  // POSTFLG
}

TEST(StandInBios, LaterBootsKeepMemory) {
    Machine m("bios_vblank_wait", false);
    bus_write_u8(0x04000300, 1);
    bus_write_u32(0x02001000, 0xDEADBEEF);
    ASSERT_TRUE(m.run([&] { return m.cpu().r[15] == 0x08000000; }, 1000)) << m.failure;
    EXPECT_EQ(word(m.bus(), 0x02001000), 0xDEADBEEFu);
    EXPECT_EQ(m.cpu().r[13], 0x03007F00u);
}

TEST(StandInBios, VBlankIntrWaitSleepsUntilTheHandlerReportsTheInterrupt) {
    Machine m("bios_vblank_wait", false);
    ASSERT_TRUE(m.run([&] { return word(m.bus(), 0x02000008) == 0x600DF00D; }, 2000000)) << m.failure;
    EXPECT_EQ(word(m.bus(), 0x02000000), 60u);
    EXPECT_EQ(word(m.bus(), 0x02000004), 60u);
    EXPECT_EQ(m.irqs, 60u);
    EXPECT_EQ(m.swis, 60u);
}

// Runs the call-exercising image to its end.
struct CallResults {
    std::vector<u32> exact;
    std::vector<u32> approx;
    u32 served = 0;
    u32 swis = 0;
};

CallResults run_calls(bool hle) {
    Machine m("bios_calls", hle);
    CallResults out;
    const bool done = m.run([&] { return word(m.bus(), 0x0203FFF0) == 0x600DF00D; }, 20000000);
    EXPECT_TRUE(done) << m.failure;
    if (!done) return out;
    const u32 count = word(m.bus(), 0x0203FFEC);
    EXPECT_LT(count, 0x8000u);
    for (u32 i = 0; i < count; ++i) out.exact.push_back(word(m.bus(), 0x02000000 + 4 * i));
    for (u32 i = 0; i < 2 * (12 + 6 + 5); ++i) out.approx.push_back(word(m.bus(), 0x02030000 + 4 * i));
    out.served = m.served;
    out.swis = m.swis;
    return out;
}

TEST(StandInBios, ServedCallsMatchTheBiosCodeFromArmAndThumb) {
    const CallResults lle = run_calls(false);
    const CallResults hle = run_calls(true);
    ASSERT_GT(lle.exact.size(), 400u);
    EXPECT_EQ(lle.served, 0u);
    // Emulated: every call but the misaligned CpuFastSet of each run.
    EXPECT_EQ(hle.swis, lle.swis);
    EXPECT_EQ(hle.served, lle.swis - 2);
    ASSERT_EQ(lle.exact.size(), hle.exact.size());
    for (size_t i = 0; i < lle.exact.size(); ++i) {
        EXPECT_EQ(lle.exact[i], hle.exact[i]) << "exact result " << i << std::hex << ": 0x" << lle.exact[i]
                                              << " with the BIOS code, 0x" << hle.exact[i] << " emulated";
    }
    // Per run: 3 BgAffineSet records (two words of 16-bit terms, x, y),
    // 3 ObjAffineSet records (two words of 16-bit terms), 5 frequencies.
    ASSERT_EQ(lle.approx.size(), hle.approx.size());
    for (size_t i = 0; i < lle.approx.size(); ++i) {
        const size_t k = i % 23;
        const bool halves = k < 12 ? (k % 4) < 2 : k < 18;
        const u32 a = lle.approx[i], b = hle.approx[i];
        if (halves) {
            EXPECT_NEAR(i16(a), i16(b), 1) << "low term of word " << i;
            EXPECT_NEAR(i16(a >> 16), i16(b >> 16), 1) << "high term of word " << i;
        } else {
            EXPECT_NEAR(double(i32(a)), double(i32(b)), 1.0) << "word " << i;
        }
    }
}

}  // namespace
