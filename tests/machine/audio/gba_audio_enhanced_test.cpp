// The enhanced mix: the switch between the hardware FIFOs and the sound
// driver's re-render or the game layer's native mixer, the driver ticks, the
// hook addresses and the end-of-session summary, over driver state laid out
// by hand in guest memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/audio/gba_audio.h"
#include "src/platform/env.h"

namespace gba {
namespace {

using Frame = GbaAudio::StereoFrame;

// Odd because bit 0 marks Thumb code. The tests tick the driver at 0x03001000, with the bit
// cleared, and pass Thumb as a separate flag.
constexpr u32 kRoutine = 0x03001001;  // the driver's RAM mixing routine, Thumb
constexpr u32 kInfo = 0x03004000;     // its SoundInfo work area
constexpr u32 kFlat = 0x08000400;     // a wave of 64 samples of 64, looping
// Bits 14 and 15 of SOUNDBIAS pick the output rate: 0x4200 holds 1 there for 65536 Hz, 0x0200
// holds 0 for 32768 Hz. The bias level of 0x200 is the same in both.
constexpr u16 kBias65536 = 0x4200;
constexpr u16 kBias32768 = 0x0200;
// The whole line with its newline, because captured stderr is compared exactly. Arming through
// configuration prints this text and the player's switch prints another, so a test can tell the
// two paths apart.
constexpr char kArmed[] =
    "[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n";

// A recording stand-in for the game layer's native mixer.
class RecordingSource : public ExternalDirectSource {
public:
    // Stores at most max addresses and returns the number stored, so a caller with room for one
    // gets 1 although the list holds two. The addresses go out as listed, Thumb bit included.
    size_t hook_pcs(u32* out, size_t max) const override {
        size_t n = 0;
        for (u32 pc : pcs)
            if (n < max) out[n++] = pc;
        return n;
    }
    // Folds the Thumb flag into bit 0, so a hook at 0x03000100 in Thumb state is recorded as
    // 0x03000101. The ROM pointer is kept to show which memory view came with the hook.
    void on_hook(u32 pc, bool thumb, const MemView& memory) override {
        hooks.push_back(pc | (thumb ? 1u : 0u));
        hook_view_rom = memory.rom;
    }
    // Each call adds one entry, so the list shows how many samples were asked for as well as at
    // which rate.
    bool render(u32 rate_hz, float& a, float& b) override {
        rates.push_back(rate_hz);
        a = 1;
        b = 1;
        return true;
    }
    void reset() override { ++resets; }
    void log_summary(const char* tag) const override { summaries += tag; }

    std::vector<u32> pcs = {0x08001234, 0x03000101};
    std::vector<u32> hooks;
    const u8* hook_view_rom = nullptr;
    std::vector<u32> rates;
    int resets = 0;
    // Mutable because log_summary is const. Tags are appended, so a second call would show up as a
    // longer string.
    mutable std::string summaries;
};

// Holds the guest memory and a GbaAudio that is given raw pointers into it. The vectors must not
// be resized after configure. They are declared before the audio object, so they are destroyed
// after it. The helpers that return a string capture stderr, and gtest allows one capture at a
// time, so none of them may be called inside another capture.
class EnhancedMix : public ::testing::Test {
protected:
    void SetUp() override {
        // A value inherited from the outer environment would override the defaults that the tests
        // pass to configure.
        korvane::platform::env_unset("KORVANE_AUDIO_SHADOW");
        a = std::make_unique<GbaAudio>();
        a->tick(0);
        // Drops whatever is already queued, so the first event drains its own frames and nothing
        // older.
        a->ring_read = a->ring_write;
        a->master_enable = true;
        // The driver state is found through this pointer near the top of IWRAM: it leads to the
        // work area, which starts with the ident word.
        w32(0x03007FF0, kInfo);
        w32(kInfo, kMp2kLiveIdent);
        w8(kInfo + 0x06, 1);                 // one channel
        w8(kInfo + 0x07, 15);                // master volume
        w32(kInfo + 0x10, 224);              // samples per driver frame
        w32(kInfo + 0x14, 16384);            // driver rate
        const u32 ch = kInfo + 0x50;
        // With the envelope at 255, volumes 255 and 127 fit the gains the mix test expects: 255 x
        // 255 / 256 rounds down to 254, and 127 x 255 / 256 to 126.
        const u8 head[] = {0x80, 0x08, 255, 127, 255, 0, 255, 0};  // start, fixed rate, vol r/l, envelope
        for (u32 i = 0; i < 8; ++i) w8(ch + i, head[i]);
        w32(ch + 0x24, kFlat);
        // The wave has a 16-byte header, with the loop flag in byte 3 and the length at offset 12,
        // and the samples follow it.
        w8(kFlat + 3, 0x40);  // loops
        w32(kFlat + 12, 64);
        for (u32 i = 0; i < 64; ++i) w8(kFlat + 16 + i, 64);
    }
    void TearDown() override { korvane::platform::env_unset("KORVANE_AUDIO_SHADOW"); }

