// Mod audio through its plug-in functions and mixers: clip registration and
// voices, the stream's ownership by token and activation window, the
// conversion to each output rate with what it carries between blocks, the
// native gain, saturation, a stream callback that answers with the wrong
// count, the resets, and blocks drained from a real sound unit as the
// session's audio pump drains them.
//
// Clip slots are never freed in a process, so each test registers only the
// few clips it needs; filling all 64 runs in a child process.
#include "src/runtime/mods/mod_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "machine/audio/gba_audio.h"

namespace {

namespace mod_audio_window = korvane::mod_audio_engine_private;

// A registered, enabled clip.
u32 mod_audio_clip(const std::vector<i16>& samples) {
    const u32 id = gba_mod_audio_register_pcm_s16_mono(samples.data(), static_cast<u32>(samples.size()), 65536);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(gba_mod_audio_set_enabled(id, 1), 1);
    return id;
}

// `n` mono samples of silence mixed at `rate`.
std::vector<i16> mod_audio_block(size_t n, u32 rate = 65536) {
    std::vector<i16> out(n, 0);
    gba_mod_audio_mix_at_rate(out.data(), out.size(), rate);
    return out;
}

// What a stream callback was asked for; it answers `answer` (all ones: as
// asked) samples of `value`.
struct StreamProbe {
    u64 calls = 0;
    u64 asked = 0;
    size_t largest = 0;
    size_t answer = ~size_t{0};
    i16 value = 0;
    std::vector<size_t> asks;
};

size_t mod_audio_probe_callback(void* user, i16* buffer, size_t frames) {
    auto* probe = static_cast<StreamProbe*>(user);
    ++probe->calls;
    probe->asked += frames;
    probe->largest = std::max(probe->largest, frames);
    probe->asks.push_back(frames);
    const size_t n = probe->answer == ~size_t{0} ? frames : probe->answer;
    std::fill(buffer, buffer + std::min(n, frames), probe->value);
    return n;
}

// A stream registered in a window of its own, enabled and playing.
u64 mod_audio_playing_stream(StreamProbe& probe, int volume = 100) {
    mod_audio_window::begin_stream_activation();
    const u64 token = gba_mod_audio_stream_register_s16_mono(mod_audio_probe_callback, &probe);
    mod_audio_window::end_stream_activation();
    EXPECT_NE(token, 0u);
    EXPECT_EQ(gba_mod_audio_stream_set_enabled(token, 1), 1);
    EXPECT_EQ(gba_mod_audio_stream_play(token, volume), 1);
    return token;
}

class ModAudio : public ::testing::Test {
protected:
    void SetUp() override { gba_mod_audio_reset(); }
    void TearDown() override { gba_mod_audio_reset(); }
};

TEST_F(ModAudio, ClipRegistrationRefusesWhatItCannotPlay) {
    const std::vector<i16> tone{100, 200, 300};
    struct Case {
        const char* name;
        const i16* samples;
        u32 count;
        u32 rate;
    };
    const Case refused[] = {
        {"null samples", nullptr, 3, 65536}, {"no samples", tone.data(), 0, 65536},
        {"44100 Hz", tone.data(), 3, 44100}, {"32768 Hz", tone.data(), 3, 32768},
        {"65537 Hz", tone.data(), 3, 65537},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(gba_mod_audio_register_pcm_s16_mono(c.samples, c.count, c.rate), 0u) << c.name;
    }
    for (u32 id : {0u, 65u, 1000u}) {
        EXPECT_EQ(gba_mod_audio_set_enabled(id, 1), 0) << id;
        EXPECT_EQ(gba_mod_audio_play(id, 100, 0), 0) << id;
    }

    const u32 id = gba_mod_audio_register_pcm_s16_mono(tone.data(), 3, 65536);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(gba_mod_audio_play(id, 100, 0), 0) << "a new clip is disabled";
    EXPECT_EQ(mod_audio_block(3), (std::vector<i16>{0, 0, 0}));
    ASSERT_EQ(gba_mod_audio_set_enabled(id, 1), 1);
    ASSERT_EQ(gba_mod_audio_play(id, 100, 0), 1);
    EXPECT_EQ(mod_audio_block(3), tone) << "the clip is a copy";
    // Disabling stops its voice and keeps it from starting again.
    ASSERT_EQ(gba_mod_audio_play(id, 100, 1), 1);
    ASSERT_EQ(gba_mod_audio_set_enabled(id, 0), 1);
    EXPECT_EQ(mod_audio_block(2), (std::vector<i16>{0, 0}));
    EXPECT_EQ(gba_mod_audio_play(id, 100, 0), 0);
}

// Every slot the process has left is filled, in a child: ids rise by one up
// to 64, then registration is refused.
TEST_F(ModAudio, ASixtyFifthClipIsRefused) {
    EXPECT_EXIT(
        {
            const i16 sample = 1;
            u32 last = 0;
            for (;;) {
                const u32 id = gba_mod_audio_register_pcm_s16_mono(&sample, 1, 65536);
                if (id == 0) break;
                if (last != 0 && id != last + 1) std::exit(2);
                last = id;
            }
            std::exit(last == 64 && gba_mod_audio_register_pcm_s16_mono(&sample, 1, 65536) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ModAudio, VoicesPlayAtTheirClampedVolumeEndOrLoopAndRotateWhenAllAreBusy) {
    const u32 dc = mod_audio_clip({10000});
    const u32 ramp = mod_audio_clip({100, 200, 300});
    struct Case {
        const char* name;
        u32 clip;
        int volume;
        int loop;
        std::vector<std::vector<i16>> blocks;  // successive mixes at 65536 Hz
    };
    const Case cases[] = {
        {"250 percent plays at 200", dc, 250, 1, {{20000, 20000}}},
        {"-5 percent plays at 0", dc, -5, 1, {{0, 0}}},
        {"37 percent truncates", ramp, 37, 0, {{37, 74, 111}}},
        {"a clip ends at its last sample", ramp, 100, 0, {{100, 200, 300, 0, 0}, {0}}},
        {"a loop wraps inside the block", ramp, 100, 1, {{100, 200, 300, 100, 200, 300, 100}, {200, 300}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gba_mod_audio_stop_all();
        ASSERT_EQ(gba_mod_audio_play(c.clip, c.volume, c.loop), 1);
        for (const std::vector<i16>& block : c.blocks) EXPECT_EQ(mod_audio_block(block.size()), block);
    }

    // Voice k plays the constant clip at k + 1 percent, 100 * (k + 1) in
    // the mix; a further play at 50 percent (5000) replaces voice 0, the next
    // (at 60) voice 1, and after a stop-all the rotation starts at 0 again.
    const auto fill = [&] {
        gba_mod_audio_stop_all();
        for (int k = 0; k < 8; ++k) ASSERT_EQ(gba_mod_audio_play(dc, k + 1, 1), 1);
        EXPECT_EQ(mod_audio_block(1)[0], 3600);
    };
    fill();
    ASSERT_EQ(gba_mod_audio_play(dc, 50, 1), 1);
    EXPECT_EQ(mod_audio_block(1)[0], 3600 - 100 + 5000) << "voice 0 replaced";
    ASSERT_EQ(gba_mod_audio_play(dc, 60, 1), 1);
    EXPECT_EQ(mod_audio_block(1)[0], 3600 - 100 + 5000 - 200 + 6000) << "voice 1 replaced";
    fill();
    ASSERT_EQ(gba_mod_audio_play(dc, 50, 1), 1);
    EXPECT_EQ(mod_audio_block(1)[0], 3600 - 100 + 5000) << "voice 0 again after the stop-all";
    // Stopping a clip stops every voice that plays it.
    gba_mod_audio_stop(dc);
    EXPECT_EQ(mod_audio_block(1)[0], 0);
}

TEST_F(ModAudio, TheStreamBelongsToTheFirstActivationThatRegistersIt) {
    StreamProbe probe;
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(mod_audio_probe_callback, &probe), 0u) << "outside a window";

    mod_audio_window::begin_stream_activation();
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(nullptr, &probe), 0u);
    const u64 token = gba_mod_audio_stream_register_s16_mono(mod_audio_probe_callback, &probe);
    ASSERT_NE(token, 0u);
    EXPECT_GT(token, 0xFFFFu);
    ASSERT_EQ(gba_mod_audio_stream_set_enabled(token, 1), 1);
    ASSERT_EQ(gba_mod_audio_stream_play(token, 100), 1);
    // A nested window is the same activation.
    mod_audio_window::begin_stream_activation();
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(mod_audio_probe_callback, &probe), token);
    mod_audio_window::end_stream_activation();
    EXPECT_EQ(gba_mod_audio_stream_play(token, 100), 0) << "registering again disables the stream";
    EXPECT_EQ(gba_mod_audio_stream_set_enabled(token, 1), 1);
    mod_audio_window::end_stream_activation();

    mod_audio_window::begin_stream_activation();
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(mod_audio_probe_callback, &probe), 0u) << "a later activation";
    mod_audio_window::end_stream_activation();
    mod_audio_window::end_stream_activation();  // closing none does nothing
    EXPECT_EQ(mod_audio_window::stream_activation_depth(), 0u);

    // Refusals of a wrong token and out-of-range arguments.
    for (u64 wrong : {u64{0}, token + 1, token ^ (u64{1} << 63)}) {
        EXPECT_EQ(gba_mod_audio_stream_set_enabled(wrong, 1), 0);
        EXPECT_EQ(gba_mod_audio_stream_play(wrong, 100), 0);
        EXPECT_EQ(gba_mod_audio_stream_stop(wrong), 0);
        EXPECT_EQ(gba_mod_audio_stream_set_native_gain_percent(wrong, 50), 0);
    }
    EXPECT_EQ(gba_mod_audio_stream_set_native_gain_percent(token, 101), 0);
    EXPECT_EQ(gba_mod_audio_stream_set_native_gain_percent(token, 0xFFFFFFFFu), 0);
    EXPECT_EQ(gba_mod_audio_stream_set_native_gain_percent(token, 100), 1);

    // The stream plays at its clamped volume and stops on request.
    probe.value = 10000;
    ASSERT_EQ(gba_mod_audio_stream_play(token, 300), 1);
    EXPECT_EQ(mod_audio_block(2), (std::vector<i16>{20000, 20000}));
    ASSERT_EQ(gba_mod_audio_stream_play(token, -1), 1);
    EXPECT_EQ(mod_audio_block(1), (std::vector<i16>{0}));
    ASSERT_EQ(gba_mod_audio_stream_stop(token), 1);
    const u64 calls = probe.calls;
    EXPECT_EQ(mod_audio_block(4), (std::vector<i16>{0, 0, 0, 0}));
    EXPECT_EQ(probe.calls, calls) << "a stopped stream is not asked";

    // A reset retires the token: every operation refuses it, and the next
    // owner draws another.
    gba_mod_audio_reset();
    EXPECT_EQ(gba_mod_audio_stream_set_enabled(token, 1), 0);
    EXPECT_EQ(gba_mod_audio_stream_play(token, 100), 0);
    EXPECT_EQ(gba_mod_audio_stream_stop(token), 0);
    EXPECT_EQ(gba_mod_audio_stream_set_native_gain_percent(token, 50), 0);
    mod_audio_window::begin_stream_activation();
    const u64 next = gba_mod_audio_stream_register_s16_mono(mod_audio_probe_callback, &probe);
    mod_audio_window::end_stream_activation();
    EXPECT_NE(next, 0u);
    EXPECT_NE(next, token);
}

// A callback that answers with the wrong count stops the stream: fewer
// samples are mixed, more are not; a callback is never asked for more than
// 1024 samples, however long the block.
TEST_F(ModAudio, AStreamThatAnswersShortOrLongStops) {
    struct Case {
        const char* name;
        size_t answer;
        std::vector<i16> first, second;
    };
    const Case cases[] = {
        {"as asked", ~size_t{0}, {500, 500, 500, 500}, {500, 500}},
        {"two of four", 2, {500, 500, 0, 0}, {0, 0}},
        {"none", 0, {0, 0, 0, 0}, {0, 0}},
        {"five of four", 5, {0, 0, 0, 0}, {0, 0}},
        {"past the scratch buffer", 5000, {0, 0, 0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gba_mod_audio_reset();
        StreamProbe probe;
        probe.value = 500;
        probe.answer = c.answer;
        const u64 token = mod_audio_playing_stream(probe);
        EXPECT_EQ(mod_audio_block(4), c.first);
        EXPECT_EQ(mod_audio_block(2), c.second);
        const bool stopped = c.answer != ~size_t{0};
        EXPECT_EQ(probe.calls, stopped ? 1u : 2u);
        EXPECT_EQ(gba_mod_audio_stream_play(token, 100), 1) << "the owner may play again";
    }

    gba_mod_audio_reset();
    StreamProbe probe;
    probe.value = 7;
    mod_audio_playing_stream(probe);
    const u32 rates[] = {32768, 65536, 131072, 262144, 48000};
    for (u32 rate : rates) {
        SCOPED_TRACE(rate);
        probe.largest = 0;
        std::vector<i16> stereo(2048 * 2, 0);
        gba_mod_audio_mix_stereo_at_rate(stereo.data(), 2048, rate);
        EXPECT_TRUE(std::all_of(stereo.begin(), stereo.end(), [](i16 s) { return s == 7; })) << "mixed whole";
        EXPECT_LE(probe.largest, 1024u);
    }
}

// Hand-computed conversions of a looping ramp (100, 300, 500, ...) into
// silent blocks, block after block: what a block leaves is carried into the
// next, and the stream is asked, once per render, for what the block needs.
TEST_F(ModAudio, EachOutputRateConsumesTheOverlayAtItsPace) {
    struct Block {
        u32 rate;
        std::vector<i16> frames;
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::vector<size_t> asks;  // of the stream, in order
    };
    const Case cases[] = {
        {"32768 Hz averages two samples a frame", {{32768, {200, 600, 1000}}, {32768, {1400, 200}}}, {6, 4}},
        {"65536 Hz takes one a frame", {{65536, {100, 300, 500}}, {65536, {700, 900}}}, {3, 2}},
        {"131072 Hz serves each twice, a 5-frame block renders 3 and carries a repeat",
         {{131072, {100, 100, 300, 300, 500}}, {131072, {500, 700, 700}}},
         {3, 1}},
        {"262144 Hz serves each four times",
         {{262144, {100, 100, 100, 100, 300, 300}}, {262144, {300, 300, 500}}},
         {2, 1}},
        {"48000 Hz takes one a frame", {{48000, {100, 300, 500}}, {48000, {700}}}, {3, 1}},
        {"an averaging block drops a pending repeat",
         {{131072, {100, 100, 300, 300, 500}}, {32768, {800}}, {131072, {1100, 1100}}},
         {3, 2, 1}},
        {"another rate leaves the converter alone",
         {{131072, {100, 100, 300}}, {44100, {500, 700}}, {131072, {300, 900}}},
         {2, 2, 1}},
    };
    const u32 ramp = mod_audio_clip({100, 300, 500, 700, 900, 1100, 1300, 1500});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamProbe probe;  // silent: only its asks are recorded
        gba_mod_audio_reset();
        ASSERT_EQ(gba_mod_audio_set_enabled(ramp, 1), 1);
        mod_audio_playing_stream(probe);
        ASSERT_EQ(gba_mod_audio_play(ramp, 100, 1), 1);
        for (const Block& block : c.blocks) {
            // Mono and stereo take the same path; the stereo frames carry the
            // sample on both sides.
            const size_t n = block.frames.size();
            std::vector<i16> stereo(n * 2, 0);
            gba_mod_audio_mix_stereo_at_rate(stereo.data(), n, block.rate);
            std::vector<i16> left, right;
            for (size_t i = 0; i < n; ++i) {
                left.push_back(stereo[2 * i]);
                right.push_back(stereo[2 * i + 1]);
            }
            EXPECT_EQ(left, block.frames) << block.rate;
            EXPECT_EQ(right, block.frames) << block.rate;
        }
        EXPECT_EQ(probe.asks, c.asks);
    }
}

// The game's own samples under the native gain, each channel its own, and
// the sum saturating instead of wrapping.
TEST_F(ModAudio, TheGameSoundIsScaledByTheNativeGainAndTheSumSaturates) {
    const u32 loud = mod_audio_clip({30000});
    const u32 quiet = mod_audio_clip({-30000});
    StreamProbe probe;
    const u64 token = mod_audio_playing_stream(probe);
    struct Case {
        const char* name;
        u32 gain;
        u32 clip;
        int voices;
        i16 left, right;  // the game's frame
        i16 out_left, out_right;
    };
    const Case cases[] = {
        {"gain 100, no voices", 100, 0, 0, 1234, -4321, 1234, -4321},
        {"gain 0 silences the game", 0, loud, 1, 1234, -4321, 30000, 30000},
        {"gain 50 truncates toward zero", 50, 0, 0, 1001, -1001, 500, -500},
        {"four loud voices", 100, loud, 4, 0, 0, 32767, 32767},
        {"four quiet voices", 100, quiet, 4, 0, 0, -32768, -32768},
        {"a loud voice over a loud game", 100, loud, 1, 30000, -30000, 32767, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gba_mod_audio_stop_all();
        ASSERT_EQ(gba_mod_audio_stream_set_native_gain_percent(token, c.gain), 1);
        for (int v = 0; v < c.voices; ++v) ASSERT_EQ(gba_mod_audio_play(c.clip, 100, 1), 1);
        for (u32 rate : {32768u, 65536u, 131072u, 262144u, 44100u}) {
            i16 frame[2] = {c.left, c.right};
            gba_mod_audio_mix_stereo_at_rate(frame, 1, rate);
            EXPECT_EQ(frame[0], c.out_left) << rate;
            EXPECT_EQ(frame[1], c.out_right) << rate;
        }
    }
    // Null and empty buffers are left alone.
    gba_mod_audio_mix_stereo_at_rate(nullptr, 16, 32768);
    gba_mod_audio_mix(nullptr, 16);
    i16 untouched = 99;
    gba_mod_audio_mix_at_rate(&untouched, 0, 32768);
    EXPECT_EQ(untouched, 99);
}

// A state load stops everything and gives the game its full sound back;
// clips and the stream stay registered and enabled. A reset also disables
// the clips and drops the stream.
TEST_F(ModAudio, AStateLoadStopsPlaybackAndAResetDropsTheOwner) {
    const u32 ramp = mod_audio_clip({100, 300, 500, 700});
    StreamProbe probe;
    probe.value = 1;
    const u64 token = mod_audio_playing_stream(probe);
    ASSERT_EQ(gba_mod_audio_stream_set_native_gain_percent(token, 0), 1);
    ASSERT_EQ(gba_mod_audio_play(ramp, 100, 1), 1);
    // The last sample held with a repeat pending.
    EXPECT_EQ(mod_audio_block(3, 131072), (std::vector<i16>{101, 101, 301}));

    gba_mod_audio_on_savestate_load();
    std::vector<i16> game{1000, -1000, 2000, -2000};
    gba_mod_audio_mix_at_rate(game.data(), game.size(), 131072);
    EXPECT_EQ(game, (std::vector<i16>{1000, -1000, 2000, -2000})) << "no mod sound, gain 100, nothing carried over";
    ASSERT_EQ(gba_mod_audio_stream_play(token, 100), 1) << "the token holds, the stream is still enabled";
    ASSERT_EQ(gba_mod_audio_play(ramp, 100, 0), 1) << "the clip is still enabled";
    EXPECT_EQ(mod_audio_block(2, 131072), (std::vector<i16>{101, 101}));

    gba_mod_audio_reset();
    EXPECT_EQ(mod_audio_block(2), (std::vector<i16>{0, 0}));
    EXPECT_EQ(gba_mod_audio_play(ramp, 100, 0), 0) << "the reset disabled the clip";
    EXPECT_EQ(gba_mod_audio_stream_play(token, 100), 0);
    ASSERT_EQ(gba_mod_audio_set_enabled(ramp, 1), 1);
    EXPECT_EQ(gba_mod_audio_play(ramp, 100, 0), 1) << "its samples stay";
}

// The blocks a sound unit playing a square wave delivers at 131072 Hz, drained
// as the session's audio pump drains them (up to 2048 frames, one rate per
// block), mixed with a looping clip under half the game's gain: every frame is
// the clip's sample for its pair of frames plus half the unit's own.
TEST_F(ModAudio, BlocksDrainedFromTheSoundUnitGetTheConvertedOverlay) {
    gba::GbaAudio unit;
    unit.tick(0);
    unit.write_io16(0x84, 0x0080);  // master enable
    unit.write_io16(0x80, 0xFF77);  // PSG on both sides at full volume
    unit.write_io16(0x82, 0x0002);  // PSG at 100 percent
    unit.write_io16(0x88, 0x8200);  // 131072 Hz
    unit.write_io16(0x62, 0xF080);
    unit.write_io16(0x64, 0x8000 | 1750);
    unit.ring_read = unit.ring_write;  // the power-on event's frames
    unit.tick(280896);

    std::vector<i16> clip;
    for (int i = 0; i < 37; ++i) clip.push_back(static_cast<i16>(i * 500 - 9000));
    const u32 id = mod_audio_clip(clip);
    StreamProbe probe;
    const u64 token = mod_audio_playing_stream(probe);
    ASSERT_EQ(gba_mod_audio_stream_set_native_gain_percent(token, 50), 1);
    ASSERT_EQ(gba_mod_audio_play(id, 100, 1), 1);

    i16 block[2048 * 2];
    size_t frame = 0;
    size_t blocks = 0;
    bool heard = false;
    for (;;) {
        u32 rate = 0;
        const size_t n = unit.drain_stereo_sample_block(block, 2048, rate);
        if (n == 0) break;
        ASSERT_EQ(rate, 131072u);
        const std::vector<i16> game(block, block + 2 * n);
        gba_mod_audio_mix_stereo_at_rate(block, n, rate);
        for (size_t i = 0; i < n; ++i, ++frame) {
            const i32 overlay = clip[(frame / 2) % clip.size()];
            for (int side = 0; side < 2; ++side) {
                const i16 g = game[2 * i + side];
                heard = heard || g != 0;
                ASSERT_EQ(block[2 * i + side], std::clamp(overlay + g * 50 / 100, -32768, 32767))
                    << "frame " << frame << " side " << side;
            }
        }
        ++blocks;
    }
    EXPECT_TRUE(heard) << "the unit played its tone";
    EXPECT_GE(blocks, 2u) << "a frame's worth is more than one block";
    EXPECT_GT(frame, 2048u);
    EXPECT_EQ(probe.asked, (frame + 1) / 2);
}

}  // namespace
