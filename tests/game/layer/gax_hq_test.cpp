// The native GAX mixer's side of the chunk routine: the voice snapshots it
// takes at the hook, its prediction of the guest mixer, verify mode, the
// summary line and the captures, over guest memory laid out by hand.
#include "game/layer/gax_hq.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using sunvault::Chunk;
using sunvault::ChunkVoice;
using sunvault::GaxHq;
using sunvault::GaxHqSwitches;
using sunvault::Prediction;

// The tests lay out a small guest address space by hand, fire the hook on it and check what the
// mixer queued, predicted, counted or wrote. `GaxMemory` holds the bytes and hands out a view,
// `driver` and `voice` fill the state block and the records, and `on_hook` reads them back. In
// verify mode each hook first compares the previous prediction with the rings and then makes a new
// one, so a test needs at least two hooks to see a comparison. The regions must not overlap: the
// 16 table pointers take 0x40 bytes below the records, and three 128-byte ring slots (0x180) fit
// in the 0x200 between the rings.
constexpr std::uint32_t kHook = 0x0802FFD8;
constexpr std::uint32_t kState = 0x03001000;
constexpr std::uint32_t kTable = 0x03001200;
constexpr std::uint32_t kRecords = 0x03001300;
constexpr std::uint32_t kLeftRing = 0x02000000;
constexpr std::uint32_t kRightRing = 0x02000200;
constexpr std::uint32_t kSamples = 0x08000100;

// IWRAM, EWRAM and a few KiB of "ROM" with the driver pointer set, a state
// block with its voice table and rings, and room for voice records.
struct GaxMemory {
    std::vector<std::uint8_t> iwram = std::vector<std::uint8_t>(0x8000);
    std::vector<std::uint8_t> ewram = std::vector<std::uint8_t>(0x1000);
    std::vector<std::uint8_t> rom = std::vector<std::uint8_t>(0x2000);

    // The state block is found through a pointer at a fixed IWRAM address, and the voice table and
    // both rings through pointers inside that block. Tests can therefore redirect one of them by
    // overwriting a single word.
    GaxMemory() {
        put32(0x030065E0, kState);
        put32(kState + 0xC4, kTable);
        put32(kState + 0xE4, kLeftRing);
        put32(kState + 0xE8, kRightRing);
    }

    // The view borrows the vectors' storage without copying it, so later `put` calls show through
    // a view already taken, and the memory must outlive its use.
    gba::MemView view() const {
        gba::MemView v;
        v.iwram = iwram.data(), v.iwram_size = iwram.size();
        v.ewram = ewram.data(), v.ewram_size = ewram.size();
        v.rom = rom.data(), v.rom_size = rom.size();
        return v;
    }

    // The top address byte picks the region and the mask leaves the offset in it. IWRAM wraps at
    // its full 0x8000 bytes, while an offset beyond the smaller EWRAM or ROM vectors makes `at`
    // throw. Other regions fall into the ROM branch: 0x0E000000 would become ROM offset 0, so such
    // addresses are stored as pointer values here and not written through.
    std::uint8_t* at(std::uint32_t address) {
        switch (address >> 24) {
            case 0x03:
                return &iwram.at(address & 0x7FFF);
            case 0x02:
                return &ewram.at(address & 0x3FFFF);
            default:
                return &rom.at(address & 0x1FFFFFF);
        }
    }
    void put8(std::uint32_t a, std::uint8_t v) { *at(a) = v; }
    // Low byte first, as the guest is little-endian; `put32` builds on this, so 0x03001000 is
    // stored as 00 10 00 03.
    void put16(std::uint32_t a, std::uint16_t v) {
        put8(a, static_cast<std::uint8_t>(v));
        put8(a + 1, static_cast<std::uint8_t>(v >> 8));
    }
    void put32(std::uint32_t a, std::uint32_t v) {
        put16(a, static_cast<std::uint16_t>(v));
        put16(a + 2, static_cast<std::uint16_t>(v >> 16));
    }

