// The dialog layer over fake "zenity" and "kdialog" programs (shell scripts
// first on PATH) that record their arguments and print a scripted answer;
// no real dialog program is ever reachable from these tests.
#include "src/platform/dialogs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/platform/env.h"
#include "tests/support/test_support.h"

namespace {

using namespace korvane::platform;

// The scripts append their argv (NUL-separated, one record per start) to
// argv.log and answer what `answer` holds, with the exit code in `code`;
// "kill" in `code` makes them die of SIGKILL.
// Shell built-ins only: PATH holds nothing but the fakes.
constexpr char kFakeDialog[] =
    "#!/bin/sh\n"
    "dir=${0%/*}\n"
    "printf '%s\\0' \"${0##*/}\" \"$@\" >> \"$dir/argv.log\"\n"
    "printf '\\n' >> \"$dir/argv.log\"\n"
    "code=0\n"
    "[ -f \"$dir/code\" ] && read -r code < \"$dir/code\"\n"
    "[ \"$code\" = kill ] && kill -9 $$\n"
    "[ -f \"$dir/answer\" ] && while IFS= read -r line; do printf '%s\\n' \"$line\"; done < \"$dir/answer\"\n"
    "exit $code\n";

class DialogsLayer : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY"}) saved.push_back(env_get(name));
        env_set("PATH", bin.path());
        env_set("DISPLAY", ":99");
        env_unset("WAYLAND_DISPLAY");
        set_dialogs(nullptr);
        set_dialogs_allowed(true);
    }

    void TearDown() override {
        const char* names[] = {"PATH", "DISPLAY", "WAYLAND_DISPLAY"};
        for (int i = 0; i < 3; ++i) {
            if (saved[i]) {
                env_set(names[i], *saved[i]);
            } else {
                env_unset(names[i]);
            }
        }
        set_dialogs_allowed(true);
    }

    void install(const char* program) {
        const std::string path = bin.file(program);
        kvtest::write_text(path, kFakeDialog);
        ::chmod(path.c_str(), 0755);
    }

    void script(const std::string& answer, const std::string& code = "0") {
        kvtest::write_text(bin.file("answer"), answer);
        kvtest::write_text(bin.file("code"), code);
        std::remove(bin.file("argv.log").c_str());
    }

    // Every start's argv, program name first.
    std::vector<std::vector<std::string>> starts() const {
        std::vector<std::vector<std::string>> out;
        if (!kvtest::file_exists(bin.file("argv.log"))) return out;
        const std::string log = kvtest::read_text(bin.file("argv.log"));
        std::vector<std::string> current;
        std::string word;
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i] == '\0') {
                current.push_back(word);
                word.clear();
            } else if (log[i] == '\n' && word.empty()) {
                out.push_back(current);
                current.clear();
            } else {
                word += log[i];
            }
        }
        return out;
    }

    kvtest::TempDir bin;
    std::vector<std::optional<std::string>> saved;
};

// A name with every character a shell would act on.
const std::string kAwkwardPath = "/tmp/-my roms/$HOME 'brindle' \"vault\" \xc3\xa9t\xc3\xa9.gba";

