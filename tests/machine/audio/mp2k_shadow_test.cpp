// The sound driver's native re-render over driver state laid out by hand in
// IWRAM, EWRAM and a small ROM with the samples: driver ticks, envelopes,
// note starts, sample playback, the two mixes, the reverb and the trust the
// self-check gives the shadow output.
#include "machine/audio/mp2k_shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "src/platform/types.h"

namespace gba {
namespace {

constexpr u32 kShadowInfo = 0x03004000;    // the SoundInfo work area
constexpr u32 kWave = 0x08000100;    // plain: 0, 64, -32, 96, then 32s; 64 samples, no loop
constexpr u32 kShadowFlat = 0x08000400;    // plain: 64 samples of 64, looping from 0
constexpr u32 kPacked = 0x08000800;  // compressed: 128 samples, looping from 0
constexpr u64 kLongGap = 1000;       // ticks this far apart always re-time

// The ROM's compressed test block: a first sample of 120, then deltas that
// wrap past 127 at once (byte 1's high nibble, 9, is never used).
constexpr u8 kGoldenBlock[33] = {0x78, 0x97, 0x7F, 0x88, 0x12, 0xF0, 0x34, 0x56, 0x9A, 0xBC, 0xDE,
                                 0x0F, 0x77, 0x77, 0x77, 0x88, 0x88, 0x88, 0x11, 0x22, 0x33, 0x44,
                                 0x55, 0x66, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x23, 0x45};
constexpr i8 kGoldenSamples[64] = {
    120,  -87, -38, -39, -103, 89,  90,  94,  93,  93,  102, 118, -113, -77, -126, 94,
    69,   53,  44,  40,  40,   39,  88,  -119, -70, -21, 28, 77,  13,   -51, -115, 77,
    13,   -51, -50, -49, -45,  -41, -32, -23, -7,  9,   34,  59,  95,   -125, 95,  59,
    34,   9,   -7,  -23, -32,  -41, -45, -49, -50, -51, -51, -50, -46,  -37,  -21, 4};

struct Info {
    u8 reverb = 0, max_chans = 12, master_vol = 15, dma_period = 7;
    u32 spv = 224, pcm_freq = 13379;
};

struct Chan {
    u8 status = 0x80, type = 0, vol_r = 255, vol_l = 255, attack = 255, decay = 0, sustain = 255, release = 0,
       env = 0, echo_level = 0, echo_length = 0;
    u32 count = 0, freq = 65536, wav = kWave;
};

// Gain of envelope level `k` at master volume 15 and channel volume 255.
float full_gain(int k) { return static_cast<float>((k * 255) >> 8) / 256.0f; }

class Mp2kShadowTest : public ::testing::Test {
public:  // the case tables' setup functions reach in
    void SetUp() override {
        shadow.init({Mp2kSig{0x100, 0x03001001}});
        w32(0x03007FF0, kShadowInfo);
        sound_info({});
        wave(kWave, 0, 0, 64, {0, 64, -32, 96});
        for (u32 i = 4; i < 64; ++i) w8(kWave + 16 + i, 32);
        wave(kShadowFlat, 0x4000, 0, 64, {});
        for (u32 i = 0; i < 64; ++i) w8(kShadowFlat + 16 + i, 64);
        wave(kPacked, 0x4000, 0, 128, {});
        for (u32 b = 0; b < 2; ++b) std::memcpy(at(kPacked + 16 + 33 * b), kGoldenBlock, 33);
    }

    MemView view() const {
        return {rom.data(), rom.size(), ewram.data(), ewram.size(), iwram.data(), iwram.size()};
    }
    u8* at(u32 address) {
        switch (address >> 24) {
            case 0x02: return &ewram.at(address & 0x3FFFF);
            case 0x03: return &iwram.at(address & 0x7FFF);
            default: return &rom.at(address & 0x1FFFFFF);
        }
    }
    void w8(u32 address, u8 v) { *at(address) = v; }
    void w32(u32 address, u32 v) {
        for (u32 i = 0; i < 4; ++i) w8(address + i, static_cast<u8>(v >> (8 * i)));
    }

    void sound_info(const Info& s, u32 p = kShadowInfo) {
        w32(p, kMp2kLiveIdent);
        w8(p + 0x05, s.reverb);
        w8(p + 0x06, s.max_chans);
        w8(p + 0x07, s.master_vol);
        w8(p + 0x0B, s.dma_period);
        w32(p + 0x10, s.spv);
        w32(p + 0x14, s.pcm_freq);
    }
    // Copies the work area and its channels to `p` and points the driver there.
    void move_info(u32 p) {
        for (u32 i = 0; i < 0x50 + 64 * 12; ++i) w8(p + i, *at(kShadowInfo + i));
        w32(0x03007FF0, p);
    }
    static u32 channel_at(int i, u32 p = kShadowInfo) { return p + 0x50 + 64 * static_cast<u32>(i); }
    void channel(int i, const Chan& c, u32 p = kShadowInfo) {
        const u32 a = channel_at(i, p);
        const u8 bytes[] = {c.status, c.type, c.vol_r, c.vol_l, c.attack, c.decay, c.sustain, c.release};
        for (u32 j = 0; j < 8; ++j) w8(a + j, bytes[j]);
        w8(a + 0x09, c.env);
        w8(a + 0x0C, c.echo_level);
        w8(a + 0x0D, c.echo_length);
        w32(a + 0x18, c.count);
        w32(a + 0x20, c.freq);
        w32(a + 0x24, c.wav);
    }
    void wave(u32 address, u16 flags, u32 loop_start, u32 size, std::initializer_list<int> samples) {
        w8(address + 2, static_cast<u8>(flags));
        w8(address + 3, static_cast<u8>(flags >> 8));
        w32(address + 8, loop_start);
        w32(address + 12, size);
        u32 i = 0;
        for (int s : samples) w8(address + 16 + i++, static_cast<u8>(s));
    }