    // Sets the count, flag and ring index together, so a call that leaves out the later arguments
    // resets them to 0. The records are untouched: a test calls `voice` for those, in either
    // order.
    void driver(std::uint8_t count, std::uint8_t driver_flag = 0, std::uint8_t ring_slot = 0) {
        put8(kState, count);
        put8(kState + 0x10E, driver_flag);
        put8(kState + 0xF0, ring_slot);
    }

    // Voice `i`: its table entry and its record.
    void voice(std::uint32_t i, const ChunkVoice& v) {
        // Records lie 28 bytes apart, so voice 1 starts at 0x0300131C. The first four bytes of a
        // record are left as they are, and `v.slot` is not stored: the hook reports the record's
        // own address as the slot.
        const std::uint32_t record = kRecords + 28 * i;
        put32(kTable + 4 * i, record);
        put32(record + 0x04, v.cur);
        put32(record + 0x08, v.end);
        put32(record + 0x0C, v.loop);
        put32(record + 0x10, v.loop_len);
        put16(record + 0x14, v.step);
        put16(record + 0x16, v.frac);
        put8(record + 0x18, v.vol_l);
        put8(record + 0x19, v.vol_r);
        put8(record + 0x1A, v.invert_r);
        put8(record + 0x1B, v.voice_flag);
    }

    // Values are given as signed ints and stored as their low byte, so -100 becomes 0x9C, which
    // the mixer reads back as -100.
    void samples(std::uint32_t address, const std::vector<int>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            put8(address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(bytes[i]));
    }
};

// Step 0x1000 is one byte per output, as the fraction has 12 bits. The volumes default to full
// left and silent right, and the loop fields keep their defaults, which the prediction cases play
// as a one-shot.
ChunkVoice gax_voice(std::uint32_t cur, std::uint32_t end, std::uint8_t vol_l = 255, std::uint8_t vol_r = 0) {
    ChunkVoice v;
    v.cur = cur;
    v.end = end;
    v.step = 0x1000;
    v.vol_l = vol_l;
    v.vol_r = vol_r;
    return v;
}

TEST(GaxHq, HookPcsNamesTheChunkRoutineOnly) {
    const GaxHq hq;
    // The 7s are sentinels: they show that a capacity of 0 writes nothing, and that a capacity of
    // 4 still fills just the first entry.
    std::uint32_t out[4] = {7, 7, 7, 7};
    EXPECT_EQ(hq.hook_pcs(out, 0), 0u);
    EXPECT_EQ(out[0], 7u);
    EXPECT_EQ(hq.hook_pcs(out, 4), 1u);
    EXPECT_EQ(out[0], kHook);
    EXPECT_EQ(out[1], 7u);
    EXPECT_EQ(out[3], 7u);
}

