#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "machine/audio/gba_audio.h"
#include "tests/support/test_support.h"

namespace gba {
namespace {

using Frame = GbaAudio::StereoFrame;

// A sound unit whose power-on event is finished, so the next event starts at
// cycle 0 with an empty ring.
std::unique_ptr<GbaAudio> fresh_unit() {
    auto a = std::make_unique<GbaAudio>();
    a->tick(0);
    a->ring_read = a->ring_write;
    return a;
}

std::vector<Frame> drain_block(GbaAudio& a, size_t max, u32& rate) {
    std::vector<i16> buf(2 * max);
    size_t n = a.drain_stereo_sample_block(buf.data(), max, rate);
    std::vector<Frame> out;
    for (size_t i = 0; i < n; ++i) out.push_back({buf[2 * i], buf[2 * i + 1]});
    return out;
}

// Channel 1 sounding a constant +-15 (no duty edge inside the test).
void hold_square(SquareChannel& ch, bool positive) {
    ch.frequency = 0;  // period 32768 cycles
    ch.duty = positive ? 2 : 3;
    ch.env_initial = 15;
    square_trigger(ch, true);
}

TEST(AudioTimeBase, PowerOnTickOfZeroCyclesRunsOneEvent) {
    auto a = std::make_unique<GbaAudio>();
    a->tick(0);
    EXPECT_EQ(a->samples_generated, 2u);
    EXPECT_EQ(a->ring_write, 2u);
    EXPECT_EQ(a->ring_tags[0], 1);
    EXPECT_EQ(a->ring_tags[1], 1);
    EXPECT_EQ(a->cycle_accumulator, 0u);
    EXPECT_EQ(a->cycles_until_next_shared_event(), 1024u);
    a->tick(1000);
    EXPECT_EQ(a->cycles_until_next_shared_event(), 24u);
    a->tick(3 * 1024 + 24);  // three more events plus the rest of this one
    EXPECT_EQ(a->samples_generated, 10u);
    EXPECT_EQ(a->cycle_accumulator, 0u);
}

TEST(AudioTimeBase, SoundbiasSelectsSlotsPerEventAndTheRateTag) {
    struct Case {
        u16 bias;
        u32 frames;
        u32 rate;
    };
    const Case cases[] = {{0x0200, 2, 32768}, {0x4200, 4, 65536}, {0x8200, 8, 131072}, {0xC200, 16, 262144}};
    for (const Case& c : cases) {
        auto a = fresh_unit();
        a->write_io16(0x88, c.bias);  // at cycle 0 of the event: nothing to mix yet
        EXPECT_EQ(a->samples_per_event(), c.frames);
        a->tick(1024);
        u32 rate = 0;
        EXPECT_EQ(drain_block(*a, 2048, rate).size(), c.frames) << std::hex << c.bias;
        EXPECT_EQ(rate, c.rate);
    }
}

TEST(AudioTimeBase, RateChangeMidEventKeepsTheOldTagOnMixedSlots) {
    auto a = fresh_unit();
    a->tick(512);
    a->write_io8(0x89, 0xC2);  // slot 0 mixed at 32768 Hz first
    a->tick(512);
    u32 rate = 0;
    EXPECT_EQ(drain_block(*a, 2048, rate).size(), 1u);
    EXPECT_EQ(rate, 32768u);
    EXPECT_EQ(drain_block(*a, 2048, rate).size(), 15u);
    EXPECT_EQ(rate, 262144u);
    EXPECT_EQ(drain_block(*a, 2048, rate).size(), 0u);
}

TEST(AudioTimeBase, LoweringTheRateMidEventDiscardsSurplusSlots) {
    auto a = fresh_unit();
    a->update_soundbias(0xC200);
    a->tick(640);              // ten 64-cycle slots have passed
    a->write_io16(0x88, 0x0200);
    EXPECT_EQ(a->slots_mixed, 10u);
    const u64 before = a->samples_generated;
    a->tick(384);
    EXPECT_EQ(a->samples_generated - before, 2u);
    u32 rate = 0;
    EXPECT_EQ(drain_block(*a, 2048, rate).size(), 2u);
    EXPECT_EQ(rate, 262144u);
}

TEST(AudioRing, OverflowDropsTheOldestFrame) {
    auto a = fresh_unit();
    for (int i = 0; i < 16384; ++i) a->ring_push({static_cast<i16>(i), 0}, 1);
    std::vector<i16> buf(2 * 20000);
    size_t n = a->drain_stereo_samples(buf.data(), 20000);
    ASSERT_EQ(n, 16383u);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[2 * 16382], 16383);
}

TEST(AudioRing, BlockDrainsKeepOrderSplitByRateAndSkipUntaggedFrames) {
    auto a = fresh_unit();
    a->ring_push({9, 9}, 0);
    for (i16 i = 0; i < 5; ++i) a->ring_push({i, static_cast<i16>(-i)}, 2);
    a->ring_push({9, 9}, 7);
    a->ring_push({100, 200}, 3);

    u32 rate = 0;
    std::vector<Frame> first = drain_block(*a, 2, rate);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(rate, 65536u);
    EXPECT_EQ(first[0].left, 0);
    EXPECT_EQ(first[1].left, 1);
    EXPECT_EQ(first[1].right, -1);
    EXPECT_EQ(drain_block(*a, 2, rate).size(), 2u);
    std::vector<Frame> last = drain_block(*a, 2, rate);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].left, 4);
    std::vector<Frame> other = drain_block(*a, 2, rate);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(rate, 131072u);
    EXPECT_EQ(other[0].right, 200);
    EXPECT_EQ(a->ring_read, a->ring_write);
}

