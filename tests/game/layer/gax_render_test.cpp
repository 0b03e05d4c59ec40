// The native mix itself: voices matched against the snapshots the hook
// queues, their fades and ramps, the resampler, the limiter and the soft
// clip, over square-wave and constant sample data in a small "ROM".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/layer/gax_hq.h"
#include "tests/support/test_support.h"

namespace {

using sunvault::ChunkVoice;
using sunvault::GaxHq;

constexpr std::uint32_t kRigHook = 0x0802FFD8;
constexpr std::uint32_t kRigState = 0x03001000;
constexpr std::uint32_t kRigTable = 0x03001200;
constexpr std::uint32_t kRigRecords = 0x03001300;
constexpr std::uint32_t kConstant = 0x08000400;  // 0x400 bytes of `level` (and 0x400 either side)
constexpr std::uint32_t kSquare = 0x08001000;    // +64 / -64, 32 bytes each, 0x400 bytes
constexpr std::uint32_t kRigRate = 32768;
constexpr int kChunk = 512;    // output samples per chunk at 32768 Hz
constexpr int kWarmUp = 65;    // the limiter's delay there

// Guest memory with the driver's state block, a mixer, and the snapshots
// it is fed through the hook as the game feeds them.
struct RenderRig {
    std::vector<std::uint8_t> iwram = std::vector<std::uint8_t>(0x8000);
    std::vector<std::uint8_t> ewram = std::vector<std::uint8_t>(0x1000);
    std::vector<std::uint8_t> rom = std::vector<std::uint8_t>(0x4000);
    GaxHq hq;

    explicit RenderRig(int level = 100, sunvault::GaxHqSwitches switches = {.dequant = false})
        : hq(switches) {
        put32(0x030065E0, kRigState);
        put32(kRigState + 0xC4, kRigTable);
        put32(kRigState + 0xE4, 0x0E000000);  // rings outside the view
        put32(kRigState + 0xE8, 0x0E000200);
        // The level runs on beyond the constant sample on both sides, as a
        // sample's own bytes lie around its loop.
        for (std::uint32_t i = 0; i < 0xC00; ++i) rom[i] = static_cast<std::uint8_t>(level);
        for (std::uint32_t i = 0; i < 0x400; ++i)
            rom[(kSquare & 0xFFFF) + i] = static_cast<std::uint8_t>((i / 32) % 2 == 0 ? 64 : -64);
    }

