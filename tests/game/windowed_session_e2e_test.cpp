// Windowed sessions end to end, on SDL's dummy video and audio drivers with
// the software renderer: bounded runs, frame dumps and phase timings, a
// state loaded into a window, the stored enhanced-audio choice, a window
// that cannot be opened, a session ended by SIGTERM, and headless runs that
// never touch the video system.
#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/process.h"
#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;

const std::map<std::string, std::string> kDummy = {
    {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "software"}};

using e2e::dummy_with;

using e2e::contains;

using e2e::field;

// A little-endian word of an EWRAM dump (KORVANE_EWRAM_DUMP).
u32 ewram_word(const std::string& dump, u32 offset) {
    const std::vector<u8> ewram = kvtest::read_bytes(dump);
    if (ewram.size() < offset + 4) return 0;
    return u32{ewram[offset]} | u32{ewram[offset + 1]} << 8 | u32{ewram[offset + 2]} << 16 |
           u32{ewram[offset + 3]} << 24;
}

// A bounded window presents exactly its frames, paced, on both execution
// paths, and the guest saw each of them.
TEST(WindowedSessionE2e, BoundedWindowPresentsItsFramesOnBothPaths) {
    const Scratch s;
    s.without_fast_boot();
    for (const char* forced : {"0", "1"}) {
        SCOPED_TRACE(std::string("KORVANE_FORCE_INTERP=") + forced);
        const auto r = s.run(s.boot(kvtest::rom_path("runner_vblank_counter"),
                                    {"--window", "--frames", "3"}),
                             dummy_with({{"KORVANE_FORCE_INTERP", forced}, {"KORVANE_EWRAM_DUMP", s.file("ewram.bin")}}));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_TRUE(contains(r.out, "bounded_window start_frame=")) << r.out;
        EXPECT_EQ(field(r.out, " presented="), 3u) << r.out;
        EXPECT_EQ(field(r.out, " end_frame=") - field(r.out, "bounded_window start_frame="), 3u) << r.out;
        EXPECT_EQ(field(r.out, " uncapped="), 0u);
        EXPECT_TRUE(contains(r.err, "host_window: ")) << "the window opened";
        EXPECT_GE(ewram_word(s.file("ewram.bin"), 0), 3u) << "the guest counted its frames";
    }
}