TEST(AudioRing, OnlyUntaggedFramesDrainToEmptyWithTheRateUntouched) {
    auto a = fresh_unit();
    for (int i = 0; i < 3; ++i) a->ring_push({1, 1}, 0);
    u32 rate = 12345;
    i16 buf[8];
    EXPECT_EQ(a->drain_stereo_sample_block(buf, 4, rate), 0u);
    EXPECT_EQ(rate, 12345u);
    EXPECT_EQ(a->ring_read, a->ring_write);
    EXPECT_EQ(a->drain_stereo_sample_block(nullptr, 4, rate), 0u);
}

TEST(AudioRing, MonoDrainsAverageTowardsZeroAndPlainDrainsIgnoreTags) {
    auto a = fresh_unit();
    a->ring_push({3, -4}, 1);
    a->ring_push({-3, -4}, 0);
    a->ring_push({32767, 32767}, 4);
    i16 mono[4] = {};
    EXPECT_EQ(a->drain_samples(mono, 0), 0u);
    EXPECT_EQ(a->drain_samples(mono, 4), 3u);
    EXPECT_EQ(mono[0], 0);
    EXPECT_EQ(mono[1], -3);
    EXPECT_EQ(mono[2], 32767);

    a->ring_push({10, 20}, 1);
    a->ring_push({30, 40}, 2);
    u32 rate = 0;
    EXPECT_EQ(a->drain_output(mono, 4, false, &rate), 1u);
    EXPECT_EQ(mono[0], 15);
    EXPECT_EQ(rate, 32768u);
    EXPECT_EQ(a->drain_output(mono, 4, true, nullptr), 1u);
    EXPECT_EQ(mono[0], 30);
    EXPECT_EQ(mono[1], 40);
}

TEST(AudioCapture, KeepsTheNewest262144Entries) {
    auto a = std::make_unique<GbaAudio>();
    GbaAudio::CapSample out[10];
    u64 first = 99;
    EXPECT_EQ(a->query_capture(0, 10, out, first), 0u);
    EXPECT_EQ(first, 0u);

    a->update_soundbias(0xC000);
    a->tick(0);  // 16 frames
    a->tick(1024 * 18749);
    ASSERT_EQ(a->samples_generated, 300000u);
    EXPECT_EQ(a->query_capture(0, 10, out, first), 10u);
    EXPECT_EQ(first, 37856u);
    EXPECT_EQ(a->query_capture(299995, 10, out, first), 5u);
    EXPECT_EQ(a->query_capture(300000, 10, out, first), 0u);
    EXPECT_EQ(a->query_capture(5, 0, out, first), 0u);
    EXPECT_EQ(first, 5u);
}

