// The PlayStation and N64 controller stores over the gamepad binding store:
// a PlayStation input.ini gaining the stick actions, the new files' headers
// and padding, the N64 store healing only its d-pad, and the two records
// keeping stores of their own beside the GBA one.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "launcher/binds/n64_pad_binds.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/psx_pad_binds.h"
#include "src/runtime/host/host_input.h"
#include "src/runtime/host/host_window_backend.h"
#include "tests/support/test_support.h"

namespace {

// Exercises the stores through their public calls on real ini files. A test either writes a file
// or leaves it missing, runs the init call that loads, creates or rewrites it, then compares the
// text on disk and the labels read back. Later setters go to the same path, so an init has to come
// first. Loaded stores live in a table shared by the whole process, which is why the test that
// fills it runs in a child process. Bindings are addressed by action number, and each console
// numbers its actions its own way.
constexpr char kOtherPadGuid[] = "030000005e0400008e02000010010000";

// The PlayStation "[mapping]" rows of the sixteen buttons, without the sticks.
constexpr char kPsxButtonRows[] =
    "[mapping]\n"
    "up = dpup\ndown = dpdown\nleft = dpleft\nright = dpright\n"
    "triangle = y\ncircle = b\ncross = a\nsquare = x\n"
    "l1 = leftshoulder\nl2 = lefttrigger\nr1 = rightshoulder\nr2 = righttrigger\n"
    "l3 = leftstick\nr3 = rightstick\nstart = start\nselect = back\n";

// One row as the store writes it, the name padded to `width`.
std::string padded_row(const std::string& key, const std::string& value, size_t width) {
    // The size test keeps the unsigned subtraction from wrapping when the name is as long as the
    // width or longer. With width 9, "up" gets seven spaces before " = "; with width 11,
    // "stick_right" gets none.
    return key + std::string(width > key.size() ? width - key.size() : 0, ' ') + " = " + value + "\n";
}

std::string other_pad_label(bool psx, const std::string& path, const char* guid, int action) {
    // The buffer starts with a marker, so a call that writes nothing shows up as "untouched" in
    // the failed comparison instead of as an empty label.
    char out[48] = "untouched";
    if (psx) {
        lyx_psx_pad_binds_label(path.c_str(), guid, action, out, sizeof out);
    } else {
        lyx_n64_pad_binds_source(path.c_str(), guid, action, out, sizeof out);
    }
    return out;
}

// Each test gets a fresh fixture object, hence its own directory member and input.ini path, and
// the file does not exist until a test writes it or a store creates it.
class OtherPadStores : public ::testing::Test {
protected:
    std::string file() const { return kvtest::read_text(path); }
    kvtest::TempDir dir;
    // Must stay declared after dir: members are initialized in declaration order, and this
    // initializer calls dir.file().
    const std::string path = dir.file("input.ini");
};

TEST_F(OtherPadStores, PsxFileWithoutStickLinesGainsThemOnceOpened) {
    struct Case {
        const char* what;
        std::string text;
        bool rewritten;
    };
    // One stick row anywhere is enough to leave the file alone, even a single direction or a row
    // in a section belonging to another program. Only a file with no ls_ or rs_ row at all is
    // rewritten.
    const Case cases[] = {
        {"only the sixteen buttons", kPsxButtonRows, true},
        {"one ls_ line in [mapping]", std::string(kPsxButtonRows) + "ls_up = lefty-\n", false},
        {"one rs_ line in another program's section", std::string("[other]\nrs_left = q\n") + kPsxButtonRows, false},
    };
    for (const Case& c : cases) {
        kvtest::write_text(path, c.text);
        lyx_psx_pad_binds_init(path.c_str());
        // Compares the whole file, so a change in padding alone would count as a rewrite.
        EXPECT_EQ(file() != c.text, c.rewritten) << c.what << "\n" << file();
        if (c.rewritten) {
            const std::string text = file();
            // The four samples cover both axes of both sticks, with two plus and two minus signs
            // among them.
            for (const auto& [key, value] : {std::pair{"ls_up", "lefty-"}, std::pair{"ls_right", "leftx+"},
                                             std::pair{"rs_down", "righty+"}, std::pair{"rs_left", "rightx-"}}) {
                // The input rows have no padding, but rows the store writes are padded to 9, so
                // "ls_up" is followed by four spaces before " = ".
                const std::string row = padded_row(key, value, 9);
                EXPECT_NE(text.find(row), std::string::npos) << c.what << ": " << row << "\n" << text;
            }
        }
        // Action 23 is the last stick direction: sixteen buttons take 0 to 15 and eight directions
        // follow. It reads rightx+ even in the cases where the file was not rewritten, so missing
        // rows still get their default in memory.
        EXPECT_EQ(other_pad_label(true, path, "", 23), "rightx+") << c.what;
        EXPECT_EQ(other_pad_label(true, path, "", 6), "a") << c.what;
    }
}

TEST_F(OtherPadStores, NewPsxFileHasTheHeaderAndPaddedNames) {
    lyx_psx_pad_binds_init(path.c_str());
    const std::string head =
        "; Dunmere input mapping. PSX buttons are active when any listed\n"
        "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
        "; [gamepads] lists previously used pads (guid = display name).\n"
        "\n"
        "[controller]\n"
        "enabled = true\n"
        "device = 0\n"
        "deadzone = 3277\n"
        "\n"
        "[mapping]\n";
    // Only the start of the file is pinned here; the rows under [mapping] are checked after the
    // save below.
    EXPECT_EQ(file().substr(0, head.size()), head) << file();
    // From then on the header is another program's text: kept, its blank lines dropped.
    ASSERT_TRUE(lyx_psx_pad_binds_save_profile(path.c_str(), kOtherPadGuid, "Blue Pad", 1, 150));
    const std::string text = file();
    // The search text joins the last header line directly to [controller], so it matches only once
    // the blank line between them is gone.
    EXPECT_NE(text.find("(guid = display name).\n[controller]\nenabled = true\n"), std::string::npos) << text;
    // The list elements must all be std::string for the braced list to deduce a type, hence the
    // explicit conversions. "name_custom" has eleven characters, more than the width of 9, so its
    // row has no padding.
    for (const std::string& row :
         {"[mapping]\n" + padded_row("up", "dpup", 9), padded_row("triangle", "y", 9), padded_row("select", "back", 9),
          padded_row("deadzone", "100", 9), std::string("name_custom = 1\n"),
          std::string("[gamepads]\n") + kOtherPadGuid + " = Blue Pad\n"}) {
        EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
    }
    // The file the store wrote reads back the same.
    lyx_psx_pad_binds_init(path.c_str());
    // Opening a file the store has already written must not change a byte, or each launch would
    // rewrite it.
    EXPECT_EQ(file(), text);
    // The profile was saved with 150 and reads back as 100, the upper limit, matching the deadzone
    // row above.
    EXPECT_EQ(lyx_psx_pad_binds_deadzone(path.c_str(), kOtherPadGuid), 100);
    // A pad without a profile gets the PlayStation default of 10; the N64 store's default is 15.
    EXPECT_EQ(lyx_psx_pad_binds_deadzone(path.c_str(), "unknown"), 10);
    EXPECT_EQ(lyx_psx_pad_binds_name_is_custom(path.c_str(), kOtherPadGuid), 1);
}

TEST_F(OtherPadStores, NewN64FileHasItsHeaderAndElevenWideNames) {
    lyx_n64_pad_binds_init(path.c_str());
    const std::string text = file();
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(text.rfind("; fellwick input mapping.", 0), 0U) << text;
    // The three escaped bytes are a UTF-8 dash. The space after them matters, since a hex escape
    // would swallow any hex digit that followed.
    EXPECT_NE(text.find("; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n\n"
                        "[mapping]\n" + padded_row("a", "a", 11)),
              std::string::npos)
        << text;
    // The trigger is written as a signed axis here, whereas the PlayStation rows name it without a
    // sign.
    EXPECT_NE(text.find(padded_row("z", "lefttrigger+", 11)), std::string::npos) << text;
    EXPECT_NE(text.find(padded_row("stick_right", "leftx+", 11)), std::string::npos) << text;
    EXPECT_EQ(text.find("[controller]"), std::string::npos) << text;
    EXPECT_EQ(lyx_n64_pad_binds_deadzone(path.c_str(), kOtherPadGuid), 15);
}

TEST_F(OtherPadStores, N64HealsOnlyTheDpadDirections) {
    struct Case {
        const char* what;
        const char* text;
        int action;
        const char* label;  // after opening
        bool rewritten;
    };
    // Two opposite directions on one source are repaired only for the d-pad: dpad_up, action 4,
    // goes from dpdown back to dpup. The C buttons and the stick keep the same kind of clash as
    // the user wrote it.
    const Case cases[] = {
        {"d-pad up and down both on dpdown", "[mapping]\ndpad_up = dpdown\ndpad_down = dpdown\n", 4, "dpup", true},
        {"C up and down both on righty+", "[mapping]\nc_up = righty+\nc_down = righty+\n", 10, "righty+", false},
        {"stick left and right both on leftx+", "[mapping]\nstick_left = leftx+\nstick_right = leftx+\n", 16,
         "leftx+", false},
        {"A and B both on a (not directions)", "[mapping]\na = b\nb = b\n", 0, "b", false},
    };
    for (const Case& c : cases) {
        kvtest::write_text(path, c.text);
        // The path is reused for each case, so init has to read the file again; a store kept from
        // the previous case would give the wrong label.
        lyx_n64_pad_binds_init(path.c_str());
        EXPECT_EQ(other_pad_label(false, path, "", c.action), c.label) << c.what;
        // Looks for the original lines as one unbroken block. A changed value breaks it, and so
        // would padding: "a = b" would gain ten spaces before the equals sign.
        EXPECT_EQ(file().find(c.text) == std::string::npos, c.rewritten) << c.what << "\n" << file();
    }
}

TEST_F(OtherPadStores, EachRecordKeepsItsOwnStoreAndWrapperResults) {
    const std::string gba = dir.file("gba.ini");
    const std::string psx = dir.file("psx.ini");
    const std::string n64 = dir.file("n64.ini");
    lyx_pad_binds_init(&kLyxGbaPadSpec, gba.c_str());
    lyx_psx_pad_binds_init(psx.c_str());
    lyx_n64_pad_binds_init(n64.c_str());
    // The last three arguments are the source's kind, its SDL number and its sign: button 2 reads
    // back as "x". In the N64 call below, axis 5 with sign 1 reads back as "righttrigger+".
    EXPECT_TRUE(lyx_psx_pad_binds_set(psx.c_str(), kOtherPadGuid, 4, 1, 2, 0));
    EXPECT_TRUE(lyx_n64_pad_binds_set(n64.c_str(), kOtherPadGuid, 0, 2, 5, 1));
    EXPECT_TRUE(lyx_psx_pad_binds_remember(psx.c_str(), kOtherPadGuid, "Dual Pad", 40));
    EXPECT_TRUE(lyx_n64_pad_binds_rename(n64.c_str(), kOtherPadGuid, "Grey Pad"));
    // Calls on one store leave the others loaded as they were.
    char name[64] = "";
    EXPECT_EQ(other_pad_label(true, psx, kOtherPadGuid, 4), "x");
    EXPECT_EQ(other_pad_label(false, n64, kOtherPadGuid, 0), "righttrigger+");
    lyx_psx_pad_binds_name(psx.c_str(), kOtherPadGuid, name, sizeof name);
    EXPECT_STREQ(name, "Dual Pad");
    EXPECT_EQ(lyx_psx_pad_binds_deadzone(psx.c_str(), kOtherPadGuid), 40);
    lyx_n64_pad_binds_name(n64.c_str(), kOtherPadGuid, name, sizeof name);
    EXPECT_STREQ(name, "Grey Pad");
    // The rename call alone marks the name as custom.
    EXPECT_EQ(lyx_n64_pad_binds_name_is_custom(n64.c_str(), kOtherPadGuid), 1);
    // Both the binding and the rename used the same GUID, and the pad is still listed once.
    EXPECT_EQ(lyx_n64_pad_binds_known_count(n64.c_str()), 1);
    char key[40] = "";
    EXPECT_EQ(lyx_n64_pad_binds_known_at(n64.c_str(), 0, key, sizeof key, name, sizeof name), 1);
    EXPECT_STREQ(key, kOtherPadGuid);
    EXPECT_TRUE(lyx_n64_pad_binds_reset(n64.c_str(), kOtherPadGuid));
    // Reset drops the righttrigger+ binding, so action 0 is back on its default.
    EXPECT_EQ(other_pad_label(false, n64, kOtherPadGuid, 0), "a");
    EXPECT_TRUE(lyx_psx_pad_binds_delete(psx.c_str(), kOtherPadGuid));
    // The second delete returns false because the pad is already gone, so the result tells whether
    // anything was removed.
    EXPECT_FALSE(lyx_psx_pad_binds_delete(psx.c_str(), kOtherPadGuid));
    EXPECT_EQ(lyx_psx_pad_binds_known_count(psx.c_str()), 0);
    char gba_label[48] = "";
    // Uses the same GUID and action number that were set to "x" in the PlayStation store, so a
    // binding leaking across would show here.
    lyx_pad_binds_label(&kLyxGbaPadSpec, gba.c_str(), kOtherPadGuid, 4, gba_label, sizeof gba_label);
    EXPECT_STREQ(gba_label, "a") << "the GBA store was not touched";
    char sibling[64];
    lyx_n64_pad_binds_path("/games/n64/input.cfg", sibling, sizeof sibling);
    EXPECT_STREQ(sibling, "/games/n64/input.ini");
}

// The program's pad records, each with a store of its own: the launcher's GBA
// record, the game window's copy (opened as the window loads its controller
// bindings), PlayStation and N64. They fill the store table; a fifth record
// is refused with the capacity line and the four keep working.
TEST_F(OtherPadStores, TheProgramsFourRecordsFillTheStoreTable) {
    // The parent only starts the child and checks its exit code. Stores opened by earlier tests in
    // this process would already hold table entries and spoil the count; in the child the check is
    // false and the body below runs.
    if (!kvtest::in_child()) {
        const kvtest::ChildResult child =
            kvtest::run_test_in_child("OtherPadStores.TheProgramsFourRecordsFillTheStoreTable", {});
        EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
        return;
    }
    const std::string window_dir = dir.file("window");
    std::filesystem::create_directories(window_dir);
    kvtest::write_text(window_dir + "/input.ini", "[mapping]\na = x\n");
    auto window = std::make_unique<korvane::HostWindow::Backend>();
    korvane::fill_input_defaults(*window);
    window->input.input_config_dir = window_dir;

    struct Record {
        const char* who;
        std::function<void()> open;
    };
    const std::string gba = dir.file("gba.ini"), psx = dir.file("psx.ini"), n64 = dir.file("n64.ini");
    // The lambdas capture by reference, so the paths and the window must outlive the loop that
    // calls them.
    const Record records[] = {
        {"launcher GBA", [&] { lyx_pad_binds_init(&kLyxGbaPadSpec, gba.c_str()); }},
        {"PlayStation", [&] { lyx_psx_pad_binds_init(psx.c_str()); }},
        {"N64", [&] { lyx_n64_pad_binds_init(n64.c_str()); }},
        {"game window GBA", [&] { korvane::load_controller_bindings(*window); }},
    };
    testing::internal::CaptureStderr();
    for (const Record& r : records) r.open();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "every record of the program gets a store";
    EXPECT_EQ(window->input.pad_button[4], SDL_CONTROLLER_BUTTON_X) << "the game window reads its own file";

    // A copy with equal contents but its own address. It is refused even though it is opened on
    // the launcher's GBA path, so a store belongs to the record's address, not to its contents or
    // file.
    static const LyxPadBindsSpec fifth = kLyxGbaPadSpec;
    char message[128];
    std::snprintf(message, sizeof message,
                  "[pad_binds] no free store for spec %p \xE2\x80\x94 raise LYX_PAD_MAX_STORES\n",
                  static_cast<const void*>(&fifth));
    testing::internal::CaptureStderr();
    lyx_pad_binds_init(&fifth, gba.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);

    // The four stores are still theirs.
    EXPECT_TRUE(lyx_psx_pad_binds_set(psx.c_str(), kOtherPadGuid, 4, 1, 2, 0));
    EXPECT_EQ(other_pad_label(true, psx, kOtherPadGuid, 4), "x");
    EXPECT_TRUE(lyx_n64_pad_binds_set(n64.c_str(), kOtherPadGuid, 0, 2, 5, 1));
    EXPECT_EQ(other_pad_label(false, n64, kOtherPadGuid, 0), "righttrigger+");
    char label[48] = "";
    lyx_pad_binds_label(&kLyxGbaPadSpec, gba.c_str(), kOtherPadGuid, 4, label, sizeof label);
    EXPECT_STREQ(label, "a");
    // Changing the file and loading again must turn the button from X to Y, which shows the
    // window's store still rereads its file after the refusal.
    kvtest::write_text(window_dir + "/input.ini", "[mapping]\na = y\n");
    korvane::load_controller_bindings(*window);
    EXPECT_EQ(window->input.pad_button[4], SDL_CONTROLLER_BUTTON_Y);
}

}  // namespace