// KORVANE_FRAMEDUMP_START and _COUNT pick the dumped frames, and
// the last one ends an unbounded session; a headless run ignores the folder.
TEST(WindowedSessionE2e, FrameDumpsPickTheirFramesAndEndTheSession) {
    const Scratch s;
    s.without_fast_boot();
    std::filesystem::create_directory(s.file("dumps"));
    const auto env = dummy_with({{"KORVANE_FRAMEDUMP_DIR", s.file("dumps")},
                                 {"KORVANE_FRAMEDUMP_START", "100"},
                                 {"KORVANE_FRAMEDUMP_COUNT", "3"}});
    const auto r = s.run(s.boot(kvtest::demo_rom_path(), {"--window", "--uncapped"}), env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(contains(r.out, "bounded_window")) << "no frame limit was given";
    for (const char* name : {"f_000100.png", "f_000101.png", "f_000102.png"}) {
        const std::vector<u8> png = kvtest::read_bytes(s.file(std::string("dumps/") + name));
        ASSERT_GE(png.size(), 24u) << name;
        EXPECT_EQ(png[19], 240) << "width of " << name;
        EXPECT_EQ(png[23], 160) << "height of " << name;
    }
    EXPECT_FALSE(kvtest::file_exists(s.file("dumps/f_000099.png")));
    EXPECT_FALSE(kvtest::file_exists(s.file("dumps/f_000103.png")));
    EXPECT_EQ(field(r.out, "ppu_frames="), 102u) << "the session ended after the third dump";

    std::filesystem::remove_all(s.file("dumps"));
    std::filesystem::create_directory(s.file("dumps"));
    const auto headless = s.run(s.boot(kvtest::demo_rom_path(), {"--frames", "120"}), env);
    ASSERT_EQ(headless.exit_code, 0) << headless.err;
    EXPECT_TRUE(std::filesystem::is_empty(s.file("dumps")));
}

// A dump folder is made with its parents; one that cannot be made and a
// count that is not a decimal number in range stop the session at once with
// one line and exit code 1.
TEST(WindowedSessionE2e, FrameDumpSettingsThatCannotWorkStopTheSession) {
    const Scratch s;
    s.without_fast_boot();
    kvtest::write_text(s.file("plain"), "a file\n");
    struct Case {
        const char* name;
        std::string dir;
        const char* start;
        const char* count;
        int exit_code;
        std::string line;  // the first line on stderr that starts "[korvane:"
    } cases[] = {
        {"missing parents", s.file("a/b/dumps"), "", "2", 0, ""},
        {"folder over a file", s.file("plain/dumps"), "", "2", 1,
         "[korvane:runtime] cannot make the frame dump folder " + s.file("plain/dumps") + ": "},
        {"a file as the folder", s.file("plain"), "", "2", 1,
         "[korvane:runtime] cannot make the frame dump folder " + s.file("plain") + ": "},
        {"count not a number", s.file("d"), "", "abc", 1,
         "[korvane:runtime] invalid KORVANE_FRAMEDUMP_COUNT value \"abc\" (expected 1..4294967295)"},
        {"count of none", s.file("d"), "", "0", 1,
         "[korvane:runtime] invalid KORVANE_FRAMEDUMP_COUNT value \"0\" (expected 1..4294967295)"},
        {"negative start", s.file("d"), "-3", "2", 1,
         "[korvane:runtime] invalid KORVANE_FRAMEDUMP_START value \"-3\" (expected 0..4294967295)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = s.run(s.boot(kvtest::demo_rom_path(), {"--window", "--uncapped"}),
                             dummy_with({{"KORVANE_FRAMEDUMP_DIR", c.dir},
                                         {"KORVANE_FRAMEDUMP_START", c.start},
                                         {"KORVANE_FRAMEDUMP_COUNT", c.count}}));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.exit_code == 0) {
            EXPECT_FALSE(std::filesystem::is_empty(c.dir)) << r.err;
            continue;
        }
        const size_t at = r.err.find("[korvane:");
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(at, c.line.size()), c.line) << r.err;
        EXPECT_EQ(r.err.find("[korvane:", at + 1), std::string::npos) << "one line: " << r.err;
        EXPECT_FALSE(contains(r.err, "host_window: ")) << "no window opened";
    }
}