    // Top byte 0x03 goes to IWRAM and everything else to ROM, so state in EWRAM cannot be laid out
    // through here. The at() calls throw on an offset past the vector instead of corrupting
    // memory.
    void w8(u32 address, u8 v) {
        switch (address >> 24) {
            case 0x03: iwram.at(address & 0x7FFF) = v; break;
            default: rom.at(address & 0x1FFFFFF) = v; break;
        }
    }
    // Low byte first, the byte order of the guest.
    void w32(u32 address, u32 v) {
        for (u32 i = 0; i < 4; ++i) w8(address + i, static_cast<u8>(v >> (8 * i)));
    }

    // configure_shadow as the runner calls it; answers what it printed.
    std::string configure(std::vector<Mp2kSig> sigs, bool default_on) {
        ::testing::internal::CaptureStderr();
        a->configure_shadow(sigs, rom.data(), rom.size(), ewram.data(), ewram.size(), iwram.data(), iwram.size(),
                            default_on);
        return ::testing::internal::GetCapturedStderr();
    }
    std::string configure_driver(bool default_on = true) { return configure({Mp2kSig{0x100, kRoutine}}, default_on); }
    std::string switch_to(bool on) {
        ::testing::internal::CaptureStderr();
        a->set_shadow_enabled(on);
        return ::testing::internal::GetCapturedStderr();
    }
    std::string summary(const char* tag) {
        ::testing::internal::CaptureStderr();
        a->log_shadow_summary(tag);
        return ::testing::internal::GetCapturedStderr();
    }

    // One sample event; its frames.
    std::vector<Frame> event() {
        // 1024 cycles of the 16.78 MHz clock are 1/16384 s: four frames at 65536 Hz, two at 32768
        // Hz.
        a->tick(1024);
        std::vector<i16> buf(2 * GbaAudio::kMaxSlots);
        u32 rate = 0;
        const size_t n = a->drain_stereo_sample_block(buf.data(), GbaAudio::kMaxSlots, rate);
        std::vector<Frame> out;
        // The block is interleaved, left then right, so frame i sits at 2i and 2i + 1.
        for (size_t i = 0; i < n; ++i) out.push_back({buf[2 * i], buf[2 * i + 1]});
        return out;
    }

