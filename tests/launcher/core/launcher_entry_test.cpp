// The launcher entry's paths that open no window: the value rule of the
// window-size file, the picker self-test, a window that cannot open, and the
// hand-off of a netplay launch record through a scripted netplay table.
// Runs with a window are tests/launcher/launcher_entry_displaytest.cpp.
#include "launcher/core/launcher_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_netplay_table.h"
#include "src/platform/dialogs.h"
#include "src/platform/env.h"
#include "tests/support/test_support.h"

namespace {

TEST(LauncherEntryDimension, DecimalFrom200To16384ThenOnlyBlanks) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"200", 200},          {"16384", 16384},   {"1280 \t\r\n", 1280}, {"199", 0},     {"16385", 0},
        {"1280x", 0},          {"", 0},            {" 1280", 0},          {"+900", 0},    {"-900", 0},
        {"12.5", 0},           {"900 1", 0},       {"0900", 900},         {"99999999999999999999", 0},
        {"\xff\xfe", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(launcher_window_dimension(c.text), c.value);
    }
    EXPECT_EQ(launcher_window_dimension(nullptr), 0);
}

// A settings block with something in every kind of field, to see it untouched.
RecompLauncherCSettings entry_marked_settings() {
    RecompLauncherCSettings s;
    std::memset(&s, 0x5A, sizeof s);
    std::strcpy(s.bios_path, "/bios/gba_bios.bin");
    return s;
}

