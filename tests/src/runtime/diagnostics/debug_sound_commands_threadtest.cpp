// The sound commands of the debug protocol over a real loopback connection,
// against a real sound unit stepped on its own (a silent unit steps cheaply):
// the output ring's drain, the unit's state, the FIFO step trace and the
// capture ring's windows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/audio/gba_audio.h"
#include "machine/core/gba_bus.h"
#include "src/runtime/host/json_reader.h"
#include "tests/src/runtime/diagnostics/debug_link.h"
#include "tests/support/test_support.h"

namespace {

using namespace korvane;
using gba::GbaAudio;
using SoundContext = korvane::debug::TcpDebugServer::Context;
using kvtest::DebugLink;

struct SoundMachine {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    GbaAudio& audio = bus->audio;

    // Runs the unit until it has generated `frames` more output frames.
    void generate(u64 frames) {
        const u64 target = audio.samples_generated + frames;
        while (audio.samples_generated < target) {
            const u64 left = target - audio.samples_generated;
            const u32 per_event = audio.samples_per_event();
            if (left < per_event) {
                // Part of an event: its slots are pushed when it ends.
                audio.tick(audio.cycles_until_next_sample_event());
                continue;
            }
            audio.tick(static_cast<u32>(std::min<u64>(left / per_event, 4096) * GbaAudio::kEventCycles));
        }
    }
    SoundContext context() const {
        SoundContext c;
        c.bus = bus.get();
        return c;
    }
};

json::Value parsed(const std::string& reply) {
    json::Value root;
    std::string error;
    EXPECT_TRUE(json::parse(reply, root, error)) << error << ": " << reply.substr(0, 200);
    return root;
}

u64 number(const json::Value& root, const char* name) { return static_cast<u64>(root.num(name, -1)); }

TEST(DebugSoundCommands, AudioSamplesDrainTheOutputRing) {
    SoundMachine m;
    m.generate(20000);
    ASSERT_EQ(m.audio.samples_generated, 20000u);
    DebugLink link(m.context());

    EXPECT_EQ(link.ask(R"({"cmd":"audio_samples","max":0})"),
              R"({"ok":true,"rate":32768,"count":0,"samples_generated":20000,"data":""})");
    // The ring holds at most 16,383 frames; a larger ask is clamped.
    json::Value all = parsed(link.ask(R"({"cmd":"audio_samples","max":100000})"));
    EXPECT_EQ(number(all, "count"), 16383u);
    EXPECT_EQ(all.str("data", "").size(), 16383u * 4);

    m.generate(5000);
    json::Value first = parsed(link.ask(R"({"cmd":"audio_samples"})"));
    EXPECT_EQ(number(first, "count"), 4096u);
    EXPECT_EQ(number(first, "samples_generated"), 25000u);
    EXPECT_EQ(number(parsed(link.ask(R"({"cmd":"audio_samples"})")), "count"), 5000u - 4096u);
    EXPECT_EQ(number(parsed(link.ask(R"({"cmd":"audio_samples","count":9})")), "count"), 0u);

    // Mono, (L + R) / 2 toward zero, little-endian; "max" before "count".
    m.audio.ring_push({100, -301}, 1);
    m.audio.ring_push({-32768, -32767}, 1);
    m.audio.ring_push({7, 8}, 1);
    EXPECT_EQ(link.ask(R"({"cmd":"audio_samples","count":1,"max":2})"),
              R"({"ok":true,"rate":32768,"count":2,"samples_generated":25000,"data":"9cff0180"})");
    EXPECT_EQ(link.ask(R"({"cmd":"audio_samples","samples":"0x10"})"),
              R"({"ok":true,"rate":32768,"count":1,"samples_generated":25000,"data":"0700"})");
    m.audio.ring_push({1, 1}, 1);
    EXPECT_EQ(number(parsed(link.ask(R"({"cmd":"audio_samples","max":18446744073709551615})")), "count"), 1u);
}

TEST(DebugSoundCommands, AudioStateShowsClockFifosAndSoundDma) {
    SoundMachine m;
    m.generate(10);
    GbaAudio::fifo_push_word(m.audio.fifo_a, 0x80FF01F9);
    GbaAudio::fifo_push_word(m.audio.fifo_a, 0x11223344);
    m.audio.tick(100);
    m.audio.fifo_timer_step(m.audio.fifo_a, 0);  // plays 0xF9 (-7) from the slot in progress on
    gba::GbaIo& io = m.bus->io;
    io.dma_next_source[1] = 0x02001230;
    io.dma_next_dest[1] = 0x040000A0;
    io.dma_runs[1] = 5;
    io.dma_words[1] = 20;
    io.dma_next_dest[2] = 0x040000A4;
    io.dma_runs[2] = 0x1'0000'0001ull;
    DebugLink link(m.context());

    const std::string reply = link.ask(R"({"cmd":"audio_state"})");
    const std::vector<std::string> fifo = {"write", "read", "count", "shift_word", "bytes_remaining", "samples"};
    std::vector<std::string> names = {"ok", "rate", "samples_generated", "soundbias", "cycles_per_sample",
                                      "samples_per_event", "cycle_accumulator", "cycles_until_event", "fifo_a"};
    names.insert(names.end(), fifo.begin(), fifo.end());
    names.push_back("fifo_b");
    names.insert(names.end(), fifo.begin(), fifo.end());
    for (const char* dma : {"dma1", "dma2"}) {
        names.push_back(dma);
        for (const char* member : {"next_source", "next_dest", "runs", "words"}) names.push_back(member);
    }
    EXPECT_EQ(kvtest::reply_member_names(reply), names);
    const json::Value state = parsed(reply);
    EXPECT_EQ(number(state, "rate"), 32768u);
    EXPECT_EQ(number(state, "cycles_per_sample"), 512u);
    EXPECT_EQ(number(state, "samples_per_event"), 2u);
    EXPECT_EQ(number(state, "soundbias"), 0x200u);
    EXPECT_EQ(number(state, "cycle_accumulator"), m.audio.cycle_accumulator);
    EXPECT_EQ(number(state, "cycles_until_event"), 1024u - m.audio.cycle_accumulator);
    const json::Value& a = *state.get("fifo_a");
    EXPECT_EQ(number(a, "write"), 2u);
    EXPECT_EQ(number(a, "read"), 1u);
    EXPECT_EQ(number(a, "count"), 1u);
    EXPECT_EQ(number(a, "shift_word"), 0x0080FF01u);  // shifted past the byte played
    EXPECT_EQ(number(a, "bytes_remaining"), 3u);
    for (const char* name : {"fifo_a", "fifo_b"}) {
        const json::Value* samples = state.get(name)->get("samples");
        ASSERT_EQ(samples->array.size(), 16u) << name;
    }
    EXPECT_EQ(a.get("samples")->array[1].number, -7);  // the last slot of the event plays it
    EXPECT_EQ(a.get("samples")->array[15].number, 0);
    EXPECT_NE(reply.find(R"("dma1":{"next_source":33559088,"next_dest":67109024,"runs":5,"words":20})"),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find(R"("dma2":{"next_source":0,"next_dest":67109028,"runs":4294967297,"words":0}})"),
              std::string::npos)
        << reply;

    // The faster rates: fewer cycles a frame, more frames an event.
    struct Rate {
        u16 soundbias;
        u64 rate, cycles, per_event;
    };
    for (const Rate& r : {Rate{0x4200, 65536, 256, 4}, Rate{0x8200, 131072, 128, 8}, Rate{0xC200, 262144, 64, 16}}) {
        m.audio.update_soundbias(r.soundbias);
        const json::Value s = parsed(link.ask(R"({"cmd":"audio_state"})"));
        EXPECT_EQ(number(s, "rate"), r.rate) << r.soundbias;
        EXPECT_EQ(number(s, "cycles_per_sample"), r.cycles) << r.soundbias;
        EXPECT_EQ(number(s, "samples_per_event"), r.per_event) << r.soundbias;
    }
}

// The trace switch is read once per process: its cases run in a child.
TEST(DebugSoundCommands, AudioTraceReturnsTheNewestSteps) {
    if (!kvtest::in_child()) {
        SoundMachine m;
        DebugLink link(m.context());
        m.audio.fifo_timer_step(m.audio.fifo_a, 0);
        EXPECT_EQ(link.ask(R"({"cmd":"audio_trace","max":4})"), R"({"ok":true,"enabled":false,"entries":[]})");
        const kvtest::ChildResult child =
            kvtest::run_test_in_child("DebugSoundCommands.AudioTraceReturnsTheNewestSteps",
                                      {{"KORVANE_AUDIO_FIFO_TRACE", "1"}});
        EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
        return;
    }
    SoundMachine m;
    for (u32 i = 0; i < 3; ++i) GbaAudio::fifo_push_word(m.audio.fifo_b, 0x03020100 + 0x04040404 * i);
    for (int i = 0; i < 10; ++i) m.audio.fifo_timer_step(m.audio.fifo_b, 1);  // samples 0, 1, ..., 9
    DebugLink link(m.context());
    EXPECT_EQ(link.ask(R"({"cmd":"audio_trace","max":4,"count":1})"),
              R"({"ok":true,"enabled":true,"entries":[)"
              R"({"base":0,"fifo":1,"until":1,"start":1,"slots":2,"count":1,"remaining":2,"sample":6},)"
              R"({"base":0,"fifo":1,"until":1,"start":1,"slots":2,"count":1,"remaining":1,"sample":7},)"
              R"({"base":0,"fifo":1,"until":1,"start":1,"slots":2,"count":0,"remaining":4,"sample":8},)"
              R"({"base":0,"fifo":1,"until":1,"start":1,"slots":2,"count":0,"remaining":3,"sample":9}]})");
    EXPECT_EQ(parsed(link.ask(R"({"cmd":"audio_trace"})")).get("entries")->array.size(), 10u);
    EXPECT_EQ(parsed(link.ask(R"({"cmd":"audio_trace","count":0})")).get("entries")->array.size(), 0u);
    EXPECT_EQ(parsed(link.ask(R"({"cmd":"audio_trace","max":"0xFFFFFFFFFFFFFFFF"})")).get("entries")->array.size(), 10u);
}

TEST(DebugSoundCommands, AudioCapWindowsByAbsoluteFrame) {
    SoundMachine m;
    m.audio.update_soundbias(0xC200);  // 16 frames an event: the quickest way to 300,000
    m.generate(300000);
    ASSERT_EQ(m.audio.samples_generated, 300000u);
    // Frame 299,999's record, to see each field's place and byte order.
    m.audio.capture[299999 % GbaAudio::kCaptureEntries] = {-2, 1, 2, 3, 0x1234, 5, 6};
    DebugLink link(m.context());
    struct Case {
        const char* args;
        u64 count, first;
    };
    const Case cases[] = {
        {"", 8192, 291808},
        {R"(,"start":0)", 8192, 37856},
        {R"(,"start":300000)", 0, 300000},
        {R"(,"start":400000)", 0, 400000},
        {R"(,"start":299990,"count":5,"max":3)", 5, 299990},
        {R"(,"start":299998)", 2, 299998},
        {R"(,"count":0)", 0, 300000},
        {R"(,"count":0,"start":5)", 0, 5},
        {R"(,"start":299990,"count":18446744073709551615)", 10, 299990},  // never sizes a buffer unclamped
    };
    for (const Case& c : cases) {
        const std::string line = std::string(R"({"cmd":"audio_cap")") + c.args + "}";
        const std::string reply = link.ask(line);
        EXPECT_EQ(kvtest::reply_number(reply, "count"), c.count) << line;
        EXPECT_EQ(kvtest::reply_number(reply, "first"), c.first) << line;
        EXPECT_EQ(kvtest::reply_number(reply, "head"), 300000u) << line;
        EXPECT_EQ(kvtest::reply_number(reply, "oldest"), 37856u) << line;
        for (const char* field : {"mixed", "ch1", "ch2", "ch3", "ch4", "direct_a", "direct_b"}) {
            EXPECT_EQ(kvtest::reply_string_size(reply, field), c.count * 4) << line << " " << field;
        }
    }
    EXPECT_EQ(link.ask(R"({"cmd":"audio_cap","start":299999})"),
              R"({"ok":true,"rate":262144,"count":1,"first":299999,"head":300000,"oldest":37856,"mixed":"feff",)"
              R"("ch1":"0100","ch2":"0200","ch3":"0300","ch4":"3412","direct_a":"0500","direct_b":"0600"})");
    EXPECT_EQ(link.ask(R"({"cmd":"audio_cap","count":0})"),
              R"({"ok":true,"rate":262144,"count":0,"first":300000,"head":300000,"oldest":37856,"mixed":"",)"
              R"("ch1":"","ch2":"","ch3":"","ch4":"","direct_a":"","direct_b":""})");

    // Before the ring wraps nothing is lost: the default window is the newest.
    SoundMachine young;
    young.generate(100);
    DebugLink young_link(young.context());
    const json::Value cap = parsed(young_link.ask(R"({"cmd":"audio_cap"})"));
    EXPECT_EQ(number(cap, "count"), young.audio.samples_generated);
    EXPECT_GE(young.audio.samples_generated, 100u);
    EXPECT_EQ(number(cap, "first"), 0u);
    EXPECT_EQ(number(cap, "oldest"), 0u);
}

}  // namespace
