// The launcher's pickers over a scripted dialog table: the extension check
// as one table, refusals and paths too long for the buffer, the result codes
// without a buffer or without dialogs, and the self-test in a child process
// whose PATH holds no dialog program.
#include "launcher/core/launcher_file_picker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/platform/dialogs.h"
#include "tests/support/test_support.h"

namespace {

namespace dialogs = korvane::platform;

std::string g_lfp_answer;
std::vector<std::string> g_lfp_titles;
std::vector<std::string> g_lfp_boxes;
bool g_lfp_available = true;

std::string lfp_open(const dialogs::OpenFileRequest& request) {
    g_lfp_titles.push_back(request.title + (request.filters.empty() ? "" : " [" + request.filters[0].description +
                                                                               ": " + request.filters[0].patterns + "]"));
    return g_lfp_answer;
}

std::string lfp_folder(const std::string& title, const std::string& start) {
    g_lfp_titles.push_back(title + " @" + start);
    return g_lfp_answer;
}

void lfp_box(const std::string& caption, const std::string& text, dialogs::MessageIcon icon) {
    g_lfp_boxes.push_back(caption + "|" + text.substr(0, text.find('\n')) +
                          (icon == dialogs::MessageIcon::kWarning ? "|warning" : "|error"));
}

bool lfp_available() { return g_lfp_available; }

constexpr dialogs::Dialogs kLfpScripted{lfp_open, lfp_box, lfp_open, lfp_folder, lfp_available};

class LauncherFilePicker : public ::testing::Test {
protected:
    void SetUp() override {
        dialogs::set_dialogs(&kLfpScripted);
        g_lfp_available = true;
        g_lfp_titles.clear();
        g_lfp_boxes.clear();
    }
    void TearDown() override { dialogs::set_dialogs(nullptr); }
};

TEST_F(LauncherFilePicker, TheChosenFileMustMatchAPattern) {
    const char* const gba[] = {"*.gba", "*.agb"};
    const char* const any[] = {"*"};
    const char* const any_dot[] = {"", "*.*"};
    struct Case {
        const char* path;
        const char* const* patterns;
        int count;
        bool accepted;
    } const cases[] = {
        {"/roms/game.GBA", gba, 2, true},
        {"/roms/game.agb", gba, 2, true},
        {"/roms/game.gba.zip", gba, 2, false},
        {"/roms/game", gba, 2, false},
        {"/roms/gba", gba, 2, false},
        {"/roms/game.gb", gba, 2, false},
        {"C:\\roms.gba\\game", gba, 2, false},        // the later separator decides
        {"/roms.zip\\dump/game.gba", gba, 2, true},
        {"/roms/game", any, 1, true},
        {"/roms/game.zip", any_dot, 2, true},
        {"/roms/game", nullptr, 0, true},               // no filter
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launcher_picker_accepts(c.path, c.patterns, c.count), c.accepted) << c.path;
        g_lfp_answer = c.path;
        g_lfp_boxes.clear();
        char buffer[64] = "old";
        EXPECT_EQ(launcher_try_pick_file("Select game", c.patterns, c.count, "GBA ROM", buffer, sizeof buffer),
                  c.accepted ? 1 : 0)
            << c.path;
        EXPECT_STREQ(buffer, c.accepted ? c.path : "") << c.path;
        EXPECT_EQ(g_lfp_boxes, c.accepted ? std::vector<std::string>{}
                                          : std::vector<std::string>{
                                                "Select game|That file type is not allowed for this picker.|warning"})
            << c.path;
    }
    EXPECT_EQ(g_lfp_titles.front(), "Select game [GBA ROM: *.gba;*.agb]");
}

TEST_F(LauncherFilePicker, ResultCodesForCancelsMissingBuffersAndNoDialogs) {
    const char* const gba[] = {"*.gba"};
    char buffer[16] = "old";
    g_lfp_answer = "";  // cancelled
    EXPECT_EQ(launcher_try_pick_file(nullptr, gba, 1, nullptr, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(g_lfp_boxes.empty());  // a cancel is no wrong file
    EXPECT_EQ(g_lfp_titles.back(), "Select file [*.gba: *.gba]");

    g_lfp_answer = "/a/path/longer/than/sixteen.gba";  // refused, never cut
    std::snprintf(buffer, sizeof buffer, "old");
    EXPECT_EQ(launcher_try_pick_file(nullptr, gba, 1, nullptr, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(launcher_pick_rom(buffer, sizeof buffer), 0);
    EXPECT_EQ(launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, buffer, sizeof buffer), 0);

    g_lfp_answer = "/roms";
    EXPECT_EQ(launcher_try_pick_folder_in(nullptr, "/start", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/roms");
    EXPECT_EQ(g_lfp_titles.back(), "Select folder @/start");
    EXPECT_TRUE(launcher_pick_folder("Mods", buffer, sizeof buffer));
    EXPECT_EQ(launcher_pick_rom(buffer, sizeof buffer), 1);
    EXPECT_EQ(g_lfp_titles.back(), "Select game file");
    EXPECT_EQ(launcher_pick_save_file(nullptr, nullptr, 0, nullptr, buffer, sizeof buffer), 1);
    EXPECT_EQ(g_lfp_titles.back(), "Save file");

    for (const auto& [data, size] : {std::pair<char*, size_t>{nullptr, 16}, std::pair<char*, size_t>{buffer, 0}}) {
        EXPECT_EQ(launcher_try_pick_file(nullptr, gba, 1, nullptr, data, size), -1);
        EXPECT_EQ(launcher_try_pick_folder(nullptr, data, size), -1);
        EXPECT_EQ(launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, data, size), -1);
        EXPECT_EQ(launcher_pick_file(nullptr, gba, 1, nullptr, data, size), 0);
        EXPECT_EQ(launcher_pick_rom(data, size), 0);
        EXPECT_FALSE(launcher_pick_folder(nullptr, data, size));
    }

    g_lfp_available = false;  // the front end falls back to its own browser
    const std::size_t asked = g_lfp_titles.size();
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    EXPECT_EQ(launcher_try_pick_file(nullptr, gba, 1, nullptr, buffer, sizeof buffer), -1);
    EXPECT_EQ(launcher_try_pick_folder(nullptr, buffer, sizeof buffer), -1);
    EXPECT_EQ(launcher_pick_rom(buffer, sizeof buffer), 0);
    EXPECT_EQ(g_lfp_titles.size(), asked);
}

TEST(LauncherFilePickerSelftest, RunsOnlyWhenAskedAndReportsTheFallback) {
    if (kvtest::in_child()) {
        std::printf("returned=%d\n", launcher_file_picker_selftest());
        return;
    }
    kvtest::TempDir empty;
    struct Case {
        const char* value;
        bool runs;
    } const cases[] = {{"false", false}, {"0", false}, {"", false}, {"1", true}, {"yes", true}};
    for (const Case& c : cases) {
        const kvtest::ChildResult child = kvtest::run_test_in_child(
            "LauncherFilePickerSelftest.RunsOnlyWhenAskedAndReportsTheFallback",
            {{"RECOMP_UI_PICKER_SELFTEST", c.value}, {"PATH", empty.path()}, {"DISPLAY", ":99"}});
        ASSERT_EQ(child.exit_code, 0) << child.err;
        const std::string lines = "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
                                  "[picker-selftest] builtin_fallback=yes\n";
        EXPECT_EQ(child.out.find(lines) != std::string::npos, c.runs) << c.value << ": " << child.out;
        EXPECT_NE(child.out.find(c.runs ? "returned=1" : "returned=0"), std::string::npos) << c.value;
    }
}

}  // namespace