class AudioMixer : public ::testing::Test {
protected:
    void SetUp() override {
        a.master_enable = true;
        for (auto& e : a.psg_enable) e[0] = e[1] = true;
    }
    std::unique_ptr<GbaAudio> owner = fresh_unit();
    GbaAudio& a = *owner;
};

TEST_F(AudioMixer, PlainPsgMixTruncatesEachDivision) {
    struct Case {
        bool positive;
        u8 volume;
        u8 ratio;
        i16 expected;
    };
    const Case cases[] = {
        {true, 7, 0, 1800},   // 105/7 = 15, /4 = 3, x600
        {true, 3, 0, 600},    // 45/7 = 6, /4 = 1
        {true, 7, 1, 4200},   // 15/2 = 7
        {true, 7, 2, 9000},
        {true, 7, 3, 0},
        {true, 0, 2, 0},
        {false, 7, 0, -1800},
        {false, 3, 1, -1800},  // -45/7 = -6, /2 = -3
    };
    for (const Case& c : cases) {
        hold_square(a.ch1, c.positive);
        a.psg_volume_left = c.volume;
        a.psg_volume_right = 7;
        a.psg_ratio = c.ratio;
        Frame f = Frame::from_word(a.mix_one_sample(0, true, nullptr));
        EXPECT_EQ(f.left, c.expected) << c.positive << " V" << int(c.volume) << " ratio " << int(c.ratio);
    }
}

TEST_F(AudioMixer, FourLoudChannelsClampAt32767) {
    hold_square(a.ch1, true);
    hold_square(a.ch2, true);
    std::fill(std::begin(a.wave_ram), std::end(a.wave_ram), 0xFF);
    a.ch3.dac_on = 1;
    a.ch3.volume_code = 1;
    wave_trigger(a.ch3);
    a.ch4.env_initial = 15;
    a.ch4.ratio = 7;
    a.ch4.shift = 15;
    noise_trigger(a.ch4);
    a.ch4.lfsr = 0x7FFE;  // bit 0 clear: +1
    a.psg_ratio = 2;
    GbaAudio::ChannelTap tap;
    Frame f = Frame::from_word(a.mix_one_sample(0, true, &tap));
    EXPECT_EQ(tap.ch1, 15);
    EXPECT_EQ(tap.ch2, 15);
    EXPECT_EQ(tap.ch3, 15);
    EXPECT_EQ(tap.ch4, 15);
    EXPECT_EQ(f.left, 32767);
    EXPECT_EQ(f.right, 32767);
}

// Each channel sounding alone reaches both sides of the mix (and its tap);
// with none sounding (the wave channel's DAC off counts as silent) the PSG
// gives 0.
TEST_F(AudioMixer, EachChannelAloneReachesTheMix) {
    for (int only = -1; only < 4; ++only) {
        SCOPED_TRACE(only);
        auto unit = fresh_unit();
        GbaAudio& b = *unit;
        b.master_enable = true;
        for (auto& e : b.psg_enable) e[0] = e[1] = true;
        b.psg_volume_left = b.psg_volume_right = 7;
        b.psg_ratio = 2;
        if (only == 0) hold_square(b.ch1, true);
        if (only == 1) hold_square(b.ch2, true);
        std::fill(std::begin(b.wave_ram), std::end(b.wave_ram), 0xFF);
        b.ch3.volume_code = 1;
        b.ch3.dac_on = only == 2;
        wave_trigger(b.ch3);  // silent with its DAC off
        if (only == 3) {
            b.ch4.env_initial = 15;
            b.ch4.ratio = 7;
            b.ch4.shift = 15;
            noise_trigger(b.ch4);
            b.ch4.lfsr = 0x7FFE;
        }
        GbaAudio::ChannelTap tap;
        const Frame f = Frame::from_word(b.mix_one_sample(0, true, &tap));
        const i16 taps[4] = {tap.ch1, tap.ch2, tap.ch3, tap.ch4};
        for (int c = 0; c < 4; ++c) EXPECT_EQ(taps[c], c == only ? 15 : 0) << "channel " << c + 1;
        EXPECT_EQ(f.left, only < 0 ? 0 : 9000);  // 15 x 7 / 7, x600
        EXPECT_EQ(f.right, f.left);
    }
}

