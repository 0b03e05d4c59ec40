#include "src/runtime/session/frame_traces.h"

#include <cstdio>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/runtime/overlay/overlay_ready.h"
#include "src/runtime/session/session_state.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

// Whole microseconds from `from` to `to`; 0 unless `to` is later.
u32 micros(u64 from, u64 to) { return to > from ? static_cast<u32>((to - from) / 1000) : 0; }

}  // namespace

void FramePhaseRing::record(u64 frame, u64 t0, u64 t1, u64 t2, u64 t3, u64 t4, u64 t5) {
    const u64 compile_ns = overlay_game_thread_compile_ns();
    Entry& e = entries[count % kCapacity];
    e.frame = frame;
    e.guest_us = previous_end_ns == 0 ? 0 : micros(previous_end_ns, t0);
    e.render_us = micros(t0, t1);
    e.present_us = micros(t1, t2);
    e.audio_us = micros(t2, t3);
    e.pump_us = micros(t3, t4);
    e.pacer_us = micros(t4, t5);
    e.compile_us = micros(previous_compile_ns, compile_ns);
    previous_end_ns = t5;
    previous_compile_ns = compile_ns;
    ++count;
}

bool frame_phase_dump(const FramePhaseRing& ring) {
    if (ring.path.empty() || ring.count == 0) return true;
    std::FILE* f = std::fopen(ring.path.c_str(), "w");
    bool ok = f != nullptr;
    const u64 kept = ring.count < FramePhaseRing::kCapacity ? ring.count : FramePhaseRing::kCapacity;
    if (ok) {
        std::fputs("frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us\n", f);
        for (u64 i = ring.count - kept; i < ring.count; ++i) {
            const FramePhaseRing::Entry& e = ring.entries[i % FramePhaseRing::kCapacity];
            std::fprintf(f, "%llu,%u,%u,%u,%u,%u,%u,%u\n", static_cast<unsigned long long>(e.frame), e.guest_us,
                         e.render_us, e.present_us, e.audio_us, e.pump_us, e.pacer_us, e.compile_us);
        }
        ok = std::ferror(f) == 0;
        ok &= std::fclose(f) == 0;
    }
    if (ok) {
        korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                    "[frame-phase] dumped %llu frames -> %s\n", static_cast<unsigned long long>(kept),
                                    ring.path.c_str());
    } else {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "could not write frame-phase file \"%s\"\n", ring.path.c_str());
    }
    return ok;
}

bool session_wram_trace_open(SessionState& session, const std::string& path, u32 low, u32 high) {
    WramTrace& trace = session.wram_trace;
    session_wram_trace_close(session);
    trace.file = std::fopen(path.c_str(), "w");
    if (trace.file == nullptr) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "could not open WRAM trace \"%s\"\n", path.c_str());
        return false;
    }
    trace.low = low;
    trace.high = high;
    trace.frame = 0;
    trace.primed = false;
    trace.regions.clear();
    gba::GbaBus& bus = *session.bus;
    session_wram_trace_add_region(session, 0x02000000, bus.ewram, sizeof bus.ewram);
    session_wram_trace_add_region(session, 0x03000000, bus.iwram, sizeof bus.iwram);
    session_wram_trace_add_region(session, 0x04000000, bus.io.regs, sizeof bus.io.regs);
    session_wram_trace_add_region(session, 0x05000000, bus.palette, sizeof bus.palette);
    session_wram_trace_add_region(session, 0x06000000, bus.vram, sizeof bus.vram);
    session_wram_trace_add_region(session, 0x07000000, bus.oam, sizeof bus.oam);
    return true;
}

void session_wram_trace_add_region(SessionState& session, u32 base, const u8* live, u64 size) {
    WramTrace& trace = session.wram_trace;
    if (size == 0 || base > trace.high || u64{trace.low} >= u64{base} + size) return;
    trace.regions.push_back(TraceRegion{base, live, size, std::vector<u8>(size, 0)});
}

void session_wram_trace_step(SessionState& session) {
    WramTrace& trace = session.wram_trace;
    if (trace.file == nullptr) return;
    for (TraceRegion& region : trace.regions) {
        for (u64 i = 0; i < region.size; ++i) {
            const u8 now = region.live[i];
            const u8 before = region.shadow[i];
            if (now == before) continue;
            const u64 address = u64{region.base} + i;
            if (trace.primed && address >= trace.low && address <= trace.high) {
                std::fprintf(trace.file, "{\"f\":%llu,\"adr\":\"0x%08x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n",
                             static_cast<unsigned long long>(trace.frame), static_cast<unsigned>(address), before,
                             now);
            }
            region.shadow[i] = now;
        }
    }
    trace.primed = true;
    ++trace.frame;
    if (std::fflush(trace.file) != 0 || std::ferror(trace.file) != 0) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "WRAM trace write failed; trace stopped\n");
        session_wram_trace_close(session);
    }
}

void session_wram_trace_close(SessionState& session) {
    WramTrace& trace = session.wram_trace;
    if (trace.file != nullptr) std::fclose(trace.file);
    trace.file = nullptr;
}

void session_input_replay_step(SessionState& session) {
    const std::vector<InputTraceEvent>& events = session.input_replay;
    if (events.empty()) return;
    const u64 frame = session.ppu->frame_counter;
    u64& i = session.input_replay_index;
    while (i + 1 < events.size() && events[i + 1].frame <= frame) ++i;
    if (events[i].frame <= frame) session.bus->io.set_keyinput(events[i].keys);
}

u16 session_demo_strategy_keys(u64 n, const std::string& /*strategy*/) {
    constexpr u16 kA = 1u << 0, kB = 1u << 1, kRight = 1u << 4;
    u16 pressed = kRight;
    if (n % 120 >= 18 && n % 120 < 50) pressed |= kA;
    if (n % 10 < 3) pressed |= kB;
    return static_cast<u16>(0x3FF & ~pressed);
}

}  // namespace korvane