// Environment changed for one test and put back afterwards.
class EntryEnv {
public:
    EntryEnv(const char* name, const char* value) : name_(name), old_(korvane::platform::env_get(name)) {
        if (value != nullptr) {
            korvane::platform::env_set(name, value);
        } else {
            korvane::platform::env_unset(name);
        }
    }
    ~EntryEnv() {
        if (old_) {
            korvane::platform::env_set(name_, *old_);
        } else {
            korvane::platform::env_unset(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(LauncherEntryNotShown, PickerSelfTestAndAWindowThatCannotOpenTouchNothing) {
    kvtest::TempDir dir;
    launcher_set_program_dir(dir.path().c_str());
    korvane::platform::set_dialogs_allowed(false);
    const std::string config_path = dir.file("config.ini");
    kvtest::write_text(dir.file("launcher-window.ini"), "logical_width=900\nlogical_height=700\n");
    RecompLauncherCConfig config{};
    config.config_path = config_path.c_str();
    config.system_name = "GAME BOY ADVANCE";

    struct Case {
        const char* what;
        const char* selftest;  // RECOMP_UI_PICKER_SELFTEST
        bool prints_selftest;
    };
    const Case cases[] = {
        {"picker self-test", "1", true},
        {"no video driver", nullptr, false},
    };
    // No driver of that name: SDL cannot start its video, so the window
    // cannot open whether or not the machine has a display.
    const EntryEnv video("SDL_VIDEODRIVER", "kv-no-such-driver");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EntryEnv selftest("RECOMP_UI_PICKER_SELFTEST", c.selftest);
        const RecompLauncherCSettings before = entry_marked_settings();
        RecompLauncherCSettings settings = before;
        char rom_out[64] = "untouched";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result =
            recomp_launcher_run_window("Sunvault", &settings, &config, nullptr, "game.gba", rom_out, sizeof rom_out);
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, RECOMP_LAUNCHER_NOT_SHOWN);
        EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
        EXPECT_STREQ(rom_out, "untouched");
        EXPECT_EQ(out.find("[picker-selftest] native_available=0") != std::string::npos, c.prints_selftest) << out;
        EXPECT_EQ(kvtest::read_text(dir.file("launcher-window.ini")), "logical_width=900\nlogical_height=700\n");
        EXPECT_FALSE(kvtest::file_exists(dir.file("rom.cfg")));
    }
    korvane::platform::set_dialogs_allowed(true);
    launcher_set_program_dir(nullptr);
}

TEST(LauncherEntryRelaunch, NothingRecordedAnswersZero) {
    char buffer[16] = "kept";
    EXPECT_EQ(recomp_launcher_relaunch_exe(nullptr, 16), 0);
    EXPECT_EQ(recomp_launcher_relaunch_exe(buffer, 0), 0);
    EXPECT_STREQ(buffer, "kept");
}

// ---- The netplay hand-off -----------------------------------------------------------

// What the scripted netplay client does, and what it saw.
struct HandoffScript {
    int refuse = 0;
    const char* refusal = "";
    int take_result = 1;
    NetplayLaunchRecord record{};
    const char* last_error = nullptr;
    int mods_cleared = 1;

    std::string accepted_text;
    int done_calls = 0;
    std::string mods_rom;
};
HandoffScript* g_handoff = nullptr;

int handoff_accept(void* user, const char* text, char* reason, int size) {
    EXPECT_EQ(user, g_handoff);
    EXPECT_EQ(size, 512);
    g_handoff->accepted_text = text;
    std::snprintf(reason, static_cast<std::size_t>(size), "%s", g_handoff->refusal);
    return g_handoff->refuse;
}
int handoff_take(void*, NetplayLaunchRecord* record) {
    *record = g_handoff->record;
    return g_handoff->take_result;
}
const char* handoff_last_error(void*) { return g_handoff->last_error; }
void handoff_done(void*) { ++g_handoff->done_calls; }
int handoff_clear_mods(void*, const char* rom) {
    g_handoff->mods_rom = rom;
    return g_handoff->mods_cleared;
}

struct HandoffCase {
    const char* what;
    bool table;            // the config hands a netplay table
    bool accept_slot;      // with slot 118 filled
    const char* file;      // what the record file holds; null: no file, "/": a folder
    std::size_t size;      // or, with a null `file`, a file of this many bytes (0: none)
    void (*script)(HandoffScript&);
    const char* why;       // the reason expected ("%s" stands for the record path); null: success
};

const char kNoTable[] = "this build of the game cannot start a match it did not negotiate itself; update the game";

const HandoffCase kHandoffCases[] = {
    {"no table", false, false, "match", 0, nullptr, kNoTable},
    {"no accept slot", true, false, "match", 0, nullptr, kNoTable},
    {"missing file", true, true, nullptr, 0, nullptr, "cannot read the launch record %s"},
    {"a folder", true, true, "/", 0, nullptr, "cannot read the launch record %s"},
    {"0 bytes", true, true, "", 0, nullptr, "the launch record %s is empty or too large"},
    {"4 MiB and one byte", true, true, nullptr, 4u * 1024 * 1024 + 1, nullptr,
     "the launch record %s is empty or too large"},
    {"refused with quote, backslash and tab", true, true, "match", 0,
     [](HandoffScript& s) {
         s.refuse = 1;
         s.refusal = "bad \"seat\" C:\\x\tnext";
     },
     "bad \"seat\" C:\\x\tnext"},
    {"refused without a reason", true, true, "match", 0, [](HandoffScript& s) { s.refuse = 7; },
     "the game refused the launch record"},
    {"take fails with the client's error", true, true, "match", 0,
     [](HandoffScript& s) {
         s.take_result = 0;
         s.last_error = "relay unreachable";
     },
     "the game could not settle the match: relay unreachable"},
    {"taken but not ready, no error text", true, true, "match", 0,
     [](HandoffScript& s) {
         s.record.ready = 0;
         s.last_error = "";
     },
     "the game could not settle the match"},
    {"mods not cleared", true, true, "match", 0, [](HandoffScript& s) { s.mods_cleared = 0; },
     "the game's mods could not be cleared for the match"},
    {"settled", true, true, "match", 0, nullptr, nullptr},
    {"exactly 4 MiB settled", true, true, nullptr, 4u * 1024 * 1024, nullptr, nullptr},
};

std::string handoff_fill(const char* format, const std::string& path) {
    std::string text = format;
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

// The status file's escaping of a reason.
std::string handoff_escaped(const std::string& reason) {
    std::string out;
    for (const char ch : reason) {
        if (ch == '\t') {
            out += ' ';
        } else {
            if (ch == '"' || ch == '\\') out += '\\';
            out += ch;
        }
    }
    return out;
}

TEST(LauncherEntryNetplay, HandOffTable) {
    kvtest::TempDir dir;
    for (const HandoffCase& c : kHandoffCases) {
        SCOPED_TRACE(c.what);
        const std::string record_path = dir.file(std::string("launch-") + std::to_string(&c - kHandoffCases));
        std::string contents;
        if (c.file != nullptr && std::strcmp(c.file, "/") == 0) {
            std::filesystem::create_directory(record_path);
        } else if (c.file != nullptr) {
            contents = std::string(c.file) + (c.file[0] != '\0' ? " seat=2" : "");
            kvtest::write_text(record_path, contents);
        } else if (c.size != 0) {
            contents.assign(c.size, 'r');
            kvtest::write_text(record_path, contents);
        }

        HandoffScript script;
        script.record.ready = 1;
        script.record.session = 7;
        script.record.slot = 2;
        std::memset(script.record.opaque, 0xC3, sizeof script.record.opaque);
        if (c.script != nullptr) c.script(script);
        g_handoff = &script;
        RecompLauncherCNetplayCallbacks table{};
        table.user_data = &script;
        if (c.accept_slot) table.accept_launch_record = handoff_accept;
        table.launch_take = handoff_take;
        table.last_error = handoff_last_error;
        table.launch_done = handoff_done;
        RecompLauncherCModProvider mods{};
        mods.lobby_apply = handoff_clear_mods;
        RecompLauncherCConfig config{};
        config.netplay = c.table ? &table : nullptr;
        config.mod_provider = &mods;

        const RecompLauncherCSettings before = entry_marked_settings();
        RecompLauncherCSettings settings = before;
        char rom_out[64] = "untouched";
        int result = -1;
        std::string err;
        {
            const EntryEnv launch("RECOMP_NETPLAY_LAUNCH", record_path.c_str());
            testing::internal::CaptureStderr();
            result = recomp_launcher_run_window("Sunvault", &settings, &config, nullptr, "/games/vault.gba", rom_out,
                                                sizeof rom_out);
            err = testing::internal::GetCapturedStderr();
            // Gone for the programs this one starts.
            EXPECT_EQ(std::getenv("RECOMP_NETPLAY_LAUNCH"), nullptr);
        }
        g_handoff = nullptr;

        const std::string status = kvtest::file_exists(record_path + ".status") ? kvtest::read_text(record_path + ".status") : "";
        if (c.why != nullptr) {
            const std::string why = handoff_fill(c.why, record_path);
            EXPECT_EQ(result, RECOMP_LAUNCHER_CLOSED);
            EXPECT_EQ(err, "netplay handoff: " + why + "\n");
            EXPECT_EQ(status, "{\"ok\":false,\"why\":\"" + handoff_escaped(why) + "\"}\n");
            EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
            EXPECT_STREQ(rom_out, "untouched");
            EXPECT_EQ(script.done_calls, 0);
        } else {
            EXPECT_EQ(result, RECOMP_LAUNCHER_PLAY);
            EXPECT_EQ(err, "netplay handoff: " + record_path + " -> session 7, slot 2\n");
            EXPECT_EQ(status, "{\"ok\":true}\n");
            EXPECT_EQ(std::memcmp(&settings.netplay_launch, &script.record, sizeof script.record), 0);
            EXPECT_EQ(settings.netplay_launch.session, 7u);
            // Nothing but the record changes.
            RecompLauncherCSettings expected = before;
            expected.netplay_launch = script.record;
            EXPECT_EQ(std::memcmp(&settings, &expected, sizeof settings), 0);
            EXPECT_STREQ(rom_out, "/games/vault.gba");
            EXPECT_EQ(script.accepted_text, contents);
            EXPECT_EQ(script.done_calls, 1);
            EXPECT_EQ(script.mods_rom, "/games/vault.gba");
        }
    }
}

}  // namespace