TEST_F(AudioMixer, DirectSoundGainsRoutingAndClamp) {
    a.fifo_a.slot_samples[0] = -128;
    a.fifo_b.slot_samples[0] = -128;
    a.dsound[0] = {true, false, false, true};
    a.dsound[1] = {true, true, false, true};
    GbaAudio::ChannelTap tap;
    Frame f = Frame::from_word(a.mix_one_sample(0, true, &tap));
    EXPECT_EQ(f.left, -32767);               // -49152 clamped, never -32768
    EXPECT_EQ(f.right, -128 * 4 * 48);       // B only
    EXPECT_EQ(tap.fifo_a, -128);
    EXPECT_EQ(tap.fifo_b, -128);

    a.dsound[1].full_volume = false;
    a.dsound[1].left = false;
    f = Frame::from_word(a.mix_one_sample(0, true, nullptr));
    EXPECT_EQ(f.right, -128 * 2 * 48);

    // The PSG ratio of 3 silences the PSG but not the FIFOs.
    hold_square(a.ch1, true);
    a.psg_ratio = 3;
    f = Frame::from_word(a.mix_one_sample(0, true, nullptr));
    EXPECT_EQ(f.left, -128 * 4 * 48);
}

TEST_F(AudioMixer, MasterDisableSilencesEverything) {
    hold_square(a.ch1, true);
    a.psg_ratio = 2;
    std::fill(std::begin(a.fifo_a.slot_samples), std::end(a.fifo_a.slot_samples), 100);
    a.dsound[0] = {true, true, false, true};
    a.master_enable = false;
    a.tick(1024);
    u32 rate = 0;
    for (const Frame& f : drain_block(a, 16, rate)) {
        EXPECT_EQ(f.left, 0);
        EXPECT_EQ(f.right, 0);
    }
    EXPECT_EQ(a.ch1.freq_timer, 0u);  // nothing advanced
}

// What a run of the sound unit leaves: the output ring, the capture ring,
// the slots of the current event and the filters' priming.
struct UnitOutput {
    std::vector<u32> ring;
    std::vector<u8> tags;
    u64 ring_write = 0, ring_read = 0, generated = 0;
    std::vector<i16> capture;
    std::vector<u32> slot_frames;
    std::vector<u8> slot_tags;
    std::vector<i16> slot_captures;
    u32 slots_mixed = 0;
    bool primed_left = false, primed_right = false;

    bool operator==(const UnitOutput&) const = default;
};

UnitOutput output_of(const GbaAudio& a) {
    UnitOutput o;
    for (const Frame& f : a.ring_frames) o.ring.push_back(f.word());
    o.tags = a.ring_tags;
    o.ring_write = a.ring_write;
    o.ring_read = a.ring_read;
    o.generated = a.samples_generated;
    std::vector<GbaAudio::CapSample> cap(a.samples_generated);
    u64 first = 0;
    cap.resize(a.query_capture(0, cap.size(), cap.data(), first));
    auto put = [](std::vector<i16>& out, const GbaAudio::CapSample& c) {
        out.insert(out.end(), {c.mono, c.ch1, c.ch2, c.ch3, c.ch4, c.fifo_a, c.fifo_b});
    };
    for (const GbaAudio::CapSample& c : cap) put(o.capture, c);
    for (u32 k = 0; k < GbaAudio::kMaxSlots; ++k) {
        o.slot_frames.push_back(a.slot_frames[k].word());
        o.slot_tags.push_back(a.slot_tags[k]);
        put(o.slot_captures, a.slot_captures[k]);
    }
    o.slots_mixed = a.slots_mixed;
    o.primed_left = a.psg_lp_left.primed;
    o.primed_right = a.psg_lp_right.primed;
    return o;
}

