#include "src/runtime/session/runner_hooks.h"

#include <cstdio>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/runtime_ui.h"
#include "src/runtime/host/touch_hub.h"
#include "src/runtime/mods/mod_audio.h"
#include "src/runtime/mods/mod_runtime.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/session/session_state.h"
#include "src/runtime/session/touch_frame_info.h"
#include "src/platform/log.h"

namespace korvane {

int g_solar_override_step = -1;
int (*g_solar_game_provider)() = nullptr;

namespace {

constexpr u32 kEwramBase = 0x02000000;
constexpr u32 kIwramBase = 0x03000000;

// Host pointer of [address, address + bytes) when it lies wholly in EWRAM or
// IWRAM; null otherwise.
u8* ram_target(gba::GbaBus& bus, u64 address, u32 bytes) {
    if (address >= kEwramBase && address <= kEwramBase + u64{gba::GbaBus::kEwramSize} - bytes) {
        return bus.ewram + (address - kEwramBase);
    }
    if (address >= kIwramBase && address <= kIwramBase + u64{gba::GbaBus::kIwramSize} - bytes) {
        return bus.iwram + (address - kIwramBase);
    }
    return nullptr;
}

// Parses one "%lx:%lu:%lx" entry (hex address, decimal width, hex value).
bool parse_cheat_entry(const std::string& entry, u64* address, u64* bits, u64* value) {
    unsigned long a = 0, b = 0, v = 0;
    if (std::sscanf(entry.c_str(), "%lx:%lu:%lx", &a, &b, &v) != 3) return false;
    *address = a;
    *bits = b;
    *value = v;
    return true;
}

}  // namespace

std::vector<Cheat> session_parse_cheats(const std::string& text, gba::GbaBus& bus) {
    std::vector<Cheat> cheats;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        u64 address = 0, bits = 0, value = 0;
        if (!parse_cheat_entry(entry, &address, &bits, &value) || (bits != 8 && bits != 16 && bits != 32)) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                        "invalid cheat ignored: %s\n", entry.c_str());
            continue;
        }
        const u32 bytes = static_cast<u32>(bits / 8);
        u8* target = ram_target(bus, address, bytes);
        if (target == nullptr) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                        "cheat outside RAM ignored: %s\n", entry.c_str());
            continue;
        }
        cheats.push_back(Cheat{target, bytes, static_cast<u32>(value), static_cast<u32>(address)});
    }
    korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                "cheats=ENABLED count=%zu (validation only)\n", cheats.size());
    return cheats;
}

u16 cheat_bus_read16(void* bus, u32 address) { return static_cast<gba::GbaBus*>(bus)->read16(address); }

void cheat_bus_write8(void* bus, u32 address, u8 value) { static_cast<gba::GbaBus*>(bus)->write8(address, value); }

void cheat_bus_write16(void* bus, u32 address, u16 value) {
    static_cast<gba::GbaBus*>(bus)->write16(address, value);
}

void session_frame_start_hook(SessionState& session) {
    if (session.mod_cheats_enabled) {
        codebreaker::Memory memory;
        memory.user = session.bus;
        memory.read16 = cheat_bus_read16;
        memory.write8 = cheat_bus_write8;
        memory.write16 = cheat_bus_write16;
        mod_runtime_run_cheats(memory);
        session.cheat_frames_applied.fetch_add(1, std::memory_order_relaxed);
    }
    for (const Cheat& cheat : session.cheats) {
        for (u32 i = 0; i < cheat.bytes; ++i) {
            cheat.target[i] = static_cast<u8>(cheat.value >> (8 * i));
            session.bus->note_ram_write(cheat.address + i);
        }
    }
    session_game_frame_start(session);
}

void session_game_frame_start(SessionState& session) {
    if (session.options == nullptr || session.options->frame_start_hook == nullptr) return;
    const gba::GbaPpu& ppu = *session.ppu;
    FrameStartInfo info;
    info.frame = ppu.frame_counter;
    info.margin_left = ppu.margin_left;
    info.margin_right = ppu.margin_right;
    info.margin_top = ppu.margin_top;
    info.margin_bottom = ppu.margin_bottom;
    info.view_width = ppu.view_width();
    info.view_height = ppu.view_height();
    info.io_registers = session.bus->io.regs;
    info.io_size = sizeof session.bus->io.regs;
    info.state_epoch = g_runtime_state_epoch;
    session.options->frame_start_hook(&info);
}