    std::vector<u8> rom = std::vector<u8>(0x1000);
    std::vector<u8> ewram = std::vector<u8>(0x40000);
    std::vector<u8> iwram = std::vector<u8>(0x8000);
    std::unique_ptr<GbaAudio> a;
};

TEST_F(EnhancedMix, ConfigureFollowsTheSettingAndTheDetectedDriver) {
    struct Case {
        const char* env;  // null: unset
        bool driver;
        bool default_on;
        bool on;
    };
    // "0" switches off even where the default is on, while "00" switches on, so the value is not
    // judged as a number. Without a driver neither the default nor "1" has an effect.
    const Case cases[] = {
        {nullptr, true, true, true},   {nullptr, true, false, false}, {nullptr, false, true, false},
        {"0", true, true, false},      {"00", true, false, true},     {"1", true, false, true},
        {"1", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env ? c.env : "unset") + (c.driver ? " driver" : " none") +
                     (c.default_on ? " default on" : " default off"));
        if (c.env != nullptr) korvane::platform::env_set("KORVANE_AUDIO_SHADOW", c.env);
        else korvane::platform::env_unset("KORVANE_AUDIO_SHADOW");
        // Starts from the opposite of the expected answer, so a configure that leaves the switch
        // untouched fails.
        a->enhanced_enabled = !c.on;
        const std::string printed =
            configure(c.driver ? std::vector<Mp2kSig>{{0x100, kRoutine}} : std::vector<Mp2kSig>{}, c.default_on);
        EXPECT_EQ(a->enhanced_enabled, c.on);
        EXPECT_EQ(printed, c.on ? kArmed : "");
        EXPECT_EQ(a->shadow_view.iwram, iwram.data());
    }
}

TEST_F(EnhancedMix, ThePlayersSwitchForTheReRender) {
    EXPECT_EQ(configure_driver(false), "");
    a->update_soundbias(kBias65536);
    a->shadow_driver_tick(kRoutine & ~1u, true);
    EXPECT_EQ(a->shadow.driver_ticks, 0u) << "no ticks while off";

    EXPECT_EQ(switch_to(true), "[audio] MP2K shadow mixer ARMED by the player\n");
    EXPECT_EQ(switch_to(true), "") << "already on";
    a->shadow_driver_tick(kRoutine & ~1u, true);
    event();
    EXPECT_EQ(a->shadow.driver_ticks, 1u);
    // One event at 65536 Hz is four samples.
    EXPECT_EQ(a->shadow_clock, 4u);

    EXPECT_EQ(switch_to(false), "[audio] MP2K shadow mixer off by the player\n");
    EXPECT_EQ(a->shadow.driver_ticks, 1u) << "switching off leaves the re-render as it is";
    EXPECT_EQ(switch_to(false), "");

    EXPECT_EQ(switch_to(true), "[audio] MP2K shadow mixer ARMED by the player\n");
    EXPECT_EQ(a->shadow.driver_ticks, 0u) << "armed again from its initial state";
    EXPECT_FALSE(a->shadow.live);
    // The detected driver survives re-arming; were it cleared too, the hook would be lost until
    // the next configure.
    EXPECT_EQ(a->shadow.hook_count, 1u);
    EXPECT_EQ(a->shadow_clock, 0u);
    EXPECT_EQ(a->shadow_slots, 4u) << "the session's counters stay";

    configure({}, true);
    // Set by hand so that the next check depends on the switch alone, not on what configure left
    // behind.
    a->enhanced_enabled = false;
    EXPECT_EQ(switch_to(true), "") << "no driver: never on";
    EXPECT_FALSE(a->enhanced_enabled);
}

TEST_F(EnhancedMix, ThePlayersSwitchForAnExternalSource) {
    RecordingSource source;
    configure({}, false);
    // Attached after configure, so the source starts switched off and the player's switch has to
    // turn it on.
    a->external_source = &source;
    EXPECT_EQ(switch_to(true), "[audio] native game mixer ON by the player\n");
    EXPECT_EQ(source.resets, 1);
    EXPECT_EQ(switch_to(true), "");
    EXPECT_EQ(switch_to(false), "[audio] native game mixer off by the player\n");
    EXPECT_EQ(source.resets, 1) << "switching off does not reset the source";
    EXPECT_EQ(switch_to(false), "");
}

// Set before the drivers are taken, an external source needs none: the
// option alone switches it on, silently and without a reset.
TEST_F(EnhancedMix, AnExternalSourceFollowsTheOptionWithoutADriver) {
    struct Case {
        const char* setting;  // KORVANE_AUDIO_SHADOW, or null
        bool default_on;
        bool on;
    };
    const Case cases[] = {{nullptr, true, true}, {nullptr, false, false}, {"1", false, true}, {"0", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "unset") + " default " + std::to_string(c.default_on));
        if (c.setting != nullptr) {
            korvane::platform::env_set("KORVANE_AUDIO_SHADOW", c.setting);
        } else {
            korvane::platform::env_unset("KORVANE_AUDIO_SHADOW");
        }
        RecordingSource source;
        a->external_source = &source;
        EXPECT_EQ(configure({}, c.default_on), "");
        EXPECT_EQ(a->enhanced_enabled, c.on);
        EXPECT_EQ(source.resets, 0);
        // The source dies at the end of this pass while the audio object lives on, so the pointer
        // must be cleared. The same setting then has nothing to switch on.
        a->external_source = nullptr;
        EXPECT_EQ(configure({}, c.default_on), "");
        EXPECT_FALSE(a->enhanced_enabled) << "no driver and no source: nothing to play";
    }
}