// The silent-slot path (slots of a switched-off unit written without running
// the channels, at a register write or at the event's end), alone and with
// the silent event (an event with no slot mixed yet written and pushed in one
// pass), against the plain mix, over runs that switch the unit off and on
// inside an event, change the rate while it is off and fill the ring.
TEST(AudioSilentSlots, WriteWhatThePlainMixWrites) {
    struct Step {
        int write;  // SOUNDCNT_X value to write first, -1 for none
        int bias;   // SOUNDBIAS value to write first, -1 for none
        u32 cycles;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } const cases[] = {
        {"off all along", {{0x00, -1, 3000}}},
        {"off mid-event", {{0x80, -1, 600}, {0x00, -1, 2500}}},
        {"on mid-event", {{0x00, -1, 700}, {0x80, -1, 2000}}},
        {"rate change while off", {{0x00, -1, 300}, {-1, 0xC200, 1500}, {-1, 0x4200, 900}}},
        {"off at an event's end", {{0x80, -1, 1024}, {0x00, -1, 1024}, {0x80, -1, 1}}},
        {"ring overrun while off", {{0x00, 0xC200, 1100000}, {0x80, 0x0200, 5000}}},
    };
    struct Paths {
        bool slots, events;
    } const paths[] = {{false, false}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnitOutput out[3];
        for (size_t p = 0; p < 3; ++p) {
            GbaAudio::set_silent_slot_fast_path(paths[p].slots);
            GbaAudio::set_silent_event_fast_path(paths[p].events);
            std::unique_ptr<GbaAudio> a = fresh_unit();
            hold_square(a->ch1, true);
            a->write_io8(0x81, 0x11);  // channel 1 on both sides
            a->write_io8(0x80, 0x77);  // full PSG volume
            a->write_io8(0x82, 0x02);  // PSG at 100 %
            for (const Step& step : c.steps) {
                if (step.write >= 0) a->write_io8(0x84, static_cast<u8>(step.write));
                if (step.bias >= 0) a->write_io16(0x88, static_cast<u16>(step.bias));
                a->tick(step.cycles);
            }
            out[p] = output_of(*a);
        }
        GbaAudio::set_silent_slot_fast_path(true);
        GbaAudio::set_silent_event_fast_path(true);
        EXPECT_GT(out[0].generated, 0u);
        EXPECT_TRUE(out[1] == out[0]);
        EXPECT_TRUE(out[2] == out[0]);
    }
}