TEST(GaxHq, HookTakesASnapshotOfTheVoices) {
    // `voices` and `fallback` describe the newest chunk, so in rows that expect no chunk they are
    // placeholders and go unchecked.
    struct Case {
        const char* name;
        std::function<void(GaxMemory&)> arrange;
        std::uint32_t pc;
        std::uint64_t hooks;
        std::size_t chunks;
        std::size_t voices;  // of the queued chunk
        bool fallback;
    };
    // `count` is what the driver claims and `records` is how many really exist, so the two can
    // disagree. The inner lambda captures by copy because it runs after this call has returned.
    // Voice 0 alone carries the flag, so one flagged voice is enough for a fallback.
    const auto voices = [](std::uint8_t count, std::uint32_t records, std::uint8_t flag, std::uint8_t voice_flag) {
        return [=](GaxMemory& m) {
            m.driver(count, flag);
            for (std::uint32_t i = 0; i < records; ++i) {
                ChunkVoice v = gax_voice(kSamples, kSamples + 16);
                v.voice_flag = i == 0 ? voice_flag : 0;
                m.voice(i, v);
            }
        };
    };
    // The rows separate three outcomes. A foreign pc is not even counted, a bad driver pointer
    // counts the hook but queues nothing, and a bad table or record still queues a chunk with
    // whichever voices could be read. A fallback needs both the driver's flag and a voice's flag.
    const std::vector<Case> cases = {
        {"another pc", voices(1, 1, 0, 0), kHook + 4, 0, 0, 0, false},
        {"the thumb form", voices(1, 1, 0, 0), kHook | 1, 1, 1, 1, false},
        {"driver pointer outside IWRAM", [](GaxMemory& m) { m.put32(0x030065E0, 0x02000000); }, kHook, 1, 0, 0, false},
        {"driver pointer past IWRAM", [](GaxMemory& m) { m.put32(0x030065E0, 0x03008000); }, kHook, 1, 0, 0, false},
        {"no voices", voices(0, 3, 0, 0), kHook, 1, 1, 0, false},
        {"200 voices read 16 pointers", voices(200, 20, 0, 0), kHook, 1, 1, 16, false},
        {"voice flag without the driver flag", voices(2, 2, 0, 1), kHook, 1, 1, 2, false},
        {"voice flag with the driver flag", voices(2, 2, 1, 1), kHook, 1, 1, 2, true},
        {"null entries are skipped",
         [](GaxMemory& m) {
             // Three voices are claimed but just entry 1 is filled, so the zero pointers on both
             // sides of it have to be passed over without ending the scan.
             m.driver(3);
             m.voice(1, gax_voice(kSamples, kSamples + 16));
         },
         kHook, 1, 1, 1, false},
        {"a record cut by the end of IWRAM",
         [](GaxMemory& m) {
             m.driver(2);
             m.voice(0, gax_voice(kSamples, kSamples + 16));
             // A 28-byte record at 0x03007FF0 would run to 0x0300800C, 12 bytes past IWRAM. It is
             // dropped whole, while voice 0 stays in the chunk.
             m.put32(kTable + 4, 0x03007FF0);
         },
         kHook, 1, 1, 1, false},
        {"a voice table outside the view",
         [](GaxMemory& m) {
             m.driver(4);
             m.put32(kState + 0xC4, 0x0E000000);
         },
         kHook, 1, 1, 0, false},
        {"records anywhere",
         [](GaxMemory& m) {
             m.driver(255, 1);
             // Adding a record's length to these pointers wraps past 32 bits, so a bounds check on
             // the wrapped end alone would let them through. The driver flag is set, but with no
             // voice read there is no fallback.
             for (std::uint32_t i = 0; i < 16; ++i) m.put32(kTable + 4 * i, 0xFFFFFFF0 + i);
         },
         kHook, 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GaxMemory memory;
        c.arrange(memory);
        GaxHq hq;
        hq.on_hook(c.pc, false, memory.view());
        EXPECT_EQ(hq.stats().hooks, c.hooks);
        ASSERT_EQ(hq.chunks().size(), c.chunks);
        // `back()` on an empty queue is undefined, so rows without a chunk stop here.
        if (c.chunks == 0) continue;
        EXPECT_EQ(hq.chunks().back().voices.size(), c.voices);
        EXPECT_EQ(hq.chunks().back().fallback, c.fallback);
    }

    // An unreadable driver pointer: no IWRAM in the view at all.
    GaxHq hq;
    gba::MemView no_iwram = GaxMemory().view();
    no_iwram.iwram = nullptr;
    hq.on_hook(kHook, false, no_iwram);
    EXPECT_EQ(hq.stats().hooks, 1u);
    EXPECT_TRUE(hq.chunks().empty());
}

TEST(GaxHq, SnapshotHoldsEveryFieldOfTheRecord) {
    GaxMemory memory;
    memory.driver(1);
    // The values differ from field to field, and the wide ones from byte to byte, so a swapped
    // offset, a narrow read or a wrong byte order shows up as a mismatch.
    ChunkVoice v;
    v.cur = 0x08001234;
    v.end = 0x08001000;
    v.loop = 0x08001100;
    v.loop_len = 0x55;
    v.step = 0x1A2B;
    v.frac = 0x0FED;
    v.vol_l = 0x81;
    v.vol_r = 0x7F;
    v.invert_r = 1;
    v.voice_flag = 3;
    memory.voice(0, v);
    GaxHq hq;
    hq.on_hook(kHook, true, memory.view());
    ASSERT_EQ(hq.chunks().size(), 1u);
    const ChunkVoice& got = hq.chunks().front().voices.at(0);
    EXPECT_EQ(got.slot, kRecords);
    EXPECT_EQ(got.cur, v.cur);
    EXPECT_EQ(got.end, v.end);
    EXPECT_EQ(got.loop, v.loop);
    EXPECT_EQ(got.loop_len, v.loop_len);
    EXPECT_EQ(got.step, v.step);
    EXPECT_EQ(got.frac, v.frac);
    EXPECT_EQ(got.vol_l, v.vol_l);
    EXPECT_EQ(got.vol_r, v.vol_r);
    EXPECT_EQ(got.invert_r, v.invert_r);
    EXPECT_EQ(got.voice_flag, v.voice_flag);
}

TEST(GaxHq, QueueKeepsTheSixNewestChunksAndResetEmptiesIt) {
    GaxMemory memory;
    for (std::uint32_t i = 0; i < 7; ++i) memory.voice(i, gax_voice(kSamples, kSamples + 8));
    GaxHq hq;
    // Each chunk is marked by its voice count, 0 to 6, so the sizes tell which ones survive. Seven
    // hooks into six places push out the one with 0 voices, leaving 1 at the front and 6 at the
    // back.
    for (std::uint8_t count = 0; count < 7; ++count) {
        memory.driver(count);
        hq.on_hook(kHook, false, memory.view());
    }
    ASSERT_EQ(hq.chunks().size(), 6u);
    EXPECT_EQ(hq.chunks().front().voices.size(), 1u) << "the first chunk (no voices) was dropped";
    EXPECT_EQ(hq.chunks().back().voices.size(), 6u);

    float a = 0.5f, b = 0.5f;
    EXPECT_FALSE(hq.render(32768, a, b)) << "the guest's output plays";
    hq.reset();
    EXPECT_TRUE(hq.chunks().empty());
    EXPECT_EQ(hq.stats().hooks, 7u) << "statistics stay";
}

// The prediction of one chunk of `voices` over `samples` laid at kSamples.
Prediction gax_predicted(const std::vector<ChunkVoice>& voices, const std::vector<int>& samples) {
    GaxMemory memory;
    memory.samples(kSamples, samples);
    Chunk chunk;
    chunk.voices = voices;
    Prediction p;
    sunvault::gax_predict(chunk, memory.view(), p);
    return p;
}

// Lies outside the clamped range -127..127, so it can't be mistaken for a real expected output.
constexpr int kGaxAny = 1000;

// Widens the bytes to ints so that a failed comparison prints numbers and not characters. `count`
// must not exceed 128.
std::vector<int> gax_series(const std::array<std::int8_t, 128>& samples, std::size_t count) {
    return std::vector<int>(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count));
}