TEST_F(EnhancedMix, HookAddressesTicksAndSummaryGoToTheExternalSource) {
    RecordingSource source;
    configure_driver();
    // A driver is armed as well, so the checks below show that the source takes precedence over it
    // for hooks, rendering and the summary.
    a->external_source = &source;
    u32 pcs[4] = {};
    ASSERT_EQ(a->shadow_hook_pcs(pcs, 4), 2u);
    EXPECT_EQ(pcs[0], 0x08001234u);
    EXPECT_EQ(pcs[1], 0x03000101u);
    EXPECT_EQ(a->shadow_hook_pcs(pcs, 1), 1u);

    a->update_soundbias(kBias32768);  // the source hooks at any rate
    a->shadow_driver_tick(0x03000100, true);
    EXPECT_EQ(source.hooks, std::vector<u32>{0x03000101});
    EXPECT_EQ(source.hook_view_rom, rom.data());
    EXPECT_EQ(a->shadow.driver_ticks, 0u);

    event();
    // Two entries, because 1024 cycles hold two samples at 32768 Hz.
    EXPECT_EQ(source.rates, (std::vector<u32>{32768, 32768}));
    EXPECT_EQ(a->shadow_slots, 0u);
    EXPECT_EQ(summary("exit"), "");
    EXPECT_EQ(source.summaries, "exit");
}

TEST_F(EnhancedMix, HookAddressesOfTheDetectedDrivers) {
    u32 pcs[4] = {};
    configure({}, true);
    EXPECT_EQ(a->shadow_hook_pcs(pcs, 4), 0u);

    // Five drivers against room for four: the last, at 0x03004000, is left out. The second has no
    // Thumb bit and comes back unchanged.
    const std::vector<Mp2kSig> sigs = {{0x100, 0x03001001}, {0x200, 0x03002000}, {0x300, 0x02000101},
                                       {0x400, 0x03003001}, {0x500, 0x03004001}};
    configure(sigs, true);
    ASSERT_EQ(a->shadow_hook_pcs(pcs, 4), 4u);
    EXPECT_EQ(pcs[0], 0x03001000u) << "Thumb bit cleared";
    EXPECT_EQ(pcs[1], 0x03002000u);
    EXPECT_EQ(pcs[2], 0x02000100u);
    EXPECT_EQ(pcs[3], 0x03003000u);
    EXPECT_EQ(a->shadow_hook_pcs(pcs, 2), 2u);
}