// The direct slot (a switched-on unit with a silent PSG mixes the FIFOs alone)
// against the general mix, over runs that feed both FIFOs from timer 0 under
// every routing and gain (their sum clamped at full volume), start and stop a
// PSG channel inside an event, keep the wave channel triggered with its DAC
// off and switch the unit off and on.
TEST(AudioDirectSlots, WriteWhatTheGeneralMixWrites) {
    struct Step {
        int soundcnt_h;  // -1 for no write
        int soundcnt_x;  // -1 for no write
        int ch1;         // 1 starts channel 1 on both sides, 0 stops it, -1 leaves it
        u32 cycles;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } const cases[] = {
        {"A full left, B half right", {{0x2306, -1, -1, 9000}}},
        {"both full on both sides: clamped", {{0x330F, -1, -1, 9000}}},
        {"routing changes inside an event", {{0x1105, -1, -1, 2700}, {0x2206, -1, -1, 2900}, {0x330C, -1, -1, 3500}}},
        {"PSG starts and stops inside an event", {{0x3302, -1, -1, 2600}, {-1, -1, 1, 3300}, {-1, -1, 0, 4100}}},
        {"unit off and on", {{0x3302, 0x00, -1, 3500}, {-1, 0x80, -1, 4500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnitOutput out[2];
        for (int direct = 0; direct < 2; ++direct) {
            GbaAudio::set_direct_slot_fast_path(direct == 1);
            std::unique_ptr<GbaAudio> a = fresh_unit();
            a->write_io8(0x84, 0x80);
            a->write_io8(0x80, 0x77);
            a->ch3.dac_on = 0;
            wave_trigger(a->ch3);  // on, but silent with its DAC off
            // FIFO B plays A's bytes one place later: at full volume on one
            // side 127 + 64 and -128 - 64 clamp, 64 + 1 does not.
            const u32 words[] = {0x807F4001u, 0x7F80C0FFu, 0x01C07F80u};
            u32 pushed = 0;
            for (const Step& step : c.steps) {
                if (step.soundcnt_h >= 0) a->write_io16(0x82, static_cast<u16>(step.soundcnt_h));
                if (step.soundcnt_x >= 0) a->write_io8(0x84, static_cast<u8>(step.soundcnt_x));
                if (step.ch1 == 1) {
                    a->write_io8(0x81, 0x11);
                    hold_square(a->ch1, true);
                } else if (step.ch1 == 0) {
                    a->ch1.enabled = 0;
                }
                // Timer 0 every 300 cycles; each FIFO topped up below four words.
                for (u32 done = 0; done < step.cycles; done += 300) {
                    while (!a->fifo_needs_dma(0) || !a->fifo_needs_dma(1)) a->timer_overflow(0);
                    a->write_io32(0x0A0, words[pushed % 3]);
                    a->write_io32(0x0A4, std::rotl(words[pushed % 3], 8));
                    ++pushed;
                    a->tick(std::min(300u, step.cycles - done));
                    a->timer_overflow(0);
                }
            }
            out[direct] = output_of(*a);
        }
        GbaAudio::set_direct_slot_fast_path(true);
        EXPECT_GE(out[0].generated, 16u);
        EXPECT_TRUE(std::any_of(out[0].ring.begin(), out[0].ring.end(), [](u32 w) { return w != 0; }));
        EXPECT_TRUE(out[1] == out[0]);
    }
}

TEST(AudioLowPass, PassesDcAndCutsNyquist) {
    auto a = std::make_unique<GbaAudio>();
    GbaAudio::PsgLowPass s;
    EXPECT_EQ(a->psg_low_pass(1000, s), 1000);  // primes on its input
    EXPECT_EQ(s.rate, 32768u);
    EXPECT_TRUE(s.primed);
    i16 y = 0;
    for (int i = 0; i < 200; ++i) y = a->psg_low_pass(20000, s);
    EXPECT_EQ(y, 20000);

    s.primed = false;
    int peak = 0;
    for (int i = 0; i < 400; ++i) {
        y = a->psg_low_pass(i % 2 ? 20000 : -20000, s);
        if (i > 200) peak = std::max(peak, std::abs(int{y}));
    }
    EXPECT_LT(peak, 2000);
    EXPECT_EQ(a->psg_low_pass(-32768, s) >= -32767, true);
}

class FakeSource : public ExternalDirectSource {
public:
    size_t hook_pcs(u32*, size_t) const override { return 0; }
    void on_hook(u32, bool, const MemView&) override {}
    bool render(u32 rate_hz, float& a, float& b) override {
        ++renders;
        last_rate = rate_hz;
        a = out_a;
        b = out_b;
        return accept;
    }
    void reset() override {}

    bool accept = true;
    float out_a = 0, out_b = 0;
    int renders = 0;
    u32 last_rate = 0;
};

TEST_F(AudioMixer, ExternalSourceTakesTheFifosPlaceSlotBySlot) {
    FakeSource source;
    a.external_source = &source;
    a.dsound[0] = {true, false, false, true};   // A: left, full volume
    a.dsound[1] = {false, true, false, false};  // B: right, half volume
    std::fill(std::begin(a.fifo_a.slot_samples), std::end(a.fifo_a.slot_samples), 3);

    // Off: never asked.
    a.tick(1024);
    EXPECT_EQ(source.renders, 0);

    a.enhanced_enabled = true;
    source.out_a = 10.0f;
    source.out_b = -5.5f;
    a.ring_read = a.ring_write;
    a.tick(1024);
    EXPECT_EQ(source.renders, 2);
    EXPECT_EQ(source.last_rate, 32768u);
    EXPECT_TRUE(a.psg_lp_left.primed);
    u32 rate = 0;
    std::vector<Frame> frames = drain_block(a, 16, rate);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].left, 10 * 4 * 48);
    EXPECT_EQ(frames[0].right, -528);  // -5.5 x 2 x 48
    GbaAudio::CapSample cap;
    u64 first = 0;
    a.query_capture(a.samples_generated - 1, 1, &cap, first);
    EXPECT_EQ(cap.fifo_a, 0);  // the FIFOs were not mixed

    // Declined: the hardware FIFOs play and the filters lose their state.
    source.accept = false;
    a.tick(1024);
    EXPECT_FALSE(a.psg_lp_left.primed);
    frames = drain_block(a, 16, rate);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].left, 3 * 4 * 48);

    // Switched off: silent, though the source is still asked.
    source.accept = true;
    a.master_enable = false;
    a.tick(1024);
    EXPECT_EQ(source.renders, 6);
    for (const Frame& f : drain_block(a, 16, rate)) EXPECT_EQ(f.word(), 0u);
}