    // One driver tick, `kLongGap` samples after the last one.
    void tick() { tick_at(stamp += kLongGap); }
    void tick_at(u64 at) { shadow.frame_hook(view(), at, 0x03001001); }

    struct Out {
        float l = 0, r = 0;
        std::string status;
    };
    Out render(i8 fifo_a = 0, i8 fifo_b = 0) {
        Out o;
        shadow.render(view(), fifo_a, fifo_b, o.l, o.r, o.status);
        return o;
    }
    // The canonical frame the last render stored for the reverb.
    Mp2kShadow::ReverbFrame last_canonical() const {
        return shadow.reverb_ring[(shadow.reverb_pos + Mp2kShadow::kReverbFrames - 1) % Mp2kShadow::kReverbFrames];
    }

    std::vector<u8> rom = std::vector<u8>(0x1000);
    std::vector<u8> ewram = std::vector<u8>(0x40000);
    std::vector<u8> iwram = std::vector<u8>(0x8000);
    Mp2kShadow shadow;
    u64 stamp = 0;
};

TEST_F(Mp2kShadowTest, HooksRunOnlyWithADriverAndWhileEnabled) {
    struct Case {
        const char* name;
        std::size_t sigs;
        bool enabled;
        u8 hook_count;
        bool ticks;
    };
    const Case cases[] = {
        {"one driver", 1, true, 1, true},
        {"five drivers count as four", 5, true, 4, true},
        {"no driver", 0, true, 0, false},
        {"disabled", 1, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shadow = Mp2kShadow{};
        EXPECT_TRUE(shadow.enabled);
        shadow.init(std::vector<Mp2kSig>(c.sigs));
        shadow.enabled = c.enabled;
        EXPECT_EQ(shadow.hook_count, c.hook_count);
        channel(0, {});
        tick();
        EXPECT_EQ(shadow.driver_ticks, c.ticks ? 1u : 0u);
        EXPECT_EQ(shadow.live, c.ticks);
        EXPECT_EQ(shadow.voices[0].active, c.ticks);
    }
}

TEST_F(Mp2kShadowTest, TicksMeasureTheirSpacingInOutputSamples) {
    struct Step {
        u64 stamp;
        u32 samples_per_tick;
        bool timed;
    };
    const Step steps[] = {
        {10, 1097, false},       // fewer than 64 samples after the start
        {5000, 5000, true},
        {5010, 5000, false},     // 10 samples later: timing left alone
        {105010, 8192, true},    // a gap of 100000
        {105110, 256, true},     // a gap of 100
        {105173, 256, false},
        {105174, 256, true},     // 64 samples: the shortest timed gap
        {106271, 1097, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.stamp);
        for (int i = 0; i < 3; ++i) render();
        const u32 since = shadow.samples_since_tick;
        tick_at(s.stamp);
        EXPECT_EQ(shadow.samples_per_tick, s.samples_per_tick);
        EXPECT_EQ(shadow.samples_since_tick, s.timed ? 0u : since);
    }
    EXPECT_EQ(shadow.driver_ticks, std::size(steps));
    EXPECT_EQ(shadow.last_tick_stamp, 106271u);

    shadow.samples_since_tick = 0xFFFFFFFF;
    render();
    EXPECT_EQ(shadow.samples_since_tick, 0xFFFFFFFFu);  // saturates
}

// Where the driver's work area is found, and what makes a tick stale: the
// tick still counts, the voices keep playing and nothing past a buffer is read.
TEST_F(Mp2kShadowTest, WorkAreaLookupAndStaleTicks) {
    struct Case {
        const char* name;
        void (*setup)(Mp2kShadowTest&, MemView&);
        bool stale;
        u8 reverb;  // as stored after the tick
    };
    const Case cases[] = {
        {"usable work area", [](Mp2kShadowTest&, MemView&) {}, false, 0x25},
        {"no samples per frame, reverb already taken",
         [](Mp2kShadowTest& t, MemView&) { t.w32(kShadowInfo + 0x10, 0); }, true, 0x25},
        {"no mixing rate", [](Mp2kShadowTest& t, MemView&) { t.w32(kShadowInfo + 0x14, 0); }, true, 0x25},
        {"ident not yet written", [](Mp2kShadowTest& t, MemView&) { t.w32(kShadowInfo, 0x68736D53); }, true, 0},
        {"pointer into I/O", [](Mp2kShadowTest& t, MemView&) { t.w32(0x03007FF0, 0x04000000); }, true, 0},
        {"pointer into ROM", [](Mp2kShadowTest& t, MemView&) { t.w32(0x03007FF0, 0x08000000); }, true, 0},
        {"no IWRAM", [](Mp2kShadowTest&, MemView& v) { v.iwram = nullptr; }, true, 0},
        {"IWRAM ends before the pointer's last byte",
         [](Mp2kShadowTest&, MemView& v) { v.iwram_size = 0x7FF3; }, true, 0},
        {"work area in EWRAM", [](Mp2kShadowTest& t, MemView&) { t.move_info(0x02010000); }, false, 0x25},
        {"work area in EWRAM with no EWRAM",
         [](Mp2kShadowTest& t, MemView& v) {
             t.move_info(0x02010000);
             v.ewram = nullptr;
         }, true, 0},
        {"ident cut by the end of EWRAM", [](Mp2kShadowTest& t, MemView&) { t.w32(0x03007FF0, 0x0203FFFE); },
         true, 0},
        {"ident in EWRAM, header cut by its end",
         [](Mp2kShadowTest& t, MemView&) { t.move_info(0x0203FFC0); }, true, 0},
        {"header ending exactly at the end of EWRAM",
         [](Mp2kShadowTest& t, MemView&) { t.move_info(0x0203FFB0); }, false, 0x25},
        {"header ending exactly at the end of IWRAM, channels mirrored",
         [](Mp2kShadowTest& t, MemView&) { t.move_info(0x03007FB0); }, false, 0x25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        shadow = Mp2kShadow{};
        shadow.init({Mp2kSig{}});
        channel(0, {});
        tick();  // a first good tick starts voice 0
        ASSERT_TRUE(shadow.voices[0].active);
        shadow.reverb = 0;
        shadow.hold_period = 3.0;

        sound_info({.reverb = 0xA5, .max_chans = 1, .dma_period = 3, .pcm_freq = 16384});
        channel(0, {.status = 0});  // a good tick would stop the voice
        MemView v = view();
        c.setup(*this, v);
        shadow.frame_hook(v, stamp += kLongGap, 0);
        EXPECT_EQ(shadow.driver_ticks, 2u);
        EXPECT_EQ(shadow.stale_ticks, c.stale ? 1u : 0u);
        EXPECT_EQ(shadow.reverb, c.reverb);
        EXPECT_EQ(shadow.hold_period, c.stale ? 3.0 : 4.0);
        EXPECT_EQ(shadow.dma_period, c.stale ? 7 : 3);
        EXPECT_EQ(shadow.voices[0].releasing, !c.stale);  // a good tick reads the channel and stops it
        EXPECT_EQ(shadow.samples_per_tick, 1000u);  // timed before the work area is looked for
    }
}

TEST_F(Mp2kShadowTest, ChannelRecordsNearTheEndOfTheirRegion) {
    struct Case {
        const char* name;
        u32 info;
        std::size_t ewram_size;  // of a fresh, exactly sized copy of EWRAM
        bool active[5];
    };
    const Case cases[] = {
        // Records at 0xF50, 0xF90, 0xFD0 (39 bytes left) and 0x1010 (outside).
        {"EWRAM ending inside channel 2", 0x02000F00, 0xFF7, {true, true, false, false, false}},
        {"EWRAM ending after channel 2's wave pointer", 0x02000F00, 0xFF8, {true, true, true, false, false}},
        // Channel 3 wraps from the last IWRAM mirror into I/O: unreadable.
        {"last IWRAM mirror running into I/O", 0x03FFFF00, 0x40000, {true, true, true, false, false}},
        // Channel 3 runs from the last EWRAM mirror into IWRAM, where it reads
        // as IWRAM offset 0x10.
        {"last EWRAM mirror running into IWRAM", 0x02FFFF00, 0x40000, {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shadow = Mp2kShadow{};
        shadow.init({Mp2kSig{}});
        // All five voices sounding first, so that going inactive shows.
        w32(0x03007FF0, kShadowInfo);
        sound_info({.max_chans = 5});
        for (int i = 0; i < 5; ++i) channel(i, {});
        tick();
        w32(0x03007FF0, c.info);
        sound_info({.max_chans = 5}, c.info);
        for (int i = 0; i < 5; ++i) {
            const u32 a = channel_at(i, c.info);
            if ((a >> 24) == 0x04 || ((a >> 24) == 0x02 && (a & 0x3FFFF) + 40 > c.ewram_size)) continue;
            // A record reaching over the pointer at 0x03007FF0 holds it as its rate.
            channel(i, {.status = 0x01, .env = 100, .freq = c.info}, c.info);
        }
        const std::vector<u8> small(ewram.begin(), ewram.begin() + static_cast<std::ptrdiff_t>(c.ewram_size));
        MemView v = view();
        v.ewram = small.data();
        v.ewram_size = small.size();
        shadow.frame_hook(v, stamp += kLongGap, 0);
        EXPECT_EQ(shadow.stale_ticks, 0u);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(shadow.voices[i].active, c.active[i]);
            EXPECT_FALSE(shadow.voices[i].releasing);  // unreadable records stop a voice at once
        }
    }
}

TEST_F(Mp2kShadowTest, ChannelCountIsClampedToOneToTwelve) {
    struct Case {
        u8 max_chans;
        int sounding;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {5, 5}, {12, 12}, {40, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.max_chans});
        shadow = Mp2kShadow{};
        shadow.init({Mp2kSig{}});
        sound_info({});
        for (int i = 0; i < 12; ++i) channel(i, {});
        tick();  // all twelve sounding
        sound_info({.max_chans = c.max_chans});
        for (int i = 0; i < 12; ++i) channel(i, {.status = 0x01, .env = 90});
        tick();
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(shadow.voices[i].active, i < c.sounding);
            EXPECT_FALSE(shadow.voices[i].releasing);
        }
    }
}

// The driver's envelope, one frame ahead: the level it applies in this frame
// (k) and the one it will apply in the next (m), or the channel stopping.
TEST_F(Mp2kShadowTest, EnvelopeStateMachine) {
    struct Case {
        const char* name;
        Chan ch;
        int k, m;  // -1: stopped
    };
    const Case cases[] = {
        {"start, attack 255: full level at once", {.attack = 255, .decay = 128, .sustain = 10}, 255, 127},
        {"start, attack 255, decay held by sustain", {.attack = 255, .decay = 0, .sustain = 200}, 255, 200},
        {"start, attack 100", {.attack = 100}, 100, 200},
        {"start, attack 200", {.attack = 200}, 200, 255},
        {"start and stop together", {.status = 0xC0}, -1, -1},
        {"start with a wave header outside the view", {.wav = 0x08000FF8}, -1, -1},
        {"echo, frames left", {.status = 0x04, .env = 77, .echo_length = 2}, 77, 77},
        {"echo, last frame", {.status = 0x04, .env = 77, .echo_length = 1}, -1, -1},
        {"echo wins over release", {.status = 0x44, .release = 10, .env = 50, .echo_length = 5}, 50, 50},
        {"release above the echo level", {.status = 0x40, .release = 128, .env = 200, .echo_level = 20}, 100, 50},
        {"release reaching the echo level", {.status = 0x40, .release = 128, .env = 200, .echo_level = 150}, 150,
         150},
        {"release to nothing", {.status = 0x40, .release = 10, .env = 10}, -1, -1},
        {"attack", {.status = 0x03, .attack = 50, .env = 100}, 150, 200},
        {"attack reaching 254", {.status = 0x03, .attack = 54, .env = 200}, 254, 255},
        {"attack overflowing into decay", {.status = 0x03, .attack = 55, .decay = 200, .sustain = 100, .env = 200},
         255, 199},
        {"decay", {.status = 0x02, .decay = 200, .sustain = 100, .env = 200}, 156, 121},
        {"decay reaching sustain", {.status = 0x02, .decay = 128, .sustain = 150, .env = 200}, 150, 150},
        {"decay to nothing with no sustain", {.status = 0x02, .decay = 128, .sustain = 0, .env = 1}, -1, -1},
        {"decay into the echo level", {.status = 0x02, .decay = 128, .sustain = 0, .env = 1, .echo_level = 30}, 30,
         30},
        {"sustain", {.status = 0x01, .env = 90}, 90, 90},
        {"status bits outside the sounding mask", {.status = 0x38, .env = 90}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shadow = Mp2kShadow{};
        shadow.init({Mp2kSig{}});
        channel(0, {});
        tick();
        for (int i = 0; i < 8; ++i) render();  // some smoothed gain, some progress
        const double pos = shadow.voices[0].pos;
        channel(0, c.ch);
        tick();
        const Mp2kShadow::Voice& v = shadow.voices[0];
        EXPECT_TRUE(v.active);
        EXPECT_EQ(v.releasing, c.k < 0);
        const float now = c.k < 0 ? 0.0f : full_gain(c.k), next = c.m < 0 ? 0.0f : full_gain(c.m);
        EXPECT_EQ(v.gain_now[0], now);
        EXPECT_EQ(v.gain_now[1], now);
        EXPECT_EQ(v.gain_next[0], next);
        EXPECT_EQ(v.gain_next[1], next);
        EXPECT_GT(v.gain_smooth[0], 0.0f);  // a stop or a retrigger fades from where it was
        const bool restarted = c.k >= 0 && (c.ch.status & 0x80);
        EXPECT_EQ(v.pos, restarted ? 0.0 : pos);
        EXPECT_EQ(shadow.unsupported_waves, c.ch.wav != kWave ? 1u : 0u);
    }
}

// What each kind of channel makes of its voice.
TEST_F(Mp2kShadowTest, ChannelKinds) {
    struct Case {
        const char* name;
        bool sounding_before;
        Chan ch;
        bool active, releasing, compressed;
        double step;
        u64 unsupported;
    };
    const Case cases[] = {
        {"sample at its own rate", false, {.freq = 32768}, true, false, false, 0.5, 0},
        {"fixed rate plays at the mixing rate", false, {.type = 0x08, .freq = 32768}, true, false, false,
         16384.0 / 65536.0, 0},
        {"compressed", false, {.type = 0x20, .wav = kPacked}, true, false, true, 1.0, 0},
        {"silent channel, sounding voice: fades", true, {.status = 0}, true, true, false, 1.0, 0},
        {"silent channel, silent voice: stays silent", false, {.status = 0}, false, false, false, 0, 0},
        {"start and stop together on a silent voice", false, {.status = 0xC0}, false, false, false, 0, 0},
        {"PSG tone: silent at once", true, {.type = 0x01}, false, false, false, 1.0, 0},
        {"reversed: silent at once and unsupported", true, {.type = 0x10}, false, false, false, 1.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shadow = Mp2kShadow{};
        shadow.init({Mp2kSig{}});
        sound_info({.pcm_freq = 16384});
        if (c.sounding_before) {
            channel(0, {});
            tick();
        }
        channel(0, c.ch);
        tick();
        const Mp2kShadow::Voice& v = shadow.voices[0];
        EXPECT_EQ(v.active, c.active);
        EXPECT_EQ(v.releasing, c.releasing);
        EXPECT_EQ(v.compressed, c.compressed);
        EXPECT_EQ(v.step, c.step);
        EXPECT_EQ(shadow.unsupported_waves, c.unsupported);
    }
}

TEST_F(Mp2kShadowTest, NoteStartChecksTheWave) {
    constexpr u32 kEnd = 0x08001000;  // end of the fixture's ROM
    struct Case {
        const char* name;
        u32 wav;
        u8 type;
        u16 flags;
        u32 loop_start, size, count;
        bool from_count;
        bool ok;
        double pos;
    };
    const Case cases[] = {
        {"plain", 0x08000A00, 0, 0x4000, 3, 16, 5, false, true, 0},
        {"from the count", 0x08000A00, 0, 0, 0, 16, 5, true, true, 5},
        {"from a count past the end", 0x08000A00, 0, 0, 0, 16, 1000, true, true, 16},
        {"loop start at the end", 0x08000A00, 0, 0x4000, 16, 16, 0, false, true, 0},
        {"loop start past the end", 0x08000A00, 0, 0x4000, 17, 16, 0, false, false, 0},
        {"empty", 0x08000A00, 0, 0, 0, 0, 0, false, false, 0},
        {"largest size", 0x08000A00, 0, 0, 0, 0x1000000, 0, false, false, 0},  // fits the rules, not the ROM
        {"too large", 0x08000A00, 0, 0, 0, 0x1000001, 0, false, false, 0},
        {"header cut by the end of ROM", kEnd - 15, 0, 0, 0, 0, 0, false, false, 0},
        {"header in I/O", 0x04000000, 0, 0, 0, 0, 0, false, false, 0},
        {"samples ending at the end of ROM", kEnd - 16 - 100, 0, 0, 0, 100, 0, false, true, 0},
        {"samples running past the end of ROM", kEnd - 16 - 100, 0, 0, 0, 101, 0, false, false, 0},
        // 100 compressed samples take (100 x 33 + 63) / 64 = 52 bytes.
        {"compressed, bytes needed ending at the end of ROM", kEnd - 16 - 52, 0x20, 0, 0, 100, 0, false, true, 0},
        {"compressed, one byte short", kEnd - 16 - 51, 0x20, 0, 0, 100, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mp2kShadow::Voice v;
        v.step = 0.75;
        v.gain_smooth[0] = 0.5f;
        v.block = 3;
        if ((c.wav >> 24) == 0x08 && c.wav + 16 <= kEnd) wave(c.wav, c.flags, c.loop_start, c.size, {});
        shadow.start_from_count = c.from_count;
        EXPECT_EQ(shadow.note_on(v, view(), c.type, c.count, c.wav), c.ok);
        EXPECT_EQ(v.step, 0.75);  // kept: the voice's rate and gains come from the tick
        EXPECT_EQ(v.gain_smooth[0], 0.5f);
        if (!c.ok) {
            EXPECT_EQ(v.data, 0u);
            EXPECT_EQ(v.block, 3u);
            continue;
        }
        EXPECT_EQ(v.data, c.wav + 16);
        EXPECT_EQ(v.length, c.size);
        EXPECT_EQ(v.loop_start, c.loop_start);
        EXPECT_EQ(v.loops, c.flags >= 0x4000);
        EXPECT_EQ(v.compressed, c.type == 0x20);
        EXPECT_EQ(v.block, Mp2kShadow::kNoBlock);
        EXPECT_EQ(v.pos, c.pos);
    }
}

TEST_F(Mp2kShadowTest, SamplePlaybackInterpolatesAndLoops) {
    // Samples 10, 20, 30, 40 at 0x08000A10.
    wave(0x08000A00, 0, 0, 4, {10, 20, 30, 40});
    struct Case {
        const char* name;
        bool loops;
        u32 loop_start, length;
        double pos, step;
        std::vector<float> out;  // in 1/128
    };
    const std::vector<Case> cases = {
        {"halfway between samples", false, 0, 4, 0.5, 1.0, {15, 25, 35, 40, 0, 0}},
        {"the last sample does not run on", false, 0, 4, 2.75, 0.25, {37.5, 40, 40, 40, 40, 0}},
        {"loop from the start", true, 0, 4, 2.5, 1.0, {35, 25, 15, 25, 35, 25}},
        {"loop over the last sample", true, 3, 4, 2.0, 1.0, {30, 40, 40, 40, 40}},
        {"loop start at the end: silent there", true, 4, 4, 2.0, 1.0, {30, 40, 0, 0}},
        {"a long step wraps inside the loop", true, 1, 4, 0.0, 5.0, {10, 30, 20, 40, 30}},
        {"samples outside the view are silent", false, 0, 8, 3.0, 1.0, {40, 0, 0}},
    };
    rom.resize(0xA14);  // ends right after the fourth sample
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mp2kShadow::Voice v;
        v.data = 0x08000A10;
        v.loops = c.loops;
        v.loop_start = c.loop_start;
        v.length = c.length;
        v.pos = c.pos;
        v.step = c.step;
        for (std::size_t i = 0; i < c.out.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(shadow.sample_voice(v, view()) * 128, c.out[i]);
        }
    }
}

TEST_F(Mp2kShadowTest, CompressedBlocksDecodeAndCache) {
    Mp2kShadow::Voice v;
    ASSERT_TRUE(shadow.note_on(v, view(), 0x20, 0, kPacked));
    for (u32 i = 0; i < 64; ++i) EXPECT_EQ(shadow.fetch(v, view(), i), kGoldenSamples[i]) << i;
    EXPECT_EQ(v.block, 0u);
    EXPECT_EQ(shadow.fetch(v, view(), 64 + 13), kGoldenSamples[13]);  // the second block
    EXPECT_EQ(v.block, 1u);

    // A last block the view cuts short plays as silence and keeps the cache.
    wave(0x08000F00, 0, 0, 130, {});  // three blocks, (130 x 33 + 63) / 64 = 68 bytes
    std::memcpy(at(0x08000F10), kGoldenBlock, 33);
    std::memcpy(at(0x08000F10 + 33), kGoldenBlock, 33);
    w8(0x08000F10 + 66, 0x40);
    w8(0x08000F10 + 67, 0x11);
    rom.resize(0xF10 + 68);
    ASSERT_TRUE(shadow.note_on(v, view(), 0x20, 0, 0x08000F00));
    EXPECT_EQ(shadow.fetch(v, view(), 70), kGoldenSamples[6]);
    EXPECT_EQ(shadow.fetch(v, view(), 128), 0.0f);
    EXPECT_EQ(shadow.fetch(v, view(), 129), 0.0f);
    EXPECT_EQ(v.block, 1u);
    EXPECT_EQ(v.block_samples[6], kGoldenSamples[6]);
}

// Two voices at a driver rate of 16384 Hz (a held sample lasts 4 output
// samples), master volume 7 (level 255 scales to 127):
// - voice 0 plays 0, 64, -32, 96 at half speed, right volume 128, left 64;
// - voice 1 plays 32s at the fixed rate (quarter speed), right 255, left 0.
// Their gains: voice 0 {63, 31}/256, voice 1 {126, 0}/256.
TEST_F(Mp2kShadowTest, MixesTwoVoicesIntoHandComputedFrames) {
    sound_info({.master_vol = 7, .pcm_freq = 16384});
    channel(0, {.vol_r = 128, .vol_l = 64, .freq = 32768});
    channel(1, {.type = 0x08, .vol_r = 255, .vol_l = 0, .wav = kShadowFlat});
    for (u32 i = 0; i < 64; ++i) w8(kShadowFlat + 16 + i, 32);
    tick();
    ASSERT_TRUE(shadow.voices[0].active && shadow.voices[1].active);

    const float v0_r = 63 / 256.0f, v0_l = 31 / 256.0f, v1_r = 126 / 256.0f;
    const float s0[] = {0, 0.25f, 0.5f, 0.125f};        // voice 0 at positions 0, 0.5, 1, 1.5
    const float ramp[] = {0.05f, 0.0975f, 0.142625f, 0.18549375f};  // 1 - 0.95^(n+1)
    const float held0[] = {0, 0, 0, 0.125f};            // refreshed at the first sample, then 3 later
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const Out o = render();
        EXPECT_NEAR(o.r, 0.25f * (s0[n] * v0_r + 0.25f * v1_r) * ramp[n], 1e-7);
        EXPECT_NEAR(o.l, 0.25f * (s0[n] * v0_l) * ramp[n], 1e-7);
        EXPECT_TRUE(o.status.empty());
        const Mp2kShadow::ReverbFrame canon = last_canonical();
        EXPECT_FLOAT_EQ(canon.right, held0[n] * v0_r + 0.25f * v1_r);
        EXPECT_FLOAT_EQ(canon.left, held0[n] * v0_l);
    }
}

// Inside one driver frame the shadow gains glide from this frame's level
// toward the next one's as the measured frame length passes.
TEST_F(Mp2kShadowTest, ShadowGainsGlideTowardTheNextFrame) {
    sound_info({.pcm_freq = 16384});
    channel(0, {.attack = 100, .wav = kShadowFlat});  // level 100 now, 200 next
    tick_at(2000);
    tick_at(3000);                          // frames measured at 1000 samples; attack phase next
    channel(0, {.status = 0x03, .attack = 100, .env = 100, .wav = kShadowFlat});  // 200 now, 255 next
    tick_at(4000);
    const float now = full_gain(200), next = full_gain(255);
    float smooth = shadow.voices[0].gain_smooth[0];
    for (int n = 0; n < 1200; ++n) {
        const float t = std::min(1.0f, n / 1000.0f);
        smooth += (now + (next - now) * t - smooth) * 0.05f;
        const Out o = render();
        if (n % 100 == 0 || n == 1199) {
            SCOPED_TRACE(n);
            EXPECT_NEAR(shadow.voices[0].gain_smooth[0], smooth, 1e-5);
            EXPECT_NEAR(o.r, 0.25f * 0.5f * smooth, 1e-5);  // the flat wave plays 64: 0.5
        }
    }
    EXPECT_NEAR(shadow.voices[0].gain_smooth[1], next, 1e-4);  // held at the next level once the frame is over
    EXPECT_FLOAT_EQ(last_canonical().right, now * 0.5f);    // the canonical mix keeps this frame's level
}

TEST_F(Mp2kShadowTest, StoppedVoiceFadesOutOfTheShadowMixOnly) {
    sound_info({.pcm_freq = 16384});
    channel(0, {.vol_r = 255, .vol_l = 128, .wav = kShadowFlat});
    tick();
    for (int i = 0; i < 500; ++i) render();
    const float start_r = shadow.voices[0].gain_smooth[0], start_l = shadow.voices[0].gain_smooth[1];
    ASSERT_NEAR(start_r, full_gain(255), 1e-6);

    channel(0, {.status = 0, .wav = kShadowFlat});
    tick();
    Out o = render();
    EXPECT_FLOAT_EQ(shadow.voices[0].gain_smooth[0], start_r * 0.95f);
    EXPECT_FLOAT_EQ(shadow.voices[0].gain_smooth[1], start_l * 0.95f);
    EXPECT_FLOAT_EQ(o.r, 0.25f * 0.5f * start_r * 0.95f);
    EXPECT_EQ(last_canonical().right, 0.0f);
    EXPECT_EQ(last_canonical().left, 0.0f);

    // Freed once both sides are below 2^-16; the louder right side decides.
    const int expected = static_cast<int>(std::ceil(std::log(std::ldexp(1.0, -16) / start_r) / std::log(0.95)));
    int renders = 1;
    while (shadow.voices[0].active && renders < 1000) {
        o = render();
        ++renders;
    }
    EXPECT_NEAR(renders, expected, 1);
    EXPECT_FALSE(shadow.voices[0].releasing);
    EXPECT_EQ(shadow.voices[0].gain_smooth[0], 0.0f);
    EXPECT_EQ(shadow.voices[0].gain_smooth[1], 0.0f);
    EXPECT_EQ(render().r, 0.0f);
}

// The reverb adds the canonical mix of `dma_period` driver frames ago (two
// neighbouring ring frames) to both mixes.
TEST_F(Mp2kShadowTest, ReverbReadsTheRingDriverFramesBack) {
    constexpr u64 N = Mp2kShadow::kReverbFrames;
    struct Case {
        const char* name;
        u8 reverb_byte, dma_period_byte;
        u64 pos;
        u64 read;  // first ring frame read
        float marks;  // sum of the four marked values
        float stored;  // canonical value written back
    };
    const Case cases[] = {
        {"level 127 (top bit ignored), 16 frames: the frame about to be overwritten", 0xFF, 16, 500, 500, 1.0f,
         127 / 512.0f},
        {"level 64, period 0 counts as 1", 64, 0, 2000, 2000 - 1097, 1.0f, 64 / 512.0f},
        {"period 200 counts as 16, the pair wraps", 127, 200, N - 1, N - 1, 1.0f, 127 / 512.0f},
        {"period 7 across the ring's start", 127, 7, 100, 100 + N - 7 * 1097, 1.0f, 127 / 512.0f},
        {"reverb 0 reads nothing", 0, 16, 500, 500, 0.0f, 0.0f},
        {"a loud ring clamps the canonical value, not the output", 127, 16, 500, 500, 16.0f, 127 / 128.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shadow = Mp2kShadow{};
        shadow.init({Mp2kSig{}});
        sound_info({.reverb = c.reverb_byte, .max_chans = 1, .dma_period = c.dma_period_byte});
        channel(0, {.status = 0});
        tick();
        const float scale = c.marks == 0 ? 1.0f : c.marks;
        shadow.reverb_ring[c.read] = {0.5f * scale, 0.25f * scale};
        shadow.reverb_ring[(c.read + 1) % N] = {0.125f * scale, 0.125f * scale};
        shadow.reverb_ring[(c.read + N - 1) % N] = {3, 3};  // neighbours that must not be read
        shadow.reverb_ring[(c.read + 2) % N] = {5, 5};
        shadow.reverb_pos = c.pos;
        const float rev = c.marks * (c.reverb_byte & 0x7F) / 512.0f;
        const Out o = render();
        EXPECT_FLOAT_EQ(o.r, 0.25f * rev);
        EXPECT_FLOAT_EQ(o.l, 0.25f * rev);
        EXPECT_FLOAT_EQ(shadow.reverb_ring[c.pos].right, c.stored);
        EXPECT_FLOAT_EQ(shadow.reverb_ring[c.pos].left, c.stored);
        EXPECT_EQ(shadow.reverb_pos, (c.pos + 1) % N);
    }
}

// The self-check over the live output. The "hardware" here is a twin of the
// shadow whose canonical mix, in 8 bits, is what the FIFOs play; the
// driver's envelope moves from frame to frame so the levels have a shape.
TEST_F(Mp2kShadowTest, TrustedOnceTheHardwarePlaysTheCanonicalMix) {
    sound_info({.master_vol = 12, .pcm_freq = 13379});
    channel(0, {.vol_r = 200, .vol_l = 90, .freq = 40000, .wav = kShadowFlat});
    channel(1, {.type = 0x20, .vol_r = 60, .vol_l = 220, .freq = 20000, .wav = kPacked});
    tick();
    Mp2kShadow hardware = shadow;
    std::string status_seen;
    bool trusted_at_window_end = false;
    for (int n = 1; n <= 65536; ++n) {
        float l = 0, r = 0;
        std::string status;
        hardware.render(view(), 0, 0, l, r, status);
        const Mp2kShadow::ReverbFrame played =
            hardware.reverb_ring[(hardware.reverb_pos + Mp2kShadow::kReverbFrames - 1) % Mp2kShadow::kReverbFrames];
        const Out o = render(static_cast<i8>(std::lround(played.right * 128)),
                             static_cast<i8>(std::lround(played.left * 128)));
        status_seen += o.status;
        if (n % 1097 == 0) {
            const u8 env = static_cast<u8>(60 + (n / 1097 * 37) % 190);
            channel(0, {.status = 0x01, .vol_r = 200, .vol_l = 90, .env = env, .freq = 40000, .wav = kShadowFlat});
            channel(1, {.status = 0x01, .type = 0x20, .vol_r = 60, .vol_l = 220, .env = static_cast<u8>(250 - env),
                        .freq = 20000, .wav = kPacked});
            hardware.frame_hook(view(), static_cast<u64>(n), 0);
            shadow.frame_hook(view(), static_cast<u64>(n), 0);
        }
        if (n == 65535) trusted_at_window_end = shadow.verifier.trusted;
    }
    EXPECT_FALSE(trusted_at_window_end);  // no verdict before a full second
    EXPECT_TRUE(shadow.live);
    EXPECT_TRUE(shadow.verifier.trusted);
    EXPECT_EQ(shadow.verifier.gain, 1.0f);
    EXPECT_EQ(shadow.convention_misses, 0u);
    EXPECT_TRUE(status_seen.empty());
    EXPECT_TRUE(shadow.voices[0].active && shadow.voices[1].active);
}

// Hardware whose levels move while the canonical mix stays flat at the same
// level: correlation-only failures. Two in a row make the shadow try the
// other note-start convention.
TEST_F(Mp2kShadowTest, CorrelationOnlyFailuresFlipTheNoteStartConvention) {
    sound_info({.pcm_freq = 16384});
    channel(0, {.vol_r = 128, .vol_l = 128, .wav = kShadowFlat});  // canonical 127/256 x 0.5 on both sides
    tick();
    auto second = [&](bool hardware_silent) {
        for (int n = 0; n < 65536; ++n) {
            const i8 level = hardware_silent ? 0 : ((n / 4096) % 2 ? 51 : 13);
            render(level, level);
        }
    };
    second(true);  // too quiet to judge; lets the canonical level settle
    EXPECT_EQ(shadow.convention_misses, 0u);
    second(false);
    EXPECT_TRUE(shadow.verifier.corr_only_fail);
    EXPECT_EQ(shadow.convention_misses, 1u);
    EXPECT_FALSE(shadow.start_from_count);
    second(false);
    EXPECT_EQ(shadow.convention_misses, 0u);
    EXPECT_TRUE(shadow.start_from_count);

    // Notes now start from the channel's count.
    channel(0, {.count = 40, .wav = kShadowFlat});
    tick();
    EXPECT_EQ(shadow.voices[0].pos, 40.0);
}

TEST_F(Mp2kShadowTest, RevertMessageIsHandedOutOnce) {
    shadow.verifier.trusted = true;
    shadow.verifier.fail_streak = 2;  // one more failing window reverts
    std::vector<std::string> statuses;
    for (int n = 0; n < 65537; ++n) {
        const Out o = render(64, 64);  // loud hardware, silent shadow
        if (!o.status.empty()) statuses.push_back(o.status);
    }
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0],
              "shadow/canon correlation 0.00, level ratio 0.00 (driver variant or unsupported feature)");
    EXPECT_FALSE(shadow.verifier.trusted);
    EXPECT_TRUE(shadow.verifier.message.empty());
    EXPECT_EQ(shadow.convention_misses, 0u);  // a level failure, not a correlation one
}

}  // namespace
}  // namespace gba