TEST(GaxHq, PredictionFollowsTheGuestMixer) {
    // The right side has no "any" marker: its remaining outputs are compared in each row, which is
    // why the looping voices keep a right volume of 0.
    struct Case {
        const char* name;
        std::vector<ChunkVoice> voices;
        std::vector<int> samples;  // at kSamples
        std::vector<int> left;     // the first outputs; every later one is `left_rest`
        int left_rest;             // kGaxAny: a looping voice goes on
        std::vector<int> right;
        int right_rest;
    };
    // Plays bytes 0 to 3, then repeats 8 to 10. The loop runs from `loop` for `loop_len` bytes and
    // is separate from the stretch before `end`.
    ChunkVoice looping = gax_voice(kSamples, kSamples + 4);
    looping.loop = kSamples + 8;
    looping.loop_len = 3;
    // At two bytes per output the positions are 0, 2 and then 4, one past the end at 3. That one
    // byte carries over to loop + 1, giving byte 9 (21), then 11 (23), then 13, which is again one
    // too far and returns to 9.
    ChunkVoice long_step = gax_voice(kSamples, kSamples + 3);
    long_step.loop = kSamples + 8;
    long_step.loop_len = 4;
    long_step.step = 0x2000;
    // Positions 0, 0.5, 1 and 1.5 give 0, 50, 100 and 100. The last output is not blended with the
    // byte at the end, which would have made it 50.
    ChunkVoice half_step = gax_voice(kSamples, kSamples + 2);
    half_step.step = 0x800;
    // Two such voices over -100 add up to -200 on the left and +200 on the inverted right, so both
    // clamps are reached. The end at 200 keeps them playing through all 128 outputs.
    ChunkVoice inverted = gax_voice(kSamples, kSamples + 200, 255, 255);
    inverted.invert_r = 1;
    ChunkVoice flagged = gax_voice(kSamples, kSamples + 200);
    flagged.voice_flag = 1;
    // An end below the position means the voice runs downward. It plays bytes 3 and 2, reaches its
    // end at 1 and jumps to `loop`, which is here the top of the loop: bytes 12 and 11 repeat,
    // giving 30, 21, 30.
    ChunkVoice backward_loop = gax_voice(kSamples + 3, kSamples + 1);
    backward_loop.loop = kSamples + 12;
    backward_loop.loop_len = 2;
    const std::vector<int> ramp = {1, 2, 3, 4, 5, 6};
    const std::vector<Case> cases = {
        {"forward one-shot",
         {gax_voice(kSamples, kSamples + 10)},
         std::vector<int>(10, 64),
         std::vector<int>(10, 64),
         0,
         {},
         0},
        {"looping at loop + loop_len",
         {looping},
         {10, 11, 12, 13, 0, 0, 0, 0, 20, 21, 22},
         {10, 11, 12, 13, 20, 21, 22, 20, 21, 22, 20},
         kGaxAny,
         {},
         0},
        {"overshooting the end carries into the loop",
         {long_step},
         {10, 11, 12, 13, 0, 0, 0, 0, 20, 21, 22, 23},
         {10, 12, 21, 23, 21, 23},
         kGaxAny,
         {},
         0},
        {"interpolated by the fraction", {half_step}, {0, 100}, {0, 50, 100, 100}, 0, {}, 0},
        {"backward one-shot stops at its end", {gax_voice(kSamples + 5, kSamples + 1)}, ramp, {6, 5, 4, 3}, 0, {}, 0},
        {"backward looping",
         {backward_loop},
         {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 20, 21, 30},
         {4, 3, 30, 21, 30, 21, 30},
         kGaxAny,
         {},
         0},
        {"volume is one more than its value",
         {gax_voice(kSamples, kSamples + 4, 127, 1)},
         {64, 64, 64, 64},
         {32, 32, 32, 32},
         0,
         {0, 0, 0, 0},
         0},
        {"clamped to -127..127",
         {inverted, inverted},
         std::vector<int>(200, -100),
         {-127, -127},
         -127,
         {127, 127},
         127},
        {"a flagged voice is left out", {flagged}, std::vector<int>(200, 64), {}, 0, {}, 0},
        {"unreadable samples read as 0", {gax_voice(0x0E000000, 0x0E000100)}, {}, {}, 0, {}, 0},
        {"loop bounds past the samples",
         {[] {
             // Starts two bytes before the end of the 0x2000-byte ROM, with an end and a loop end
             // far beyond it. ROM is zero here, so the row checks that the prediction finishes and
             // that unreadable positions count as 0.
             ChunkVoice v = gax_voice(0x08001FFE, 0x08002004);
             v.loop = 0x08001FFF;
             v.loop_len = 0x7FFFFFFF;
             return v;
         }()},
         {},
         {},
         0,
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Prediction p = gax_predicted(c.voices, c.samples);
        EXPECT_EQ(gax_series(p.left, c.left.size()), c.left);
        // Checks the tail as well, so a voice that plays on past its end fails. Looping rows skip
        // it, since their expected list already covers the wrap.
        for (std::size_t i = c.left.size(); i < 128 && c.left_rest != kGaxAny; ++i)
            ASSERT_EQ(p.left[i], c.left_rest) << i;
        EXPECT_EQ(gax_series(p.right, c.right.size()), c.right);
        for (std::size_t i = c.right.size(); i < 128; ++i) ASSERT_EQ(p.right[i], c.right_rest) << i;
    }
}

// A driver with one forward voice over bytes of 40, the rings in EWRAM.
GaxMemory gax_verify_memory(std::uint8_t ring_slot) {
    GaxMemory memory;
    memory.samples(kSamples, std::vector<int>(200, 40));
    memory.driver(1, 0, ring_slot);
    memory.voice(0, gax_voice(kSamples, kSamples + 200, 255, 127));
    return memory;
}

// Writes what the guest mixer would have produced into ring slot `slot`.
void gax_write_ring(GaxMemory& memory, const Prediction& p, std::uint32_t slot, int wrong_bytes = 0) {
    for (std::uint32_t i = 0; i < 128; ++i) {
        memory.put8(kLeftRing + slot * 128 + i,
                    static_cast<std::uint8_t>(p.left[i] + (i < std::uint32_t(wrong_bytes))));
        memory.put8(kRightRing + slot * 128 + i, static_cast<std::uint8_t>(p.right[i]));
    }
}

TEST(GaxHq, VerifyFindsTheSlotTheGuestWrote) {
    GaxMemory memory = gax_verify_memory(2);
    GaxHq hq({.verify = true});
    hq.on_hook(kHook, false, memory.view());
    ASSERT_TRUE(hq.prediction().valid);
    EXPECT_EQ(hq.prediction().left[0], 40);
    EXPECT_EQ(hq.prediction().right[0], 20);
    EXPECT_EQ(hq.stats().verify_chunks, 0u) << "nothing to compare yet";

    // The guest wrote the chunk one slot after the driver's index 2: slot 0.
    const Prediction first = hq.prediction();
    gax_write_ring(memory, first, 0);
    hq.on_hook(kHook, false, memory.view());
    EXPECT_EQ(hq.stats().verify_chunks, 1u);
    EXPECT_EQ(hq.stats().verify_exact, 1u);
    // The slot is kept as a distance from the driver's index, not as an absolute number: index 2
    // plus 1 wraps to slot 0 of three.
    EXPECT_EQ(hq.stats().verify_slot, 1);
    EXPECT_EQ(hq.stats().verify_diff_bytes, 0u);

    // A later chunk found two slots on, with 3 bytes off.
    gax_write_ring(memory, hq.prediction(), 0, 0);
    gax_write_ring(memory, hq.prediction(), 1, 3);
    gax_write_ring(memory, hq.prediction(), 2, 0);
    // Spoils the left side of slots 0 and 2 with 99, so slot 1, with its 3 wrong bytes, is the
    // closest match. It lies two on from index 2, yet `verify_slot` must keep the distance found
    // first.
    for (std::uint32_t i = 0; i < 128; ++i) memory.put8(kLeftRing + i, 99), memory.put8(kLeftRing + 256 + i, 99);
    hq.on_hook(kHook, false, memory.view());
    EXPECT_EQ(hq.stats().verify_chunks, 2u);
    EXPECT_EQ(hq.stats().verify_exact, 1u);
    EXPECT_EQ(hq.stats().verify_diff_bytes, 3u);
    EXPECT_EQ(hq.stats().verify_slot, 1) << "the first verified chunk fixed the slot";

    // Rings that cannot be read do not count.
    memory.put32(kState + 0xE4, 0x0E000000);
    hq.on_hook(kHook, false, memory.view());  // predicts with the unreadable ring
    hq.on_hook(kHook, false, memory.view());
    EXPECT_EQ(hq.stats().verify_chunks, 3u) << "only the chunk predicted before the rings moved";
}

TEST(GaxHq, FallbackChunksAreNotPredicted) {
    GaxMemory memory = gax_verify_memory(0);
    ChunkVoice flagged = gax_voice(kSamples, kSamples + 200);
    flagged.voice_flag = 1;
    memory.voice(0, flagged);
    // Both flags are needed for a fallback; with the voice's flag alone the chunk would still be
    // predicted, just without that voice.
    memory.driver(1, 1);
    GaxHq hq({.verify = true});
    hq.on_hook(kHook, false, memory.view());
    EXPECT_FALSE(hq.prediction().valid);
    // The second hook is the one that would compare, so it is needed to show that an invalid
    // prediction leaves the count at 0.
    hq.on_hook(kHook, false, memory.view());
    EXPECT_EQ(hq.stats().verify_chunks, 0u);
}

// The reason matters beyond the printed text: "exit" also finishes the captures, so a test that
// wants them written must pass exactly that.
std::string gax_summary(const GaxHq& hq, const char* reason) {
    testing::internal::CaptureStderr();
    hq.log_summary(reason);
    return testing::internal::GetCapturedStderr();
}

TEST(GaxHq, SummaryLine) {
    GaxMemory memory = gax_verify_memory(2);
    GaxHq plain;
    // Two hooks here as well, so the missing verify part of the line comes from the switch and not
    // from a lack of chunks.
    plain.on_hook(kHook, false, memory.view());
    plain.on_hook(kHook, false, memory.view());
    EXPECT_EQ(gax_summary(plain, "exit"),
              "[sunvault] native mixer (exit): chunk hooks 2, rendered 0.0 s, fallback 0.0%\n");

    GaxHq verifying({.verify = true});
    verifying.on_hook(kHook, false, memory.view());
    // The ring has to be filled between the hooks: the first hook makes the prediction and the
    // second reads the ring for it.
    gax_write_ring(memory, verifying.prediction(), 0);
    verifying.on_hook(kHook, false, memory.view());
    EXPECT_EQ(gax_summary(verifying, "background"),
              "[sunvault] native mixer (background): chunk hooks 2, rendered 0.0 s, fallback 0.0%, verify chunks 1 "
              "exact 1 (slot +1), differing bytes 0\n");
}

TEST(GaxHq, CapturesAreWrittenAtExitOnly) {
    const kvtest::TempDir dir;
    const std::string base = dir.file("cap");
    GaxMemory memory = gax_verify_memory(2);
    {
        GaxHq hq({.wav_path = base});
        EXPECT_TRUE(hq.verifying()) << "a capture path switches verify on";
        for (int i = 0; i < 3; ++i) hq.on_hook(kHook, false, memory.view());  // two chunks verified
        const std::string background = gax_summary(hq, "background");
        EXPECT_EQ(background.find("wrote"), std::string::npos);
        EXPECT_FALSE(kvtest::file_exists(base + "_hardware.wav")) << "only at exit";

        const std::string exit = gax_summary(hq, "exit");
        EXPECT_NE(exit.find("[sunvault] wrote " + base + "_hardware.wav\n"), std::string::npos) << exit;
        EXPECT_FALSE(kvtest::file_exists(base + "_native.wav")) << "nothing rendered, nothing captured";
    }
    const std::vector<u8> wav = kvtest::read_bytes(base + "_hardware.wav");
    // Two verified chunks of 128 frames, each frame two 16-bit samples: 1024 bytes after a 44-byte
    // header.
    const std::uint32_t data_bytes = 2 * 128 * 4;
    ASSERT_EQ(wav.size(), 44u + data_bytes);
    // Each byte is widened to unsigned before its shift, since shifting a top byte of 0x80 or more
    // by 24 as an int would run into the sign bit.
    const auto u32_at = [&](std::size_t at) {
        return std::uint32_t{wav[at]} | std::uint32_t{wav[at + 1]} << 8 | std::uint32_t{wav[at + 2]} << 16 |
               std::uint32_t{wav[at + 3]} << 24;
    };
    const auto u16_at = [&](std::size_t at) { return static_cast<std::uint16_t>(wav[at] | wav[at + 1] << 8); };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8, plus the
    // data: 1060.
    EXPECT_EQ(u32_at(4), data_bytes + 36);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(16), 16u);
    EXPECT_EQ(u16_at(20), 1u);
    EXPECT_EQ(u16_at(22), 2u);
    // 8192 frames a second, the guest mixer's rate and not an output rate. At 128 frames a chunk
    // lasts 1/64 s.
    EXPECT_EQ(u32_at(24), 8192u);
    EXPECT_EQ(u32_at(28), 8192u * 4);
    EXPECT_EQ(u16_at(32), 4u);
    EXPECT_EQ(u16_at(34), 16u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(u32_at(40), data_bytes);
    // The rings were never filled in this test and hold zeros, so 10240 can only come from the
    // prediction. The 8-bit output is scaled by 256 to 16 bits.
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(44)), 40 * 256) << "left, as predicted";
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(46)), 20 * 256) << "right";
    // The data grows in a temporary file that takes its final name at exit, so none may be left
    // over.
    EXPECT_FALSE(kvtest::file_exists(base + "_hardware.wav.tmp"));
}