// A voice of constant 64 at full right and half left volume: the shadow mix
// glides up by 5% of the way per sample (gains 254/256 right, 126/256
// left; samples 5 to 8 of the glide here). FIFO A (right, full volume) and
// FIFO B (left, half volume) play 3 and -2 on the hardware side.
TEST_F(EnhancedMix, TheReRenderTakesTheFifosPlaceWhileLiveAndTrusted) {
    configure_driver();
    a->update_soundbias(kBias65536);
    a->dsound[0] = {false, true, false, true};
    a->dsound[1] = {true, false, false, false};
    // Every slot holds the same value, so the hardware frame is constant and any change in the
    // output comes from the switch to the re-render.
    std::fill(std::begin(a->fifo_a.slot_samples), std::end(a->fifo_a.slot_samples), 3);
    std::fill(std::begin(a->fifo_b.slot_samples), std::end(a->fifo_b.slot_samples), -2);
    // Left first: -192 and 576. One sample step is worth 4 x 48 = 192 at full volume and 96 at
    // half.
    const Frame hardware{-2 * 2 * 48, 3 * 4 * 48};

    // Armed, but no driver frame yet: not live.
    for (const Frame& f : event()) EXPECT_EQ(f.word(), hardware.word());
    EXPECT_EQ(a->shadow_slots, 4u);
    a->shadow_driver_tick(kRoutine & ~1u, true);
    ASSERT_TRUE(a->shadow.live);

    // Live, not trusted yet: still the hardware, and the filters stay unprimed.
    for (const Frame& f : event()) EXPECT_EQ(f.word(), hardware.word());
    EXPECT_FALSE(a->psg_lp_left.primed);
    EXPECT_EQ(a->shadow_live_slots, 0u);

    // Trusted: a = right x 512 in A's place, b = left x 512 in B's.
    a->shadow.verifier.trusted = true;
    // The untrusted event before this one already took glide steps 1 to 4, so the re-render keeps
    // running while the hardware is heard.
    const std::vector<Frame> frames = event();
    // First slot, step 5: the glide has covered 1 - 0.95^5 = 0.2262 of the way. Right is 64 x
    // 254/256 x 0.2262 x 192 = 2758, left is 64 x 126/256 x 0.2262 x 96 = 684, fractions dropped.
    const Frame expected[] = {{684, 2758}, {801, 3229}, {912, 3677}, {1017, 4103}};
    ASSERT_EQ(frames.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(frames[k].word(), expected[k].word()) << "slot " << k;
    EXPECT_TRUE(a->psg_lp_left.primed);
    EXPECT_EQ(a->shadow_live_slots, 4u);

    // A revert is reported once and the hardware plays again.
    a->shadow.verifier.pause("test divergence");
    ::testing::internal::CaptureStderr();
    for (const Frame& f : event()) EXPECT_EQ(f.word(), hardware.word());
    // Four slots play during the capture, and the exact comparison allows a single line for all of
    // them.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[audio] MP2K shadow DEGRADED: test divergence\n");

    // Switched off: the re-render is not asked.
    switch_to(false);
    for (const Frame& f : event()) EXPECT_EQ(f.word(), hardware.word());
    // Four of the five events count, four slots each, including those where the hardware was
    // heard. The last ran with the mix switched off and adds nothing.
    EXPECT_EQ(a->shadow_slots, 16u);
    EXPECT_EQ(a->shadow_clock, 16u);
}

TEST_F(EnhancedMix, AtOtherRatesTheReRenderNeitherRendersNorHooks) {
    configure_driver();
    a->update_soundbias(kBias32768);
    a->shadow_driver_tick(kRoutine & ~1u, true);
    event();
    // The hook is ignored as well as the rendering, though the mix is armed and the address is
    // right.
    EXPECT_EQ(a->shadow.driver_ticks, 0u);
    EXPECT_EQ(a->shadow_slots, 0u);
    EXPECT_EQ(summary("exit"), "") << "a session never at 65536 Hz has nothing to sum up";
}

TEST_F(EnhancedMix, SummaryOfTheReRender) {
    configure_driver();
    a->update_soundbias(kBias65536);
    // Slots are counted at 65536 per second, so 65536 make 1.0 s, and 32768 live ones are 50.0% of
    // it.
    a->shadow_slots = 65536;
    a->shadow_live_slots = 32768;
    a->shadow.driver_ticks = 60;
    a->shadow.stale_ticks = 2;
    a->shadow.verifier.reverts = 1;
    a->shadow.unsupported_waves = 3;
    EXPECT_EQ(summary("exit"),
              "[audio] MP2K shadow (exit): live 50.0% of 1.0 s, driver ticks 60 (stale 2), reverts 1, "
              "unsupported waves 3\n");

    configure({}, true);
    EXPECT_EQ(summary("exit"), "") << "no driver";
}

}  // namespace
}  // namespace gba