void session_vblank_input_hook(SessionState& session) {
    gba::GbaBus& bus = *session.bus;
    const gba::GbaPpu& ppu = *session.ppu;
    TouchHub& hub = TouchHub::instance();
    const TouchFrameBatch batch = hub.drain(ppu.frame_counter, touch_clock_ms());
    const u16 host_keys = bus.io.physical_keyinput;

    const bool menu_open = session.menu != nullptr && recomp_runtime_ui_is_open(session.menu) != 0;
    u16 mask = 0x3FF;
    const auto policy = session.options != nullptr ? session.options->input_policy : nullptr;
    if (!menu_open && !session.input_replay_active && policy != nullptr) {
        const TouchPresentation p = hub.presentation();
        TouchFrameInfo info;
        info.frame = ppu.frame_counter;
        info.clock_ms = batch.clock_ms;
        info.host_keys = host_keys;
        info.view_width = p.view_width;
        info.view_height = p.view_height;
        info.margins[0] = ppu.margin_left;
        info.margins[1] = ppu.margin_right;
        info.margins[2] = ppu.margin_top;
        info.margins[3] = ppu.margin_bottom;
        info.drawable_width = p.drawable_width;
        info.drawable_height = p.drawable_height;
        info.layout_x = p.layout_x;
        info.layout_y = p.layout_y;
        info.layout_width = p.layout_width;
        info.layout_height = p.layout_height;
        info.layout_scale = p.layout_scale;
        info.px_per_mm = p.px_per_mm;
        info.view_px_per_mm = p.layout_width > 0 ? static_cast<float>(p.view_width) * p.px_per_mm /
                                                       static_cast<float>(p.layout_width)
                                                 : p.px_per_mm * 0.25f;
        for (int i = 0; i < 4; ++i) info.safe_insets[i] = p.safe_insets[i];
        info.pad_visible = session.window != nullptr && session.window->touch_pad_visible();
        info.events = batch.events.data();
        info.event_count = batch.events.size();
        info.gestures = batch.gestures.data();
        info.gesture_count = batch.gestures.size();
        info.points = batch.points.data();
        info.point_count = batch.points.size();
        info.ewram = bus.ewram;
        info.iwram = bus.iwram;
        mask = policy(&info) & 0x3FF;
    }
    bus.io.set_synthesized_keyinput(mask);
    hub.record_key_synth(KeySynthSample{ppu.frame_counter, host_keys, mask,
                                        static_cast<u16>(host_keys & mask & 0x3FF)});
}

void session_host_service_hook(SessionState& session) {
    if (session.window != nullptr) session.window->service_events();
}

void session_dispatch_observer(u32 pc, int thumb) {
    if (gba::GbaBus* bus = active_bus()) bus->audio.shadow_driver_tick(pc, thumb != 0);
}

u64 session_audio_pump(SessionState& session) {
    gba::GbaAudio& audio = session.bus->audio;
    // The sound up to the clock: the devices may lag it since the last settle
    // (inside a device step they are where the step has brought them).
    if (session.bus == g_active_bus && !g_in_device_tick) runtime_mmio_catch_up();
    if (session.audio_epoch != g_runtime_state_epoch) {
        // A loaded state's queued sound belongs to another moment: dropped.
        audio.ring_read = audio.ring_write;
        if (session.window != nullptr) session.window->reset_audio();
        session.audio_epoch = g_runtime_state_epoch;
    }
    constexpr size_t kBlockFrames = 2048;
    i16 block[kBlockFrames * 2];
    u64 delivered = 0;
    for (;;) {
        u32 rate = 0;
        const size_t frames = audio.drain_stereo_sample_block(block, kBlockFrames, rate);
        if (frames == 0) break;
        if (session.fast_forward) continue;
        gba_mod_audio_mix_stereo_at_rate(block, frames, rate);
        if (session.window != nullptr) session.window->push_audio_stereo_block(block, frames, rate);
        delivered += frames;
    }
    return delivered;
}

void session_present_picture(SessionState& session) {
    gba::GbaPpu& ppu = *session.ppu;
    const RunOptions* options = session.options;
    ppu.set_internal_resolution(static_cast<u32>(session.args->internal_resolution),
                                options != nullptr ? options->internal_resolution_filter : nullptr);
    if (session.window == nullptr) return;
    const u8* hd = ppu.high_resolution ? ppu.high_resolution->pixels() : nullptr;
    if (hd != nullptr) {
        const u32 scale = ppu.high_resolution->scale;
        session.window->present(hd, scale * ppu.high_resolution->view_width, scale * ppu.high_resolution->view_height);
        ++session.hd_presented;
    } else {
        session.window->present(session.frame_buffer.data());
    }
}

u8 solar_host_brightness() {
    if (g_solar_override_step >= 0 && g_solar_override_step < 9) return kSolarSteps[g_solar_override_step];
    if (g_solar_game_provider != nullptr) {
        const int level = g_solar_game_provider();
        return static_cast<u8>(level < 0 ? 0 : level > 255 ? 255 : level);
    }
    return 0;
}

}  // namespace korvane