    std::uint8_t& at(std::uint32_t a) { return (a >> 24) == 3 ? iwram.at(a & 0x7FFF) : rom.at(a & 0xFFFF); }
    void put32(std::uint32_t a, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) at(a + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void put16(std::uint32_t a, std::uint16_t v) {
        at(a) = static_cast<std::uint8_t>(v), at(a + 1) = static_cast<std::uint8_t>(v >> 8);
    }
    gba::MemView view() const {
        gba::MemView v;
        v.iwram = iwram.data(), v.iwram_size = iwram.size();
        v.ewram = ewram.data(), v.ewram_size = ewram.size();
        v.rom = rom.data(), v.rom_size = rom.size();
        return v;
    }

    // One chunk routine entry with these voices (slot = record address).
    void hook(const std::vector<ChunkVoice>& voices, bool fallback = false) {
        at(kRigState) = static_cast<std::uint8_t>(voices.size());
        at(kRigState + 0x10E) = fallback ? 1 : 0;
        for (std::uint32_t i = 0; i < voices.size(); ++i) {
            const ChunkVoice& v = voices[i];
            const std::uint32_t r = kRigRecords + 28 * i;
            put32(kRigTable + 4 * i, r);
            put32(r + 0x04, v.cur);
            put32(r + 0x08, v.end);
            put32(r + 0x0C, v.loop);
            put32(r + 0x10, v.loop_len);
            put16(r + 0x14, v.step);
            put16(r + 0x16, v.frac);
            at(r + 0x18) = v.vol_l;
            at(r + 0x19) = v.vol_r;
            at(r + 0x1A) = v.invert_r;
            at(r + 0x1B) = fallback ? 1 : 0;
        }
        hq.on_hook(kRigHook, false, view());
    }

    struct Out {
        bool ok;
        float l, r;
    };
    std::vector<Out> render(int n, std::uint32_t rate = kRigRate) {
        std::vector<Out> out;
        for (int i = 0; i < n; ++i) {
            Out o{false, 1000.0f, 1000.0f};
            o.ok = hq.render(rate, o.l, o.r);
            out.push_back(o);
        }
        return out;
    }
};

// A looping voice over the whole of a 0x400-byte sample.
ChunkVoice looping(std::uint32_t sample, std::uint32_t cur, std::uint8_t vol_l = 255, std::uint8_t vol_r = 0,
                   std::uint16_t step = 0x1000) {
    ChunkVoice v;
    v.cur = cur;
    v.end = sample + 0x400;
    v.loop = sample;
    v.loop_len = 0x400;
    v.step = step;
    v.vol_l = vol_l;
    v.vol_r = vol_r;
    return v;
}

TEST(GaxRender, TimingFollowsTheOutputRate) {
    struct Case {
        std::uint32_t rate;
        int per_chunk, attack, release, ramp, lookahead;
    };
    for (const Case& c : {Case{32768, 512, 32, 102, 512, 65}, Case{320, 5, 1, 1, 5, 8},
                          Case{3999, 62, 3, 12, 62, 8}, Case{48000, 750, 46, 150, 750, 96},
                          Case{262144, 4096, 256, 819, 4096, 511}}) {
        SCOPED_TRACE(c.rate);
        const sunvault::RenderTiming t = sunvault::render_timing(c.rate);
        EXPECT_EQ(t.samples_per_chunk, c.per_chunk);
        EXPECT_EQ(t.attack_len, c.attack);
        EXPECT_EQ(t.release_len, c.release);
        EXPECT_EQ(t.ramp_len, c.ramp);
        EXPECT_EQ(t.lookahead, c.lookahead);
    }
}

TEST(GaxRender, SincRowsSumToOne) {
    const sunvault::SincTable& table = sunvault::sinc_table();
    for (std::size_t p = 0; p < sunvault::kSincPhases; ++p) {
        double sum = 0;
        for (float w : table[p]) sum += w;
        ASSERT_NEAR(sum, 1.0, 1e-6) << "row " << p;
    }
    EXPECT_FLOAT_EQ(table[0][7], 1.0f) << "no offset: the sample itself";
    EXPECT_NEAR(table[512][7], table[512][8], 1e-7) << "half way: symmetric about the two neighbours";
}

// Render declines until two chunks are queued, and then gives exactly the
// limiter's delay of silence before the voices are heard; a reset starts
// that over.
TEST(GaxRender, StartsWithTwoChunksAndAWarmUp) {
    RenderRig rig;
    float l = 7, r = 7;
    EXPECT_FALSE(rig.hq.render(0, l, r));
    rig.hook({looping(kConstant, kConstant)});
    EXPECT_FALSE(rig.hq.render(0, l, r));
    EXPECT_FALSE(rig.hq.render(kRigRate, l, r)) << "one chunk";
    EXPECT_EQ(l, 7.0f) << "declined samples are not written";
    EXPECT_EQ(rig.hq.stats().rendered, 0u);

    struct Case {
        std::uint32_t rate;
        int warm_up;
    };
    for (const Case& c : {Case{kRigRate, kWarmUp}, Case{3000, 8}, Case{320, 8}}) {
        SCOPED_TRACE(c.rate);
        rig.hq.reset();
        rig.hook({looping(kConstant, kConstant)});
        EXPECT_FALSE(rig.render(1, c.rate)[0].ok) << "reset empties the queue";
        rig.hook({looping(kConstant, kConstant + 32)});
        const auto out = rig.render(c.warm_up + 2, c.rate);
        for (int i = 0; i < c.warm_up; ++i) {
            ASSERT_TRUE(out[i].ok) << i;
            ASSERT_EQ(out[i].l, 0.0f) << i;
            ASSERT_EQ(out[i].r, 0.0f) << i;
        }
        EXPECT_GT(out[c.warm_up + 1].l, 0.0f) << "the note fades in";
        EXPECT_EQ(out[c.warm_up + 1].r, 0.0f) << "no right volume";
    }
}

// Steady mixes through the limiter and the soft clip.
TEST(GaxRender, LimiterAndSoftClipSettle) {
    struct Case {
        int level;
        int voices;
        float settled;
        const char* why;
    };
    for (const Case& c : {Case{100, 1, 100.0f, "below the knee: untouched"},
                          Case{115, 1, 114.857f, "above 110: bent toward 127, not limited"},
                          Case{-115, 1, -114.857f, "the bend is symmetric"},
                          Case{100, 2, 117.449f, "200 limited to 118, then bent"}}) {
        SCOPED_TRACE(c.why);
        RenderRig rig(c.level);
        std::vector<ChunkVoice> voices;
        for (std::uint32_t chunk = 0; chunk < 6; ++chunk) {
            voices.assign(c.voices, looping(kConstant, kConstant + 128 * chunk, 255, 255));
            rig.hook(voices);
        }
        const auto out = rig.render(kRigRate / 2);  // half a second
        EXPECT_NEAR(out.back().l, c.settled, 0.01);
        EXPECT_NEAR(out.back().r, c.settled, 0.01);
        float largest = 0;
        for (const auto& o : out) largest = std::max(largest, std::fabs(o.l));
        EXPECT_LT(largest, 127.0f);
    }
}

// The limiter's window maximum over a mix of spikes and quiet stretches,
// across changes of the output rate (and so of the window), is the largest
// magnitude among the window's ring entries, old contents included.
TEST(GaxRender, LimiterPeakIsTheWindowsLargest) {
    sunvault::LookaheadLimiter limiter;
    std::uint32_t noise = 12345;
    const auto next = [&noise] {
        noise = noise * 1103515245u + 12345u;
        return static_cast<float>(static_cast<int>(noise >> 16 & 0xFFFF) - 32768) / 128.0f;
    };
    struct Stretch {
        std::uint32_t rate;
        int samples;
        int spike_every;  // the rest is quiet
    };
    int n = 0;
    for (const Stretch& st : {Stretch{32768, 3000, 97}, Stretch{48000, 2000, 301}, Stretch{3000, 500, 5},
                              Stretch{262144, 3000, 700}, Stretch{32768, 1000, 1}}) {
        const std::int32_t window = sunvault::render_timing(st.rate).lookahead;
        for (int i = 0; i < st.samples; ++i, ++n) {
            const bool spike = i % st.spike_every == 0;
            const float l = spike ? next() : next() / 64;
            const float r = spike ? next() : next() / 64;
            float out_r = 0;
            limiter.run(l, r, st.rate, window, out_r);
            float largest = 0;
            for (std::int32_t back = 0; back < window; ++back) {
                const std::int32_t at = (limiter.pos - 1 - back + 2 * sunvault::LookaheadLimiter::kRing) %
                                        sunvault::LookaheadLimiter::kRing;
                largest = std::max({largest, std::fabs(limiter.left[at]), std::fabs(limiter.right[at])});
            }
            ASSERT_EQ(limiter.peak, largest) << "sample " << n << " at " << st.rate << " Hz";
        }
    }
}

// A note whose engine position jumps, or whose loop or direction changes,
// is a new voice faded in while the old one fades out; a small drift is
// the same note, and keeps the native position.
TEST(GaxRender, JumpsCrossFade) {
    const std::uint32_t cur = kConstant + 64;
    const std::uint32_t next = cur + 128;  // where a chunk at step 1 takes it
    struct Case {
        const char* what;
        ChunkVoice second;
        bool cross_fade;
    };
    ChunkVoice backwards = looping(kConstant, next);
    backwards.end = kConstant + 8;
    ChunkVoice new_loop = looping(kConstant, next);
    new_loop.loop = kConstant + 16;
    for (const Case& c : {Case{"on time", looping(kConstant, next), false},
                          Case{"3 bytes ahead", looping(kConstant, next + 3), false},
                          Case{"4 bytes ahead", looping(kConstant, next + 4), true},
                          Case{"4 bytes behind", looping(kConstant, next - 4), true},
                          Case{"new loop start", new_loop, true}, Case{"backwards", backwards, true}}) {
        SCOPED_TRACE(c.what);
        RenderRig rig;
        rig.hook({looping(kConstant, cur)});
        rig.hook({c.second});
        rig.render(kChunk + 1);  // the first chunk, and the start of the second
        const auto& voices = rig.hq.voices();
        if (!c.cross_fade) {
            ASSERT_EQ(voices.size(), 1u);
            EXPECT_NEAR(voices[0].pos, next + 0.25, 1e-9) << "the native position plays on";
            EXPECT_FLOAT_EQ(voices[0].env, 1.0f);
            continue;
        }
        ASSERT_EQ(voices.size(), 2u);
        EXPECT_TRUE(voices[0].releasing);
        EXPECT_FALSE(voices[1].releasing);
        EXPECT_FLOAT_EQ(voices[1].env, 1.0f / 32);
        rig.render(31);
        EXPECT_FLOAT_EQ(rig.hq.voices()[1].env, 1.0f) << "in over 32 samples";
        EXPECT_NEAR(rig.hq.voices()[0].env, 1.0f - 32.0f / 102, 1e-5) << "out over 102";
        rig.render(68);
        EXPECT_FALSE(rig.hq.voices()[0].ended);
        rig.render(3);
        EXPECT_TRUE(rig.hq.voices()[0].ended);
        EXPECT_EQ(rig.hq.voices()[0].env, 0.0f);
    }
}

// SUNVAULT_GAX_DEBUG reports every new note, and the voice of the same
// slot it replaces.
TEST(GaxRender, DebugLinesNameNotesAndResyncs) {
    RenderRig rig(100, {.dequant = false, .debug = true});
    rig.hook({looping(kConstant, kConstant, 255, 127)});
    rig.hook({looping(kConstant, kConstant + 200, 255, 127)});
    testing::internal::CaptureStderr();
    rig.render(kChunk + 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[gaxdbg] note t=0.0000 slot=03001300 cur=08000400 first=100 gl=1.000 gr=0.500\n"
              "[gaxdbg] resync t=0.0156 slot=03001300 ours=134218880.00 engine=134218952.00 loop=08000400/08000400 "
              "dir=1/1\n"
              "[gaxdbg] note t=0.0156 slot=03001300 cur=080004C8 first=100 gl=1.000 gr=0.500\n");
}

// A volume change ramps linearly over one chunk; an inverted right channel
// plays positive data negative.
TEST(GaxRender, VolumeRampsOverAChunk) {
    RenderRig rig(50);
    rig.hook({looping(kConstant, kConstant + 64, 255, 255)});
    ChunkVoice quieter = looping(kConstant, kConstant + 64 + 128, 127, 255);
    quieter.invert_r = 1;
    rig.hook({quieter});
    ChunkVoice after = quieter;
    after.cur += 128;
    rig.hook({after});
    rig.render(kChunk);
    const auto out = rig.render(kChunk + kWarmUp + 8);
    // Output i + kWarmUp is the mix of the second chunk's sample i.
    EXPECT_NEAR(out[kWarmUp - 1].l, 50.0f, 0.01) << "before the change";
    const float slope = (out[kWarmUp + 400].l - out[kWarmUp + 100].l) / 300;
    EXPECT_NEAR(slope, -25.0f / kChunk, 1e-4);
    for (int i = kWarmUp + 1; i < kWarmUp + kChunk - 1; ++i)
        ASSERT_NEAR(out[i + 1].l - out[i].l, slope, 1e-4) << "linear, at " << i;
    EXPECT_NEAR(out[kWarmUp + kChunk + 4].l, 25.0f, 0.01) << "after one chunk";
    EXPECT_NEAR(out[kWarmUp - 1].r, 50.0f, 0.01);
    EXPECT_NEAR((out[kWarmUp + 400].r - out[kWarmUp + 100].r) / 300, -100.0f / kChunk, 1e-4)
        << "the inverted right ramps through 0";
    EXPECT_NEAR(out.back().r, -50.0f, 0.01);
}

// With no chunk queued the voices play on and loop; a fallback chunk
// declines each of its samples and freezes them, and its flag holds until
// a new chunk comes.
TEST(GaxRender, DryQueueAndFallbackChunks) {
    {
        RenderRig rig;
        rig.hook({looping(kSquare, kSquare)});
        rig.hook({looping(kSquare, kSquare + 128)});
        const auto out = rig.render(20 * kChunk);  // 10240 bytes through a 1024-byte loop
        int sign_changes = 0;
        for (std::size_t i = out.size() - 4096; i + 1 < out.size(); ++i) {
            ASSERT_TRUE(out[i].ok);
            sign_changes += (out[i].l > 0) != (out[i + 1].l > 0);
        }
        EXPECT_EQ(sign_changes, 32) << "a square of 64-byte periods, 1024 bytes of it";
        ASSERT_EQ(rig.hq.voices().size(), 1u);
        EXPECT_GE(rig.hq.voices()[0].pos, kSquare);
        EXPECT_LT(rig.hq.voices()[0].pos, kSquare + 0x400);
    }
    {
        RenderRig rig;
        rig.hook({looping(kConstant, kConstant)});
        rig.hook({looping(kConstant, kConstant + 128)}, true);
        rig.hook({looping(kConstant, kConstant + 256)});
        rig.render(kChunk);
        const double frozen = rig.hq.voices()[0].pos;
        const auto during = rig.render(kChunk);
        for (const auto& o : during) ASSERT_FALSE(o.ok);
        EXPECT_EQ(rig.hq.stats().fallbacks, static_cast<std::uint64_t>(kChunk));
        EXPECT_EQ(rig.hq.voices()[0].pos, frozen) << "frozen during the fallback";
        EXPECT_TRUE(rig.render(1)[0].ok);
        ASSERT_EQ(rig.hq.voices().size(), 2u) << "the engine moved on 128 bytes: a new voice";
        EXPECT_TRUE(rig.hq.voices()[0].releasing);

        rig.hook({looping(kConstant, kConstant)}, true);
        rig.render(kChunk);
        const auto dry = rig.render(3 * kChunk);
        for (const auto& o : dry) ASSERT_FALSE(o.ok) << "the fallback holds while the queue is dry";
        // The fallback chunk, the new one's start, and three chunk lengths dry.
        EXPECT_EQ(rig.hq.stats().fallbacks, static_cast<std::uint64_t>(kChunk + 1 + 3 * kChunk));
    }
}

// A one-shot fades linearly over its last max(4, 16.384 x step) bytes,
// ends at its end and is then silent.
TEST(GaxRender, OneShotFadesOutAtItsEnd) {
    struct Case {
        std::uint16_t step;
        double fade_bytes;
    };
    for (const Case& c : {Case{0x1000, 16.384}, Case{0x3000, 49.152}}) {
        SCOPED_TRACE(c.step);
        RenderRig rig;
        ChunkVoice v;
        v.cur = kConstant + 16;
        v.end = kConstant + 16 + 96;
        v.step = c.step;
        v.vol_l = 255;
        rig.hook({v});
        rig.hook({});  // the driver is done with it
        const double ratio = c.step / 4096.0 / 4;  // bytes per output sample
        const int length = static_cast<int>(std::ceil(96 / ratio));
        const auto out = rig.render(kWarmUp + length + 64);
        for (int k = 40; k < length + 60; ++k) {
            const double remaining = 96 - k * ratio;
            const float got = out[kWarmUp + k].l;
            if (remaining > c.fade_bytes + 8) {
                ASSERT_NEAR(got, 100.0f, 0.01) << k;
            } else if (remaining > 8 && remaining < c.fade_bytes) {
                ASSERT_NEAR(got, 100.0 * remaining / c.fade_bytes, 0.01) << k;
            } else if (remaining <= 0) {
                ASSERT_EQ(got, 0.0f) << k;
            }
        }
        EXPECT_TRUE(rig.hq.voices()[0].ended);
        rig.render(2 * kChunk);
        EXPECT_TRUE(rig.hq.voices().empty()) << "removed at the next chunk start";
    }
}

// What the guest left inconsistent plays as silence or a clamped voice:
// never a read outside the view, never a division by zero.
TEST(GaxRender, InconsistentSnapshotsStayBounded) {
    const auto voice = [](std::uint32_t cur, std::uint32_t end, std::uint32_t loop, std::uint32_t loop_len,
                          std::uint16_t step) {
        ChunkVoice v;
        v.cur = cur, v.end = end, v.loop = loop, v.loop_len = loop_len, v.step = step;
        v.vol_l = v.vol_r = 255;
        return v;
    };
    struct Case {
        const char* what;
        ChunkVoice v;
    };
    for (const Case& c : {
             Case{"step 0", voice(kConstant, kConstant + 0x400, kConstant, 0x400, 0)},
             Case{"largest step", voice(kConstant, kConstant + 0x400, kConstant, 0x400, 0xFFFF)},
             Case{"loop length 0", voice(kConstant, kConstant + 16, kConstant, 0, 0x1000)},
             Case{"loop length 0, backwards", voice(kConstant + 16, kConstant, kConstant + 8, 0, 0x1000)},
             Case{"end before the position", voice(kConstant + 0x300, kConstant, 0, 0, 0x8000)},
             Case{"loop longer than memory", voice(kConstant, kConstant + 4, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFF)},
             Case{"past the end of ROM", voice(0x08003FF8, 0x08004400, 0x08003FFC, 0x400, 0x2000)},
             Case{"top of the address space", voice(0xFFFFFFF0, 0x00000010, 0xFFFFFFF8, 0x20, 0xFFFF)},
             Case{"outside the view", voice(0x0E000000, 0x0E001000, 0x0E000000, 0x1000, 0x1000)},
         }) {
        SCOPED_TRACE(c.what);
        RenderRig rig;
        for (int i = 0; i < 3; ++i) rig.hook({c.v});
        for (std::uint32_t rate : {kRigRate, 320u}) {
            for (const auto& o : rig.render(4 * kChunk, rate)) {
                ASSERT_TRUE(o.ok);
                ASSERT_TRUE(std::isfinite(o.l) && std::isfinite(o.r));
                ASSERT_LT(std::fabs(o.l), 127.0f);
                ASSERT_LT(std::fabs(o.r), 127.0f);
            }
        }
    }
}

// The native capture holds what render gave, times 256, from the first
// rendered sample.
TEST(GaxRender, NativeCaptureHoldsTheOutput) {
    const kvtest::TempDir dir;
    const std::string base = dir.file("cap");
    std::vector<RenderRig::Out> out;
    {
        RenderRig rig(115, {.dequant = false, .wav_path = base});
        for (int i = 0; i < 3; ++i) rig.hook({looping(kConstant, kConstant + 64, 255, 255)});
        out = rig.render(kChunk);
        testing::internal::CaptureStderr();
        rig.hq.log_summary("exit");
        testing::internal::GetCapturedStderr();
    }
    const std::vector<u8> wav = kvtest::read_bytes(base + "_native.wav");
    ASSERT_EQ(wav.size(), 44u + 4u * kChunk);
    EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, static_cast<int>(kRigRate));
    for (int i = 0; i < kChunk; ++i) {
        const auto at = [&](int off) { return static_cast<std::int16_t>(wav[44 + 4 * i + off] | wav[45 + 4 * i + off] << 8); };
        ASSERT_EQ(at(0), static_cast<std::int16_t>(out[i].l * 256)) << i;
        ASSERT_EQ(at(2), static_cast<std::int16_t>(out[i].r * 256)) << i;
    }
    EXPECT_EQ(wav[44 + 4 * 10], 0) << "warm-up";
    EXPECT_GT(static_cast<std::int16_t>(wav[44 + 4 * 500] | wav[45 + 4 * 500] << 8), 29000);
}

}  // namespace
