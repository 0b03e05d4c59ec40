// What a session does when a path it reads or writes names something other
// than a regular file (a pipe, a device, a folder) or a link: each case runs
// the program as a user would and checks its line, its exit code, that it
// ends (a pipe is never waited on), and that every file that was there
// before is still there as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/game/session_e2e.h"

namespace {

using e2e::contains;
using e2e::Scratch;
namespace fs = std::filesystem;

const std::string kPlainCounter = kvtest::rom_path("runner_vblank_counter");
const std::string kSramWriter = kvtest::rom_path("runner_sram_writer");

struct SpecialFile {
    const char* name;
    // Makes the case's files; false (with the reason) when it cannot be made here.
    std::function<bool(const Scratch&, std::string*)> make;
    std::function<std::vector<std::string>(const Scratch&)> args;
    std::map<std::string, std::string> env;
    int exit_code;
    std::string line;  // on stderr; "{dir}" stands for the scratch folder; empty: none asked for
    // Entries the run is expected to change, by path in the folder, with
    // what they hold after it (as kvtest::folder_snapshot names it; a "file:"
    // entry checks only the size given after it).
    std::map<std::string, std::string> changed = {};
};

bool none(const Scratch&, std::string*) { return true; }

std::function<bool(const Scratch&, std::string*)> fifo(const char* name) {
    return [name](const Scratch& s, std::string*) {
        kvtest::make_fifo(s.file(name));
        return true;
    };
}

std::function<bool(const Scratch&, std::string*)> device(const char* name) {
    return [name](const Scratch& s, std::string* why) { return kvtest::make_device_node(s.file(name), why); };
}

std::function<bool(const Scratch&, std::string*)> folder(const char* name) {
    return [name](const Scratch& s, std::string*) {
        fs::create_directories(s.file(name));
        kvtest::write_text(s.file(std::string(name) + "/keep"), "kept");
        return true;
    };
}

std::function<std::vector<std::string>(const Scratch&)> counter(std::vector<std::string> extra) {
    return [extra](const Scratch& s) {
        std::vector<std::string> all{"--frames", "2"};
        all.insert(all.end(), extra.begin(), extra.end());
        return s.boot(kPlainCounter, all);
    };
}

std::vector<std::string> sram_writer(const Scratch& s) { return s.boot(kSramWriter, {"--frames", "30"}); }

std::string expand_dir(std::string text, const Scratch& s) {
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, s.path());
    return text;
}