// Fast boot presents one frame in 60: each dump is a presented frame, not a
// repeat of the last one.
TEST(WindowedSessionE2e, FastBootDumpsOnlyPresentedFrames) {
    const Scratch s;  // fast boot stays on: no intro choice
    std::vector<std::string> args = s.boot(kvtest::demo_rom_path(), {"--window", "--uncapped"});
    args.erase(std::find(args.begin(), args.end(), "--bios-skip-intro"));
    const auto r = s.run(args, dummy_with({{"KORVANE_FRAMEDUMP_DIR", s.file("dumps")}, {"KORVANE_FRAMEDUMP_COUNT", "4"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(s.file("dumps"))) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 4u);
    std::set<std::vector<u8>> pictures;
    for (size_t i = 0; i < names.size(); ++i) {
        pictures.insert(kvtest::read_bytes(s.file("dumps/" + names[i])));
        if (i > 0) {
            EXPECT_EQ(std::stoul(names[i].substr(2)) - std::stoul(names[i - 1].substr(2)), 60u) << names[i];
        }
    }
    EXPECT_EQ(pictures.size(), names.size()) << "every dump a picture of its own";
}

// KORVANE_FRAME_PHASE records every presented frame of a window.
TEST(WindowedSessionE2e, FramePhaseRecordsThePresentedFrames) {
    const Scratch s;
    s.without_fast_boot();
    const auto r = s.run(s.boot(kvtest::demo_rom_path(), {"--window", "--frames", "5"}),
                         dummy_with({{"KORVANE_FRAME_PHASE", s.file("phase.csv")}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "[frame-phase] dumped 5 frames -> " + s.file("phase.csv") + "\n")) << r.err;
    const std::string csv = kvtest::read_text(s.file("phase.csv"));
    ASSERT_EQ(csv.rfind("frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us\n", 0), 0u) << csv;
    std::vector<unsigned long long> frames;
    for (size_t at = csv.find('\n') + 1; at < csv.size(); at = csv.find('\n', at) + 1) {
        frames.push_back(std::stoull(csv.substr(at)));
    }
    EXPECT_EQ(frames, (std::vector<unsigned long long>{1, 2, 3, 4, 5}));
}

// A state loaded into a window starts the loop at its frame.
TEST(WindowedSessionE2e, LoadStateStartsTheWindowAtItsFrame) {
    const Scratch s;
    s.without_fast_boot();
    const std::string rom = kvtest::rom_path("runner_vblank_counter");
    const auto saved = s.run(s.boot(rom, {"--frames", "10", "--dump-state", s.file("ten.state")}));
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    const auto r = s.run(s.boot(rom, {"--window", "--frames", "2", "--load-state", s.file("ten.state")}), kDummy);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "savestate_loaded path=\"" + s.file("ten.state") + "\"")) << r.out;
    EXPECT_EQ(field(r.out, "bounded_window start_frame="), 10u) << r.out;
    EXPECT_EQ(field(r.out, " presented="), 2u);
}

// The enhanced-audio choice stored in config.ini turns the re-render off in
// a window, unless KORVANE_AUDIO_SHADOW says otherwise; in a program without
// a native mixer, which would take the re-render's place.
TEST(WindowedSessionE2e, StoredEnhancedAudioChoiceYieldsToTheSwitch) {
    const Scratch s(KV_PLAIN_RUNNER_DRIVER);
    s.without_fast_boot();
    kvtest::write_text(s.file("config.ini"), "[Launcher]\nfast_boot=0\n[Audio]\nenhanced=0\n");
    const auto args =
        s.runner_boot(kvtest::rom_path("runner_sound_driver"), {"--window", "--uncapped", "--frames", "120"});
    const std::string summary = "[audio] MP2K shadow (exit): ";
    const auto stored = s.run(args, kDummy);
    ASSERT_EQ(stored.exit_code, 0) << stored.err;
    EXPECT_FALSE(contains(stored.err, summary)) << "the stored choice switched the mix off";
    const auto overridden = s.run(args, dummy_with({{"KORVANE_AUDIO_SHADOW", "1"}}));
    ASSERT_EQ(overridden.exit_code, 0) << overridden.err;
    EXPECT_TRUE(contains(overridden.err, summary)) << overridden.err;
}

// A window that cannot be opened ends the session with its own report only.
TEST(WindowedSessionE2e, RefusedWindowEndsTheSession) {
    const Scratch s;
    s.without_fast_boot();
    const auto r = s.run(s.boot(kvtest::rom_path("runner_vblank_counter"), {"--window", "--frames", "3"}),
                         dummy_with({{"SDL_VIDEODRIVER", "no-such-driver"}}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, "host_window: ")) << r.err;
    EXPECT_FALSE(contains(r.err, "--window requested"));
    EXPECT_FALSE(contains(r.out, "bounded_"));
}

// Headless runs never start the video system: an unusable video driver and
// no display change nothing.
TEST(WindowedSessionE2e, HeadlessRunsNeverTouchTheVideoSystem) {
    const Scratch s;
    s.without_fast_boot();
    const auto r = s.run(s.boot(kvtest::rom_path("runner_vblank_counter"), {"--frames", "3"}),
                         {{"SDL_VIDEODRIVER", "no-such-driver"}, {"DISPLAY", ""}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "bounded_run ")) << r.out;
    EXPECT_FALSE(contains(r.err, "host_window: "));
}

// Without a display SDL offers only a video driver that shows nothing: an
// unbounded run plays one headless frame, an asked-for window is refused with
// one line, and naming the driver in SDL_VIDEODRIVER still opens it.
TEST(WindowedSessionE2e, NoDisplayMeansNoWindowUnlessTheDriverIsNamed) {
    namespace p = korvane::platform;
    const Scratch s;
    s.without_fast_boot();
    const std::string rom = kvtest::rom_path("runner_vblank_counter");
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        const char* driver;
        int exit_code;
        const char* in_out;
        const char* err_line;
    } cases[] = {
        {"unbounded", {}, "", 0, "bounded_run start_frame=0 end_frame=1 ", nullptr},
        {"window", {"--window"}, "", 1, nullptr,
         "[korvane:runtime] --window requested but there is no display to show it on"},
        {"named driver", {"--window", "--frames", "2"}, "dummy", 0, "bounded_window start_frame=", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{s.program()};
        for (const std::string& a : s.boot(rom, c.extra)) argv.push_back(a);
        p::SpawnOptions options;
        options.working_dir = s.path();
        options.stdout_path = s.file("out.txt");
        options.stderr_path = s.file("err.txt");
        options.env_overrides = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER=dummy", "SDL_RENDER_DRIVER=software",
                                 "KORVANE_SELFHEAL_RECOMPILE=0"};
        options.env_overrides.push_back(c.driver[0] != '\0' ? std::string("SDL_VIDEODRIVER=") + c.driver
                                                              : std::string("SDL_VIDEODRIVER"));
        p::ChildProcess child;
        std::string error;
        ASSERT_TRUE(p::spawn_process(argv, options, &child, &error)) << error;
        const p::ExitStatus status = p::wait_process(&child, 10'000);
        if (status.kind == p::ExitKind::kTimedOut) p::kill_process(&child);
        const std::string out = kvtest::read_text(s.file("out.txt")), err = kvtest::read_text(s.file("err.txt"));
        ASSERT_EQ(status.kind, p::ExitKind::kExited) << "still running after 10 s\n" << err;
        EXPECT_EQ(status.code, c.exit_code) << err;
        if (c.in_out != nullptr) {
            EXPECT_TRUE(contains(out, c.in_out)) << out;
        }
        if (c.err_line != nullptr) {
            EXPECT_TRUE(contains(err, std::string(c.err_line) + "\n")) << err;
        }
    }
}

// SIGTERM reaches the session as a quit: it ends normally, with its files
// written and no bounded line.
TEST(WindowedSessionE2e, SigtermEndsTheSessionNormally) {
    namespace p = korvane::platform;
    const Scratch s;
    s.without_fast_boot();
    std::vector<std::string> argv{s.program()};
    for (const std::string& a : s.boot(kvtest::rom_path("runner_vblank_counter"),
                                       {"--window", "--dump-state", s.file("end.state")})) {
        argv.push_back(a);
    }
    p::SpawnOptions options;
    options.working_dir = s.path();
    options.stdout_path = s.file("out.txt");
    options.stderr_path = s.file("err.txt");
    for (const auto& [k, v] : kDummy) options.env_overrides.push_back(k + "=" + v);
    p::ChildProcess child;
    std::string error;
    ASSERT_TRUE(p::spawn_process(argv, options, &child, &error)) << error;
    // Running once the window has presented.
    const i64 deadline = p::steady_ns() + 10'000'000'000;
    while (!contains(kvtest::read_text(s.file("err.txt")), "host_window: presentation") && p::steady_ns() < deadline) {
        p::sleep_ns(10'000'000);
    }
    ASSERT_EQ(::kill(child.pid, SIGTERM), 0);
    const p::ExitStatus status = p::wait_process(&child, 10'000);
    if (status.kind == p::ExitKind::kTimedOut) p::kill_process(&child);
    ASSERT_EQ(status.kind, p::ExitKind::kExited) << kvtest::read_text(s.file("err.txt"));
    EXPECT_EQ(status.code, 0);
    const std::string out = kvtest::read_text(s.file("out.txt"));
    EXPECT_FALSE(contains(out, "bounded_window")) << out;
    EXPECT_TRUE(contains(out, "final_pc=")) << "the teardown ran";
    EXPECT_TRUE(kvtest::file_exists(s.file("end.state")));
}

}  // namespace