TEST_F(DialogsLayer, ZenityIsAskedAndItsAnswerComesBackUnchanged) {
    install("zenity");
    install("kdialog");  // zenity comes first
    OpenFileRequest request;
    request.title = "Select game file";
    request.filters = {{"GBA ROM (*.gba;*.agb)", "*.gba;*.agb"}};
    struct Case {
        const char* name;
        std::string (*call)(const OpenFileRequest&);
        std::vector<std::string> argv;
    } const cases[] = {
        {"open", [](const OpenFileRequest& r) { return open_file_dialog(r); },
         {"zenity", "--file-selection", "--title=Select game file", "--file-filter=GBA ROM (*.gba;*.agb) | *.gba *.agb"}},
        {"save", [](const OpenFileRequest& r) { return save_file_dialog(r); },
         {"zenity", "--file-selection", "--title=Select game file", "--save",
          "--file-filter=GBA ROM (*.gba;*.agb) | *.gba *.agb"}},
        {"folder", [](const OpenFileRequest&) { return folder_dialog("", kAwkwardPath); },
         {"zenity", "--file-selection", "--directory", "--title=Select folder", "--filename=" + kAwkwardPath + "/"}},
    };
    EXPECT_TRUE(dialogs_available());
    for (const Case& c : cases) {
        script(kAwkwardPath + "\n");
        EXPECT_EQ(c.call(request), kAwkwardPath) << c.name;
        EXPECT_EQ(starts(), std::vector<std::vector<std::string>>{c.argv}) << c.name;
    }

    script("");
    message_box("Select file", "That file type is not allowed.\n$HOME <b>", MessageIcon::kWarning);
    message_box("Error", "x", MessageIcon::kError);
    EXPECT_EQ(starts(), (std::vector<std::vector<std::string>>{
                            {"zenity", "--warning", "--no-markup", "--title=Select file",
                             "--text=That file type is not allowed.\n$HOME <b>"},
                            {"zenity", "--error", "--no-markup", "--title=Error", "--text=x"}}));
}

TEST_F(DialogsLayer, KdialogWhenZenityIsMissing) {
    install("kdialog");
    OpenFileRequest request;
    request.title = "Pick";
    request.filters = {{"GBA ROM", "*.gba"}, {"All files", "*"}};
    script("/roms/game.gba\n");
    EXPECT_EQ(open_file_dialog(request), "/roms/game.gba");
    script("/roms/-start\n");
    EXPECT_EQ(folder_dialog("Roms", "-start"), "/roms/-start");
    script("");
    message_box("Caption", "Text", MessageIcon::kWarning);
    const auto log = starts();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], (std::vector<std::string>{"kdialog", "--title", "Caption", "--sorry", "Text"}));
}

TEST_F(DialogsLayer, CancelsDeathsAndSilenceGiveNoFile) {
    install("zenity");
    const std::pair<const char*, const char*> cases[] = {
        {"/roms/game.gba\n", "1"},   // cancelled
        {"/roms/game.gba\n", "kill"},
        {"", "0"},                    // printed nothing
    };
    for (const auto& [answer, code] : cases) {
        script(answer, code);
        EXPECT_EQ(open_file_dialog({}), "") << code;
        EXPECT_EQ(starts().size(), 1u) << code;
    }
}

TEST_F(DialogsLayer, NoProgramNoDisplayOrAForbiddingSessionStartNothing) {
    script("/roms/game.gba\n");
    EXPECT_FALSE(dialogs_available());  // nothing on PATH
    EXPECT_EQ(open_file_dialog({}), "");

    install("zenity");
    env_unset("DISPLAY");
    EXPECT_FALSE(dialogs_available());
    EXPECT_EQ(open_file_dialog({}), "");
    env_set("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_TRUE(dialogs_available());

    set_dialogs_allowed(false);
    EXPECT_FALSE(dialogs_available());
    EXPECT_EQ(open_file_dialog({}), "");
    EXPECT_EQ(save_file_dialog({}), "");
    EXPECT_EQ(folder_dialog("", ""), "");
    message_box("c", "t", MessageIcon::kError);
    EXPECT_TRUE(starts().empty());
}

int g_dialog_boxes = 0;

TEST_F(DialogsLayer, AnInstalledTableReplacesTheHosts) {
    static constexpr Dialogs kFake{
        [](const OpenFileRequest& r) { return r.title + ".bin"; },
        [](const std::string&, const std::string&, MessageIcon) { ++g_dialog_boxes; },
    };
    set_dialogs(&kFake);
    OpenFileRequest request;
    request.title = "Pick";
    EXPECT_TRUE(dialogs_available());
    EXPECT_EQ(open_file_dialog(request), "Pick.bin");
    EXPECT_EQ(save_file_dialog(request), "");  // the table has no save picker
    message_box("c", "t", MessageIcon::kWarning);
    EXPECT_EQ(g_dialog_boxes, 1);
    set_dialogs(nullptr);
    EXPECT_EQ(open_file_dialog(request), "");
}

}  // namespace
