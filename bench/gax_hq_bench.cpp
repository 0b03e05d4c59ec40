#include <cstdint>
#include <vector>

#include "bench/bench.h"
#include "game/layer/gax_hq.h"

namespace {

void put32(std::vector<std::uint8_t>& memory, std::uint32_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) memory[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

// The native mixer's hook with verify's prediction, over a driver state of
// 16 active voices (half of them looping) on samples in ROM, in hooks per
// second: the game hooks 60 times a second.
KV_BENCH(gax_hook_frame) {
    std::vector<std::uint8_t> iwram(0x8000), ewram(0x1000), rom(0x10000);
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 5));
    constexpr std::uint32_t kState = 0x1000, kTable = 0x1200, kRecords = 0x1300;
    put32(iwram, 0x65E0, 0x03000000 + kState);
    iwram[kState] = 16;
    put32(iwram, kState + 0xC4, 0x03000000 + kTable);
    // Rings outside the view: every chunk is predicted, none compared, so
    // the periodic verify line stays quiet.
    put32(iwram, kState + 0xE4, 0x0E000000);
    put32(iwram, kState + 0xE8, 0x0E000200);
    for (std::uint32_t v = 0; v < 16; ++v) {
        const std::uint32_t record = kRecords + 28 * v;
        const std::uint32_t sample = 0x08000000 + 0x1000 * v;
        put32(iwram, kTable + 4 * v, 0x03000000 + record);
        put32(iwram, record + 0x04, sample);
        put32(iwram, record + 0x08, sample + (v % 2 ? 0x100 : 0x800));
        put32(iwram, record + 0x0C, v % 2 ? sample + 0x40 : 0);
        put32(iwram, record + 0x10, 0xC0);
        iwram[record + 0x14] = static_cast<std::uint8_t>(0x300 + 0x71 * v);
        iwram[record + 0x15] = static_cast<std::uint8_t>((0x300 + 0x71 * v) >> 8);
        iwram[record + 0x18] = 180;
        iwram[record + 0x19] = 90;
    }
    gba::MemView view;
    view.iwram = iwram.data(), view.iwram_size = iwram.size();
    view.ewram = ewram.data(), view.ewram_size = ewram.size();
    view.rom = rom.data(), view.rom_size = rom.size();

    sunvault::GaxHq hq(sunvault::GaxHqSwitches{.dequant = true, .verify = true, .debug = false, .wav_path = {}});
    constexpr int kHooks = 20000;
    const double s = kvbench::best_seconds(3, [&] {
        for (int i = 0; i < kHooks; ++i) hq.on_hook(sunvault::kGaxChunkRoutine, false, view);
    });
    return {kHooks / s, "hooks/s", 100000.0};
}

namespace {

// Seconds of output per second of work for one second of the native mix at
// 32768 Hz: `voices` looping voices over distinct ROM samples at `step`
// (4.12 bytes per 8192 Hz sample), started by two snapshots and then playing
// on with the queue dry.
double gax_render_speed(std::uint32_t voices, std::uint16_t step) {
    std::vector<std::uint8_t> iwram(0x8000), ewram(0x1000), rom(0x20000);
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 5));
    constexpr std::uint32_t kState = 0x1000, kTable = 0x1200, kRecords = 0x1300;
    put32(iwram, 0x65E0, 0x03000000 + kState);
    iwram[kState] = static_cast<std::uint8_t>(voices);
    put32(iwram, kState + 0xC4, 0x03000000 + kTable);
    for (std::uint32_t v = 0; v < voices; ++v) {
        const std::uint32_t record = kRecords + 28 * v;
        const std::uint32_t sample = 0x08000000 + 0x1000 * v;
        put32(iwram, kTable + 4 * v, 0x03000000 + record);
        put32(iwram, record + 0x04, sample + 0x100);
        put32(iwram, record + 0x08, sample + 0xF00);
        put32(iwram, record + 0x0C, sample + 0x100);
        put32(iwram, record + 0x10, 0xE00);
        iwram[record + 0x14] = static_cast<std::uint8_t>(step);
        iwram[record + 0x15] = static_cast<std::uint8_t>(step >> 8);
        iwram[record + 0x18] = 40;
        iwram[record + 0x19] = 40;
    }
    gba::MemView view;
    view.iwram = iwram.data(), view.iwram_size = iwram.size();
    view.ewram = ewram.data(), view.ewram_size = ewram.size();
    view.rom = rom.data(), view.rom_size = rom.size();

    sunvault::GaxHq hq(sunvault::GaxHqSwitches{.dequant = false, .verify = false, .debug = false, .wav_path = {}});
    constexpr std::uint32_t kRate = 32768;
    float sink = 0;
    const double s = kvbench::best_seconds(3, [&] {
        hq.reset();
        hq.on_hook(sunvault::kGaxChunkRoutine, false, view);
        hq.on_hook(sunvault::kGaxChunkRoutine, false, view);
        for (std::uint32_t i = 0; i < kRate; ++i) {
            float l = 0, r = 0;
            hq.render(kRate, l, r);
            sink += l - r;
        }
    });
    if (sink == 12345.0f) std::puts("");  // keeps the mix from being optimised away
    return 1.0 / s;
}

}  // namespace

// 16 voices at one byte per 8192 Hz sample (a quarter byte per output
// sample): the 16-tap table.
KV_BENCH(gax_render_second_table) { return {gax_render_speed(16, 0x1000), "x real time", 20.0}; }

// 4 voices at 3 bytes per output sample (12 per 8192 Hz sample): the direct
// kernel, 48 taps each.
KV_BENCH(gax_render_second_direct) { return {gax_render_speed(4, 0xC000), "x real time", 2.0}; }