TEST(GaxHq, CaptureFolderThatCannotBeWrittenGivesOneLine) {
    const kvtest::TempDir dir;
    // The parent folder does not exist, so the file can't be opened. The hooks must go on working
    // regardless, and the failure shows up at exit.
    const std::string base = dir.file("missing/cap");
    GaxMemory memory = gax_verify_memory(2);
    GaxHq hq({.wav_path = base});
    for (int i = 0; i < 3; ++i) hq.on_hook(kHook, false, memory.view());
    const std::string exit = gax_summary(hq, "exit");
    const std::size_t summary_end = exit.find('\n');
    ASSERT_NE(summary_end, std::string::npos);
    // Compares everything after the summary line, so a message repeated per chunk or per file
    // would fail too.
    EXPECT_EQ(exit.substr(summary_end + 1), "[sunvault] could not write the native mixer's captures at " + base + "\n");
}

// Without an exit summary the capture counts as unfinished: the destructor removes the temporary
// file and does not give it the final name.
TEST(GaxHq, DestructionLeavesNoUnfinishedCapture) {
    const kvtest::TempDir dir;
    const std::string base = dir.file("cap");
    {
        GaxMemory memory = gax_verify_memory(2);
        GaxHq hq({.wav_path = base});
        for (int i = 0; i < 3; ++i) hq.on_hook(kHook, false, memory.view());
        EXPECT_TRUE(kvtest::file_exists(base + "_hardware.wav.tmp")) << "the capture streams as it grows";
    }
    EXPECT_FALSE(kvtest::file_exists(base + "_hardware.wav.tmp"));
    EXPECT_FALSE(kvtest::file_exists(base + "_hardware.wav"));
}

