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
