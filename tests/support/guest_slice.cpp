#include "tests/support/guest_slice.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "machine/core/gba_machine.h"
#include "machine/core/gba_rom_header.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "src/armv4t/miss/self_heal.h"
#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_internal.h"
#include "src/runtime/core/runtime_timing.h"
#include "src/runtime/session/save_state.h"

namespace kvtest {

namespace {
constexpr u32 kFrameCycles = 280896;
}

GuestMachine::GuestMachine(std::vector<u8> rom, const std::vector<u8>& bios_image)
    : rom_(std::move(rom)),
      bios_(std::make_unique<gba::GbaBios>()) {
    gba::GbaMachine machine = gba::build_machine();
    bus_ = std::move(machine.bus);
    ppu_ = std::move(machine.ppu);
    std::string error;
    if (!bios_->load_from_bytes(bios_image.data(), bios_image.size(), "", &error)) {
        throw std::runtime_error("BIOS image refused: " + error);
    }
    bus_->bios = bios_.get();
    bus_->rom = rom_.data();
    bus_->rom_size = rom_.size();
    // The save memory the image's save-library signature names, at the
    // size a session gives it.
    switch (gba::detect_save_type(rom_.data(), rom_.size(), nullptr, nullptr)) {
    case gba::SaveType::Sram:
        bus_->save.configure_sram(0x8000);
        break;
    case gba::SaveType::Eeprom:
        bus_->save.configure_eeprom(8192);
        break;
    case gba::SaveType::Flash64K:
        bus_->save.configure_flash(0x10000);
        break;
    case gba::SaveType::Flash128K:
        bus_->save.configure_flash(0x20000);
        break;
    default:
        break;
    }

    std::memset(&g_cpu, 0, sizeof(g_cpu));
    g_cpu.cpsr = ARM_MODE_SYS;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[15] = 0x08000000;
    runtime_init(bus_.get());
    korvane::runtime_bind_bios_image(bios_->sha1_hex);
    korvane::set_active_bus(bus_.get());
    korvane::set_active_ppu(ppu_.get());
    korvane::runtime_restore_timing_context(korvane::RuntimeTimingContext{});
    g_irq_nest_depth = 0;
    korvane::g_irq_nest_left = false;
    g_irq_iret_depth = 0;
    korvane::self_heal_reset();
    g_force_interp = korvane::platform::env_switch("KORVANE_FORCE_INTERP") ? 1 : 0;
}

GuestMachine::~GuestMachine() {
    g_force_interp = 0;
    korvane::set_active_ppu(nullptr);
    korvane::set_active_bus(nullptr);
    runtime_shutdown();
}

void GuestMachine::slice() {
    if (bus_->io.halted) {
        ++halt_steps;
        u32 budget = kFrameCycles;
        for (;;) {
            const u32 d = korvane::runtime_timing::halted_wait(*bus_, *ppu_);
            const u32 n = std::min(d, budget);
            runtime_tick(n);
            halt_cycles += n;
            if (!bus_->io.halted || n == budget) break;
            budget -= n;
        }
    } else if (g_force_interp != 0) {
        runtime_force_interp_step();
    } else {
        runtime_dispatch_from_host(g_cpu.R[15]);
    }
    ++guest_steps;
}

void GuestMachine::run_frames(u64 frames) {
    while (ppu_->frame_counter < frames) {
        // Forced steps back to back, as a windowless session joins them:
        // only a step that may move the frame counter ends a run. Counted as
        // the session counts them: the instructions interpreted (a polling
        // loop's skipped iterations included).
        if (g_force_interp != 0 && !bus_->io.halted) {
            const u64 before = korvane::self_heal_interpreted_insns();
            runtime_force_interp_run(4096, nullptr);
            guest_steps += korvane::self_heal_interpreted_insns() - before;
        } else {
            slice();
        }
    }
}

GuestSnapshot snapshot(GuestMachine& m) {
    gba::GbaBus& b = m.bus();
    GuestSnapshot s;
    s.frame.assign(m.ppu().latched_framebuffer(), m.ppu().latched_framebuffer() + 240 * 160 * 3);
    s.ewram.assign(b.ewram, b.ewram + sizeof(b.ewram));
    s.iwram.assign(b.iwram, b.iwram + sizeof(b.iwram));
    s.io.assign(b.io.regs, b.io.regs + sizeof(b.io.regs));
    s.vram.assign(b.vram, b.vram + sizeof(b.vram));
    s.palette.assign(b.palette, b.palette + sizeof(b.palette));
    s.oam.assign(b.oam, b.oam + sizeof(b.oam));
    s.cpu = g_cpu;
    s.cycles = g_runtime_cycles;
    s.vblanks = g_runtime_vblank_starts;
    s.frame_counter = m.ppu().frame_counter;
    s.halted = b.io.halted;
    return s;
}

std::string snapshot_difference(const GuestSnapshot& a, const GuestSnapshot& b) {
    std::string out;
    const auto note = [&](bool differs, const char* what) {
        if (differs) out += out.empty() ? what : std::string(", ") + what;
    };
    note(a.frame != b.frame, "frame");
    note(a.ewram != b.ewram, "EWRAM");
    note(a.iwram != b.iwram, "IWRAM");
    note(a.io != b.io, "I/O registers");
    note(a.vram != b.vram, "VRAM");
    note(a.palette != b.palette, "palette");
    note(a.oam != b.oam, "OAM");
    note(std::memcmp(&a.cpu, &b.cpu, sizeof(ArmCpuState)) != 0, "registers");
    note(a.cycles != b.cycles, "cycles");
    note(a.vblanks != b.vblanks, "VBlanks");
    note(a.frame_counter != b.frame_counter, "frame counter");
    note(a.halted != b.halted, "halt");
    return out;
}

std::map<std::string, std::vector<u8>> state_sections(GuestMachine& m) {
    korvane::debug::SnapshotContext context;
    context.bus = &m.bus();
    context.ppu = &m.ppu();
    std::vector<u8> bytes;
    std::string error;
    if (!korvane::debug::save_state_bytes(&bytes, context, &error)) throw std::runtime_error(error);
    const auto u32_at = [&](size_t at) {
        return u32{bytes[at]} | u32{bytes[at + 1]} << 8 | u32{bytes[at + 2]} << 16 | u32{bytes[at + 3]} << 24;
    };
    std::map<std::string, std::vector<u8>> out;
    size_t at = 52;  // past the container header
    for (u32 i = 0, n = u32_at(48); i < n; ++i) {
        const std::string tag(bytes.begin() + at, bytes.begin() + at + 4);
        const u32 length = u32_at(at + 4);
        const auto payload = bytes.begin() + static_cast<std::ptrdiff_t>(at + 8);
        if (tag == "CPU0") {
            out[tag].assign(payload, payload + sizeof(ArmCpuState));
        } else if (tag != "META") {
            out[tag].assign(payload, payload + length);
        }
        if (tag == "TIME") std::fill_n(out[tag].begin() + 16, 8, u8{0});  // the yielded VBlank
        at += 8 + length;
    }
    return out;
}

}  // namespace kvtest