TEST(AudioRawDump, AppendsEveryPushedFrameLittleEndian) {
    if (kvtest::in_child()) {
        auto a = std::make_unique<GbaAudio>();
        a->master_enable = true;
        a->dsound[0] = {true, false, false, true};
        std::fill(std::begin(a->fifo_a.slot_samples), std::end(a->fifo_a.slot_samples), 5);
        a->tick(0);  // two frames (960, 0)
        a->dsound[0].right = true;
        std::fill(std::begin(a->fifo_a.slot_samples), std::end(a->fifo_a.slot_samples), -1);
        a->tick(1024);  // two frames (-192, -192)
        return;
    }
    kvtest::TempDir dir;
    const std::string path = dir.file("dump.raw");
    kvtest::ChildResult r =
        kvtest::run_test_in_child("AudioRawDump.AppendsEveryPushedFrameLittleEndian", {{"KORVANE_AUDIO_RAW", path}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::vector<u8> expected = {0xC0, 0x03, 0x00, 0x00, 0xC0, 0x03, 0x00, 0x00,
                                      0x40, 0xFF, 0x40, 0xFF, 0x40, 0xFF, 0x40, 0xFF};
    EXPECT_EQ(kvtest::read_bytes(path), expected);
}

// Channel 1 with an edge in the middle of its second slot: the smoothed mix
// averages it away, the plain mix plays the new level.
i16 second_slot_without_fifos() {
    auto a = fresh_unit();
    a->master_enable = true;
    a->psg_enable[0][0] = true;
    a->psg_ratio = 2;
    a->ch1.frequency = 2000;  // 768-cycle period
    a->ch1.env_initial = 15;
    a->ch1_trigger();
    Frame first = Frame::from_word(a->mix_one_sample(0, false, nullptr));
    EXPECT_EQ(first.left, 9000);
    return Frame::from_word(a->mix_one_sample(1, false, nullptr)).left;
}

TEST(AudioPsgSmoothing, OnByDefaultOffWithZero) {
    if (kvtest::in_child()) {
        EXPECT_EQ(second_slot_without_fifos(), -9000);
        return;
    }
    EXPECT_EQ(second_slot_without_fifos(), 0);
    kvtest::ChildResult r = kvtest::run_test_in_child("AudioPsgSmoothing.OnByDefaultOffWithZero", {{"KORVANE_PSG_SMOOTH", "0"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
}  // namespace gba