// The program's own mixer reads its switches once, before main.
TEST(GaxHqSwitchesChild, Report) {
    if (!kvtest::in_child()) GTEST_SKIP() << "run by GaxHq.SwitchesAreReadAtStart";
    // The brackets mark where the path ends, so a report with an empty path can't match one that
    // has a path.
    std::printf("dequant=%d verify=%d wav=[%s]\n", sunvault::g_gax_hq.dequantizer().enabled,
                sunvault::g_gax_hq.verifying(), sunvault::g_gax_hq.wav_path().c_str());
}

// Each case needs a fresh process, because this one's global mixer has already read its
// environment. The rows show that "0" turns dequantizing off while "off" does not, and that a
// capture path turns verify on even against an explicit "0".
TEST(GaxHq, SwitchesAreReadAtStart) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* report;
    };
    const std::vector<Case> cases = {
        {{}, "dequant=1 verify=0 wav=[]"},
        {{{"SUNVAULT_GAX_DEQUANT", ""}}, "dequant=1 verify=0 wav=[]"},
        {{{"SUNVAULT_GAX_DEQUANT", "0"}}, "dequant=0 verify=0 wav=[]"},
        {{{"SUNVAULT_GAX_DEQUANT", "off"}}, "dequant=1 verify=0 wav=[]"},
        {{{"SUNVAULT_GAX_VERIFY", "1"}}, "dequant=1 verify=1 wav=[]"},
        {{{"SUNVAULT_GAX_VERIFY", "0"}}, "dequant=1 verify=0 wav=[]"},
        {{{"SUNVAULT_GAX_WAV", ""}}, "dequant=1 verify=0 wav=[]"},
        {{{"SUNVAULT_GAX_WAV", "/tmp/x"}, {"SUNVAULT_GAX_VERIFY", "0"}}, "dequant=1 verify=1 wav=[/tmp/x]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        const kvtest::ChildResult r = kvtest::run_test_in_child("GaxHqSwitchesChild.Report", c.env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // The exit code is not enough on its own, as a child that skipped its test would also
        // return 0; the report must really have been printed.
        EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
    }
}

}  // namespace