std::vector<SpecialFile> cases() {
    return {
        // The battery save.
        {"SaveIsAPipe", fifo("game.sav"), sram_writer, {}, 1, "[korvane:runtime] {dir}/game.sav: not a regular file\n"},
        {"SaveIsADevice", device("game.sav"), sram_writer, {}, 1,
         "[korvane:runtime] {dir}/game.sav: not a regular file\n"},
        {"SaveIsAFolder", folder("game.sav"), sram_writer, {}, 1, "[korvane:runtime] {dir}/game.sav: is a folder\n"},
        {"SaveIsALinkItsFileIsWritten",
         [](const Scratch& s, std::string*) {
             fs::create_directories(s.file("cloud"));
             fs::create_symlink("cloud/brindle.sav", s.file("game.sav"));
             return true;
         },
         sram_writer, {}, 0, "", {{"cloud/brindle.sav", "file:32768"}}},
        {"SaveBesideTheLaunchersBackup",
         [](const Scratch& s, std::string*) {
             kvtest::write_bytes(s.file("game.sav"), std::vector<u8>(32768, 0x44));
             kvtest::write_text(s.file("game.sav.bak"), "the launcher's copy");
             return true;
         },
         sram_writer, {}, 0, "", {{"game.sav", "file:32768"}}},
        // Files the session reads.
        {"LoadStateIsAPipe", fifo("pipe.state"), counter({"--load-state", "pipe.state"}), {}, 1,
         "[korvane:runtime] --load-state \"pipe.state\" failed: snapshot: pipe.state: not a regular file\n"},
        {"LoadStateIsADevice", device("dev.state"), counter({"--load-state", "dev.state"}), {}, 1,
         "[korvane:runtime] --load-state \"dev.state\" failed: snapshot: dev.state: not a regular file\n"},
        {"ConfigIsAPipe", fifo("pipe.toml"), counter({"--config", "pipe.toml"}), {}, 1,
         "[korvane:runtime] could not open config {dir}/pipe.toml: not a regular file\n"},
        {"GameTomlIsAPipe", fifo("game.toml"), counter({}), {}, 1,
         "[korvane:runtime] could not open config {dir}/game.toml: not a regular file\n"},
        {"InputReplayIsAPipe", fifo("keys.txt"), counter({}), {{"KORVANE_INPUT_REPLAY", "keys.txt"}}, 1,
         "[korvane:runtime] could not open input trace keys.txt: not a regular file\n"},
        {"InputRecordIsAPipe", fifo("keys.txt"), counter({}), {{"KORVANE_INPUT_RECORD", "keys.txt"}}, 1,
         "[korvane:runtime] could not create input trace keys.txt\n"},
        {"SettingsAreAPipe", fifo("config.ini"), counter({}), {}, 0, ""},
        {"PolicyTraceIsAPipe", fifo("trace.csv"), counter({}), {{"SUNVAULT_POLICY_TRACE", "trace.csv"}}, 0, ""},
        // Files the session writes at exit.
        {"DumpStateOntoAFolder", folder("out.state"), counter({"--dump-state", "out.state"}), {}, 1,
         "[korvane:runtime] failed to write out.state: is a folder\n"},
        {"DumpStateOntoADevice", device("out.state"), counter({"--dump-state", "out.state"}), {}, 1,
         "[korvane:runtime] failed to write out.state: not a regular file\n"},
        {"DumpStateOntoAPipe", fifo("out.state"), counter({"--dump-state", "out.state"}), {}, 1,
         "[korvane:runtime] failed to write out.state: not a regular file\n"},
        {"DumpPngOntoAPipe", fifo("shot.png"), counter({"--dump-png", "shot.png"}), {}, 1,
         "[korvane:runtime] failed to write shot.png: not a regular file\n"},
        {"DumpBmpOntoADevice", device("shot.bmp"), counter({"--dump-bmp", "shot.bmp"}), {}, 1,
         "[korvane:runtime] failed to write shot.bmp: not a regular file\n"},
        {"DumpStateThroughALink",
         [](const Scratch& s, std::string*) {
             fs::create_directories(s.file("states"));
             kvtest::write_text(s.file("states/real.state"), "old");
             fs::create_symlink("states/real.state", s.file("out.state"));
             return true;
         },
         counter({"--dump-state", "out.state"}), {}, 0, "", {{"states/real.state", "file:"}}},
        // Values that cannot be used are refused before anything runs.
        {"EmptyDumpPath", none, counter({"--dump-state", ""}), {}, 1,
         "[korvane:runtime] invalid --dump-state value (expected a path)\n"},
        {"ObserverWithoutAWindow", none, counter({"--tcp-observe", "4391"}), {}, 1,
         "[korvane:runtime] --tcp-observe needs a window session\n"},
    };
}

void PrintTo(const SpecialFile& c, std::ostream* os) { *os << c.name; }

class SpecialFiles : public ::testing::TestWithParam<SpecialFile> {};

TEST_P(SpecialFiles, RefusedOrFollowedAndNothingElseChanges) {
    const SpecialFile& c = GetParam();
    Scratch s;
    std::string why;
    if (!c.make(s, &why)) GTEST_SKIP() << why;
    const auto before = kvtest::folder_snapshot(s.path());
    const auto r = s.run(c.args(s), c.env);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (!c.line.empty()) {
        EXPECT_TRUE(contains(r.err, expand_dir(c.line, s))) << r.err;
    }

    const auto after = kvtest::folder_snapshot(s.path());
    for (const auto& [name, was] : before) {
        const auto it = after.find(name);
        ASSERT_NE(it, after.end()) << name << " is gone";
        const auto change = c.changed.find(name);
        if (change == c.changed.end()) {
            EXPECT_EQ(it->second, was) << name << " changed";
        } else {
            EXPECT_EQ(it->second.rfind("file:", 0), 0u) << name;
        }
    }
    for (const auto& [name, holds] : c.changed) {
        const auto it = after.find(name);
        ASSERT_NE(it, after.end()) << name << " was not written";
        ASSERT_EQ(it->second.rfind("file:", 0), 0u) << name << ": " << it->second.substr(0, 20);
        if (holds.size() > 5) {
            EXPECT_EQ(std::to_string(it->second.size() - 5), holds.substr(5)) << name;
        }
        EXPECT_NE(it->second, before.count(name) ? before.at(name) : "") << name << " was not replaced";
    }
    for (const auto& [name, holds] : after) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << "a temporary file is left: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpecialFiles, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<SpecialFile>& info) { return std::string(info.param.name); });

}  // namespace
