// Every refusal a headless session can reach: the command line, environment
// and files of each case, against the line it prints and its exit code; and
// the program entry's help request and state folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "src/runtime/session/cli_args.h"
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
         {}, "[korvane:launcher] ignoring given GBA BIOS path: file not found: {dir}/none.bin\n", 1},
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
         {}, "[korvane:launcher] ignoring given Brindle and the Sunken Vault path: file not found: {dir}/none.gba\n", 1},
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
        // A digest the user gave that does not match only warns, on stderr
        // too (a headless run shows no message box); one not of its form is refused.
        {"BiosDigestMismatchWarns",
         [](const Scratch& s) { return with_rom(s, kCounter, {"--frames", "1", "--bios-sha1", std::string(40, 'b')}); },
         {}, "[korvane:launcher] GBA BIOS hash mismatch: SHA-1 got ", 0},
        {"RomCrcMismatchWarns",
         [](const Scratch& s) { return with_rom(s, kCounter, {"--frames", "1", "--rom-crc32", "12345678"}); }, {},
         " hash mismatch: SHA-1 got " + e2e::file_sha1(kCounter) + " expected " + e2e::file_sha1(kCounter) +
             " CRC32 got ",
         0},
        {"BiosDigestMalformed",
         [](const Scratch& s) { return with_rom(s, kCounter, {"--frames", "1", "--bios-sha1", "abc"}); }, {},
         "[korvane:runtime] invalid --bios-sha1 value (expected 40 hex digits)\n", 1},
        {"EmptyRomValue", [](const Scratch& s) {
             auto args = with_rom(s, kCounter, {});
             args[2] = "";
             return args;
         },
         {}, "[korvane:runtime] invalid --rom value (expected a path)\n", 1},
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
        {"ReplayDiagnosticWithDebugServer",
         [](const Scratch& s) { return with_rom(s, kCounter, {"--tcp", "4370", "--replay-diagnostic", "r"}); }, {},
         "[korvane:diagnostics] --replay-diagnostic needs present-in-place and no --tcp\n", 2},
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
        {"LoadStateFolder",
         [](const Scratch& s) {
             std::filesystem::create_directories(s.file("states"));
             return with_rom(s, kCounter, {"--frames", "1", "--load-state", "states"});
         },
         {}, "[korvane:runtime] --load-state \"states\" failed: is a folder\n", 1},
        {"LoadStateEmpty",
         [](const Scratch& s) {
             kvtest::write_bytes(s.file("empty.state"), {});
             return with_rom(s, kCounter, {"--frames", "1", "--load-state", "empty.state"});
         },
         {}, "[korvane:runtime] --load-state \"empty.state\" failed: is empty\n", 1},
        {"DumpStateFails",
         [](const Scratch& s) { return with_rom(s, kCounter, {"--frames", "1", "--dump-state", "no/dir/x.state"}); },
         {}, "[korvane:runtime] failed to write no/dir/x.state\n", 1},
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

// A failed state dump stops nothing else: the picture and the summary are
// still written, and the run ends with exit code 1.
TEST(SessionRefusal, DumpStateFailureStillWritesTheRest) {
    Scratch s;
    const auto r = s.run(s.boot(kCounter, {"--frames", "1", "--dump-state", "no/dir/x.state", "--dump-png", "x.png"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.out, "final_pc="));
    EXPECT_TRUE(kvtest::file_exists(s.file("x.png")));
    EXPECT_TRUE(contains(r.err, "[korvane:runtime] failed to write no/dir/x.state\n")) << r.err;
    EXPECT_FALSE(contains(r.err, ".tmp")) << "the line names the user's path: " << r.err;
}

// "--help" lists the usage with the required digest and every option with
// its value, the launcher's two first; "--version" names the program. Neither runs anything.
TEST(ProgramEntry, HelpAndVersionPrintAndDoNothingElse) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--rom", "x.gba", "-h"}, std::vector<std::string>{"--help"}}) {
        Scratch s;
        const auto r = s.run(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out.rfind("usage: Sunvault --rom PATH --rom-sha1 HEX --bios PATH [options] [CONFIG.toml]\n", 0), 0u)
            << r.out;
        for (const char* line : {"\n  --launcher ", "\n  --no-launcher ", "\n  --frames N ", "\n  --window ",
                                 "\n  --version ", "\n  --fullscreen ", "docs/environment.md"}) {
            EXPECT_TRUE(contains(r.out, line)) << line;
        }
        // The debug server and the diagnostic playback work in this build:
        // the help says so.
        const auto line_of = [&](const std::string& option) {
            const size_t at = r.out.find("\n  " + option + " ");
            return at == std::string::npos ? std::string() : r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
        };
        EXPECT_TRUE(contains(line_of("--tcp"), "serve the debug protocol on PORT")) << line_of("--tcp");
        EXPECT_TRUE(contains(line_of("--replay-diagnostic"), "play back a diagnostic recording"))
            << line_of("--replay-diagnostic");
        EXPECT_FALSE(contains(r.out, "in this build")) << r.out;
        for (std::string_view option : korvane::kCliValueFlags) {
            EXPECT_TRUE(contains(r.out, "\n  " + std::string(option) + " ")) << option;
        }
        EXPECT_FALSE(std::filesystem::exists(s.file("saves")));
    }
    Scratch s;
    const auto r = s.run({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Sunvault 0.1.0\n");
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(ProgramEntry, NearHelpArgumentsAreRefusedByTheParser) {
    Scratch s;
    const auto r = s.run({"-hx"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Sunvault ["), 0u);
}

// The state folder appears with the first state written into it: a refused
// run leaves none behind, a saved slot makes it.
TEST(ProgramEntry, TheStateFolderIsMadeWhenAStateIsWritten) {
    Scratch s;
    const auto refused = s.run({"--no-launcher", "--rom", kCounter, "--bios", kvtest::stand_in_bios_path()});
    EXPECT_EQ(refused.exit_code, 1);  // no digest
    EXPECT_FALSE(std::filesystem::exists(s.file("saves")));

    Scratch t;
    t.without_fast_boot();
    const auto saved = t.run({"--no-launcher", "--rom", kCounter, "--rom-sha1", e2e::file_sha1(kCounter), "--bios",
                              kvtest::stand_in_bios_path(), "--bios-hle", "--window", "--frames", "4"},
                             {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"},
                              {"SDL_RENDER_DRIVER", "software"}, {"KORVANE_ASSIST_SCRIPT", "2:save 1"}});
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    EXPECT_TRUE(kvtest::file_exists(t.file("saves/states/state1"))) << saved.out;
}

TEST(ProgramEntry, WithoutABoundTheHeadlessRunIsOneFrame) {
    Scratch s;
    const auto r = s.run(s.boot(kCounter, {"--no-window"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "bounded_run start_frame=0 end_frame=1 ")) << r.out;
}

}  // namespace
