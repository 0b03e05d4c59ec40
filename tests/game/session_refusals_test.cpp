// Every refusal a headless session can reach: the command line, environment
// and files of each case, against the line it prints and its exit code; and
// the program entry's help request and state folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;

using e2e::contains;

struct Refusal {
    const char* name;
    // Builds the arguments (and files) of the case in the scratch folder.
    std::function<std::vector<std::string>(const Scratch&)> args;
    std::map<std::string, std::string> env;
    std::string line;  // "{dir}" stands for the scratch folder
    int exit_code;
    const char* stream = "err";
};

std::string expand(std::string text, const Scratch& s) {
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, s.path());
    return text;
}

std::vector<std::string> with_rom(const Scratch& s, const std::string& rom, std::vector<std::string> extra) {
    return s.boot(rom, std::move(extra));
}

// A ROM of `size` bytes written into the scratch folder.
std::string small_rom(const Scratch& s, size_t size) {
    kvtest::write_bytes(s.file("small.gba"), std::vector<u8>(size, 0));
    return s.file("small.gba");
}

const std::string kCounter = kvtest::rom_path("runner_vblank_counter");

std::vector<Refusal> refusals() {
    return {
        {"UnknownArgument", [](const Scratch& s) { return with_rom(s, kCounter, {"--bogus"}); }, {},
         "[korvane:runtime] unknown argument --bogus\n", 1},
        {"MalformedConfig",
         [](const Scratch& s) {
             kvtest::write_text(s.file("bad.toml"), "[save]\nsize = 12\n");
             return with_rom(s, kCounter, {"--config", s.file("bad.toml")});
         },
         {}, "[korvane:runtime] invalid [save].size value in", 1},
        {"MissingBios",
         [](const Scratch& s) {
             auto args = with_rom(s, kCounter, {});
             args[6] = s.file("none.bin");
             return args;
         },
         {}, "[korvane:runtime] BIOS resolution failed: ", 1},
        {"MissingRomDigest",
         [](const Scratch&) {
             return std::vector<std::string>{"--rom", kCounter, "--bios", kvtest::stand_in_bios_path(), "--frames", "1"};
         },
         {},
         "[korvane:runtime] missing expected ROM SHA-1: pass --rom-sha1 <40 hex digits> or set [rom].sha1 in the "
         "game's TOML\n",
         1},
        {"MissingRom",
         [](const Scratch& s) {
             auto args = with_rom(s, kCounter, {});
             args[2] = s.file("none.gba");
             return args;
         },
         {}, "[korvane:runtime] ROM resolution failed: ", 1},
        {"RomTooSmall",
         [](const Scratch& s) {
             const std::string rom = small_rom(s, 191);
             return with_rom(s, rom, {});
         },
         {}, "[korvane:runtime] invalid ROM size: 191 bytes\n", 1},
        {"RomTooLarge",
         [](const Scratch& s) {
             {
                 kvtest::write_bytes(s.file("big.gba"), {});
                 std::filesystem::resize_file(s.file("big.gba"), 67108865);
             }
             auto args = with_rom(s, kCounter, {});
             args[2] = s.file("big.gba");
             return args;
         },
         {}, "[korvane:runtime] invalid ROM size: 67108865 bytes\n", 1},
        {"RomDigestMismatch",
         [](const Scratch& s) {
             auto args = with_rom(s, kCounter, {});
             args[4] = std::string(40, 'A');
             return args;
         },
         {}, "[korvane:runtime] ROM SHA-1 mismatch: got " + e2e::file_sha1(kCounter) + " expected " +
                 std::string(40, 'a') + "\n",
         1},
        {"InvalidHeader", [](const Scratch& s) { return with_rom(s, small_rom(s, 192), {}); }, {},
         "[korvane:runtime] invalid ROM header: ", 1},
        {"InternalResolution",
         [](const Scratch& s) { return with_rom(s, kCounter, {"--internal-resolution", "2"}); }, {},
         "This game has not enabled higher internal resolution.\n", 1},
        {"StrictStatic", [](const Scratch& s) { return with_rom(s, kCounter, {"--frames", "1"}); },
         {{"KORVANE_FORCE_INTERP", "1"}, {"KORVANE_STRICT_STATIC", "1"}},
         "force_interp=REJECTED strict static mode requires the generated native backend\n", 1},
        {"UnknownSaveType", [](const Scratch& s) { return with_rom(s, kCounter, {"--frames", "1"}); },
         {{"KORVANE_SAVE_TYPE", "tape"}}, "[korvane:runtime] ", 1},
        {"DebugServerMissing", [](const Scratch& s) { return with_rom(s, kCounter, {"--tcp", "4370"}); }, {},
         "[korvane:runtime] --tcp debug server is not available in this build\n", 1},
        {"RecordAndReplay", [](const Scratch& s) { return with_rom(s, kCounter, {"--frames", "1"}); },
         {{"KORVANE_INPUT_RECORD", "rec.txt"}, {"KORVANE_INPUT_REPLAY", "rep.txt"}},
         "[korvane:runtime] KORVANE_INPUT_RECORD and KORVANE_INPUT_REPLAY are mutually exclusive\n", 1},
        {"RecordUncreatable", [](const Scratch& s) { return with_rom(s, kCounter, {"--frames", "1"}); },
         {{"KORVANE_INPUT_RECORD", "no/such/dir/rec.txt"}},
         "[korvane:runtime] could not create input trace no/such/dir/rec.txt\n", 1},
        {"ReplayMissing", [](const Scratch& s) { return with_rom(s, kCounter, {"--frames", "1"}); },
         {{"KORVANE_INPUT_REPLAY", "rep.txt"}}, "[korvane:runtime] could not open input trace rep.txt\n", 1},
        {"ReplayHeadersOnly",
         [](const Scratch& s) {
             kvtest::write_text(s.file("rep.txt"), "# korvane-keyinput-v1\n# frame,keyinput_active_low\n");
             return with_rom(s, kCounter, {"--frames", "1"});
         },
         {{"KORVANE_INPUT_REPLAY", "rep.txt"}}, "[korvane:runtime] input trace has no events: rep.txt\n", 1},
        {"ReplayKeysOutOfRange",
         [](const Scratch& s) {
             kvtest::write_text(s.file("rep.txt"), "12,0x400\n");
             return with_rom(s, kCounter, {"--frames", "1"});
         },
         {{"KORVANE_INPUT_REPLAY", "rep.txt"}}, "[korvane:runtime] invalid input trace line: 12,0x400\n", 1},
        {"ReplayFramesGoBack",
         [](const Scratch& s) {
             kvtest::write_text(s.file("rep.txt"), "12,0x3FF\n11,0x3FE\n");
             return with_rom(s, kCounter, {"--frames", "1"});
         },
         {{"KORVANE_INPUT_REPLAY", "rep.txt"}}, "[korvane:runtime] invalid input trace line: 11,0x3FE\n", 1},
        {"ReplayDiagnosticWithoutPresentInPlace",
         [](const Scratch& s) { return with_rom(s, kCounter, {"--frames", "1", "--replay-diagnostic", "r"}); },
         {{"KORVANE_PRESENT_IN_PLACE", "0"}},
         "[korvane:diagnostics] --replay-diagnostic needs present-in-place and no --tcp\n", 2},
        {"ReplayDiagnosticCannotStart",
         [](const Scratch& s) { return with_rom(s, kCounter, {"--frames", "1", "--replay-diagnostic", "r"}); }, {},
         "[korvane:diagnostics] ", 2},
        {"LoadStateFails",
         [](const Scratch& s) {
             kvtest::write_text(s.file("bad.state"), "not a state");
             return with_rom(s, kCounter, {"--frames", "1", "--load-state", "bad.state"});
         },
         {}, "[korvane:runtime] --load-state \"bad.state\" failed: snapshot: ", 1},
        {"DumpStateFails",
         [](const Scratch& s) { return with_rom(s, kCounter, {"--frames", "1", "--dump-state", "no/dir/x.state"}); },
         {}, "Final diagnostic snapshot failed: ", 1},
        {"DumpPngFails",
         [](const Scratch& s) { return with_rom(s, kCounter, {"--frames", "1", "--dump-png", "no/dir/x.png"}); }, {},
         "[korvane:runtime] failed to write no/dir/x.png\n", 1},
    };
}

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class SessionRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SessionRefusal, PrintsItsLineAndExitCode) {
    const Refusal& c = GetParam();
    Scratch s;
    const auto r = s.run(c.args(s), c.env);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(contains(std::string(c.stream) == "err" ? r.err : r.out, expand(c.line, s))) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionRefusal, ::testing::ValuesIn(refusals()),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(SessionRefusal, DumpStateFailureStopsBeforeTheSummary) {
    Scratch s;
    const auto r = s.run(s.boot(kCounter, {"--frames", "1", "--dump-state", "no/dir/x.state", "--dump-png", "x.png"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.out, "bounded_run"));
    EXPECT_FALSE(contains(r.out, "final_pc="));
    EXPECT_FALSE(kvtest::file_exists(s.file("x.png")));
}

TEST(ProgramEntry, HelpPrintsTheUsageLineAndDoesNothingElse) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--rom", "x.gba", "-h"}, std::vector<std::string>{"--help"}}) {
        Scratch s;
        const auto r = s.run(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "Sunvault [--no-launcher] [--bios <path>] [--rom <path>] [game.toml]\n");
        EXPECT_FALSE(std::filesystem::exists(s.file("saves")));
    }
}

TEST(ProgramEntry, NearHelpArgumentsAreRefusedByTheParser) {
    Scratch s;
    const auto r = s.run({"-hx"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Sunvault ["), 0u);
}

TEST(ProgramEntry, CreatesTheStateFolderOnlyWhenNoneIsGiven) {
    Scratch s;
    const auto without = s.run({"--no-launcher", "--rom", kCounter, "--bios", kvtest::stand_in_bios_path()});
    EXPECT_EQ(without.exit_code, 1);  // no digest: refused, after the folder was made
    EXPECT_TRUE(std::filesystem::is_directory(s.file("saves/states")));

    Scratch t;
    const auto with = t.run({"--state-dir", "elsewhere", "--rom", kCounter});
    EXPECT_EQ(with.exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(t.file("saves")));
}

TEST(ProgramEntry, WithoutABoundTheHeadlessRunIsOneFrame) {
    Scratch s;
    const auto r = s.run(s.boot(kCounter, {"--no-window"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "bounded_run start_frame=0 end_frame=1 ")) << r.out;
}

}  // namespace
