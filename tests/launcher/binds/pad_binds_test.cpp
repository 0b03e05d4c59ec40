// The gamepad binding store with the launcher's GBA pad record: input.ini
// created, mended, read in any case and rewritten around other programs'
// lines; profiles, names and deadzones; files that cannot be read or
// written; and the game window's own record reading what the launcher wrote.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/binds/pad_binds.h"
#include "src/platform/process.h"
#include "src/runtime/host/host_input.h"
#include "src/runtime/host/host_window_backend.h"
#include "tests/src/runtime/host/virtual_pad.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The last eight characters, 10010000, matter on their own: the store shortens a nameless
// 32-character key to them in ListsShowANameForEveryProfile.
constexpr char kPadGuid[] = "030000005e0400008e02000010010000";

// "[mapping]" with the GBA record's defaults, as the store writes it.
constexpr char kDefaultMapping[] =
    "[mapping]\n"
    "up          = dpup\n"
    "down        = dpdown\n"
    "left        = dpleft\n"
    "right       = dpright\n"
    "a           = a\n"
    "b           = b\n"
    "l           = leftshoulder\n"
    "r           = rightshoulder\n"
    "start       = start\n"
    "select      = back\n"
    "up_alt      = none\n"
    "down_alt    = none\n"
    "left_alt    = none\n"
    "right_alt   = none\n"
    "a_alt       = none\n"
    "b_alt       = none\n"
    "l_alt       = none\n"
    "r_alt       = none\n"
    "start_alt   = none\n"
    "select_alt  = none\n"
    "\n";

// `text` with its first `line` replaced.
std::string pad_rows_with(const std::string& text, const std::string& line, const std::string& by) {
    std::string out = text;
    // A line that isn't found leaves the text unchanged, so a misspelt row shows up as a failed
    // comparison in the test that used it.
    const size_t at = out.find(line);
    return at == std::string::npos ? out : out.replace(at, line.size(), by);
}

// A profile section as the store writes it: its header, deadzone and
// name_custom lines, then the rows of the "[mapping]" text `rows_from`.
std::string profile_section(const std::string& key, int deadzone, int custom, const std::string& rows_from) {
    char head[160];
    std::snprintf(head, sizeof head, "[mapping.%s]\ndeadzone    = %d\nname_custom = %d\n", key.c_str(), deadzone,
                  custom);
    // Drops the ten characters of "[mapping]\n" and keeps the blank line at the end of the rows,
    // so sections can be joined with + as they are.
    return head + rows_from.substr(std::string("[mapping]\n").size());
}

// Fixture with a fresh folder for each test. The store holds what it has read in memory, so a test
// that writes input.ini by hand must go through open() again before the calls see the new text.
// The calls also take the path themselves, which is why some tests set bindings without opening
// first.
class PadBinds : public ::testing::Test {
protected:
    void open() { lyx_pad_binds_init(&kLyxGbaPadSpec, path.c_str()); }
    void open_with(const std::string& text) {
        kvtest::write_text(path, text);
        open();
    }
    // `size` is what the store is told, not the real size of the buffer, so it must stay at 48 or
    // below. The "untouched" filling shows whether the call wrote anything at all.
    std::string label(const char* guid, int action, int size = 48) {
        char out[48] = "untouched";
        lyx_pad_binds_label(&kLyxGbaPadSpec, path.c_str(), guid, action, out, size);
        return out;
    }
    std::string file() const { return kvtest::read_text(path); }

    kvtest::TempDir dir;
    // Must stay below `dir`: members are initialised in the order they are declared, and this one
    // asks the folder for its name.
    const std::string path = dir.file("input.ini");
};

// Actions are numbered in the order of the rows: 0 to 9 are up to select, 10 to 19 the same ten
// keys' _alt rows. An identity without a profile, an empty one and a null one all read "[mapping]"
// here, and "[mapping]" itself is not counted as a known controller.
TEST_F(PadBinds, MissingFileIsCreatedWithTheDefaultMapping) {
    open();
    EXPECT_EQ(file(), kDefaultMapping);
    EXPECT_EQ(label("", 0), "dpup");
    EXPECT_EQ(label(kPadGuid, 9), "back");
    EXPECT_EQ(label(nullptr, 10), "(unbound)");
    EXPECT_EQ(lyx_pad_binds_known_count(&kLyxGbaPadSpec, path.c_str()), 0);
}

// A direction goes back to its own default when it sits on another direction's default and that
// other direction is there too. With up and down both on dpdown, up returns to dpup. If down has
// moved to b, up on dpdown is a deliberate choice and stays.
TEST_F(PadBinds, DirectionsThatTookAnothersDefaultAreMended) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::pair<int, const char*>> labels;  // {action, token} after opening
        bool rewritten;
    };
    const std::string profile = "[mapping.abc]\nleft = dpright\nright = dpright\n";
    const Case cases[] = {
        {"up and down both on dpdown", "[mapping]\nup = dpdown\ndown = dpdown\n", {{0, "dpup"}, {1, "dpdown"}}, true},
        {"up on dpdown while down moved to b", "[mapping]\nup = dpdown\ndown = b\n", {{0, "dpdown"}, {1, "b"}}, false},
        {"a direction on a button", "[mapping]\nleft = a\n", {{2, "a"}}, false},
        {"in a profile too", profile, {{2, "dpleft"}, {3, "dpright"}}, true},
    };
    for (const Case& c : cases) {
        open_with(c.file);
        // The profile case is told apart by its text. Its labels are read under the section's key,
        // the others from "[mapping]" through the empty identity.
        const char* guid = c.file == profile ? "abc" : "";
        for (const auto& [action, token] : c.labels) EXPECT_EQ(label(guid, action), token) << c.what;
        // A changed file means that something was mended. The cases with nothing to mend must keep
        // their bytes even though nearly all rows are missing from them, so opening alone doesn't
        // fill a section up.
        EXPECT_EQ(file() != c.file, c.rewritten) << c.what << "\n" << file();
    }
}

// One file with most of what a rewrite has to sort out: foreign sections on both sides of the
// store's own, headers, keys and tokens in mixed case, blank lines and comments. The labels check
// the reading first; the set call then forces the rewrite.
TEST_F(PadBinds, OtherLinesComeFirstAndTheStoresSectionsAreRewrittenWhole) {
    open_with(
        "# my pads\n"
        "\n"
        "[controller]\n"
        "  # kept as written\r\n"
        "rumble = 1\n"
        "\n"
        "[MAPPING]\n"
        "UP = A\n"
        "b = NONE\n"
        "l = Disabled\n"
        "r = RightTrigger+ , a\n"
        "; dropped with its section\n"
        "[Mapping.ABCdef]\n"
        "Deadzone = 35\n"
        "a = X\n"
        "[tools]\n"
        "x=1\n"
        "[GamePads]\n"
        "ABCdef = Arcade Stick\n");
    EXPECT_EQ(label("", 0), "a");
    EXPECT_EQ(label("", 5), "(unbound)");
    EXPECT_EQ(label("", 6), "(unbound)");
    // The token comes back in lower case, and the comma ends it: ", a" is not taken as a second
    // binding.
    EXPECT_EQ(label("", 7), "righttrigger+");
    EXPECT_EQ(label("abcdef", 4), "x");
    EXPECT_EQ(label("ABCDEF", 0), "a") << "the profile started from [mapping] as read so far";
    EXPECT_EQ(lyx_pad_binds_deadzone(&kLyxGbaPadSpec, path.c_str(), "abcdef"), 35);

    // Action 5 is b and kind 1 a button. The change itself is small; it is made so that the whole
    // file is written out again.
    ASSERT_TRUE(lyx_pad_binds_set(&kLyxGbaPadSpec, path.c_str(), "abcdef", 5, 1, SDL_CONTROLLER_BUTTON_Y, 0));
    // The expected rows are built in the order the store derives them: "[mapping]" with its four
    // changed rows first, then the profile as a copy of it with its own a and b. "Disabled" is
    // written back as none.
    std::string mapping = pad_rows_with(kDefaultMapping, "up          = dpup", "up          = a");
    mapping = pad_rows_with(mapping, "b           = b", "b           = none");
    mapping = pad_rows_with(mapping, "l           = leftshoulder", "l           = none");
    mapping = pad_rows_with(mapping, "r           = rightshoulder", "r           = righttrigger+");
    std::string stick = pad_rows_with(mapping, "a           = a", "a           = x");
    stick = pad_rows_with(stick, "b           = none", "b           = y");
    // Foreign lines keep their order and their bytes, the carriage return included, but lose the
    // blank lines between them. The comment inside "[MAPPING]" goes with its section, and the
    // identity is written in lower case while the name beside it keeps its capitals.
    EXPECT_EQ(file(), "# my pads\n[controller]\n  # kept as written\r\nrumble = 1\n[tools]\nx=1\n"
                      "[gamepads]\nabcdef = Arcade Stick\n\n" +
                          mapping + profile_section("abcdef", 35, 0, stick));
}

// A controller's first binding copies "[mapping]" into a new profile with a deadzone of 20 and
// then changes one row in the copy. That is why start = guide turns up in both sections while
// a_alt = lefty- is in the profile alone.
TEST_F(PadBinds, SettingABindingCreatesTheControllersProfile) {
    open_with("[mapping]\nstart = guide\n");
    const std::string mapping = pad_rows_with(kDefaultMapping, "start       = start", "start       = guide");
    // Action 14 is a_alt, kind 2 an axis, and direction -1 gives the token its minus sign.
    ASSERT_TRUE(lyx_pad_binds_set(&kLyxGbaPadSpec, path.c_str(), kPadGuid, 14, 2, SDL_CONTROLLER_AXIS_LEFTY, -1));
    EXPECT_EQ(file(), mapping + profile_section(kPadGuid, 20, 0,
                                                pad_rows_with(mapping, "a_alt       = none", "a_alt       = lefty-")));
    EXPECT_EQ(label("", 14), "(unbound)") << "[mapping] stays";

    struct Case {
        int action, kind, code, direction;
        const char* token;
    };
    // Kind 0 clears the binding whatever the code says. A button code without a name ends up
    // unbound, while an axis code without one becomes "axis" with a sign, and direction 0 counts
    // as plus. These calls still return true, because the row was changed and saved.
    const Case cases[] = {
        {0, 1, SDL_CONTROLLER_BUTTON_LEFTSTICK, 0, "leftstick"},
        {1, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1, "righttrigger+"},
        {2, 2, 77, 0, "axis+"},
        {3, 1, 99, 0, "(unbound)"},
        {4, 0, SDL_CONTROLLER_BUTTON_A, 0, "(unbound)"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(lyx_pad_binds_set(&kLyxGbaPadSpec, path.c_str(), kPadGuid, c.action, c.kind, c.code, c.direction));
        EXPECT_EQ(label(kPadGuid, c.action), c.token) << c.action;
    }
    // Nothing to bind: no identity, an action out of range.
    EXPECT_FALSE(lyx_pad_binds_set(&kLyxGbaPadSpec, path.c_str(), "", 0, 1, 0, 0));
    // 20 is one past the last action, 19, which is select_alt.
    EXPECT_FALSE(lyx_pad_binds_set(&kLyxGbaPadSpec, path.c_str(), kPadGuid, 20, 1, 0, 0));
    EXPECT_FALSE(lyx_pad_binds_set(&kLyxGbaPadSpec, path.c_str(), kPadGuid, -1, 1, 0, 0));

    ASSERT_TRUE(lyx_pad_binds_reset(&kLyxGbaPadSpec, path.c_str(), kPadGuid));
    EXPECT_EQ(label(kPadGuid, 0), "dpup");
    EXPECT_EQ(label(kPadGuid, 14), "(unbound)");
    // "[mapping]" still has start on guide at this point. A reset that copied it, as a new profile
    // does, would answer guide here.
    EXPECT_EQ(label(kPadGuid, 8), "start") << "the record's defaults, not [mapping]";
}

// Identities are compared without regard to case and written in lower case, so the upper-case key
// set before the reload is found under either spelling after it. A key need not be a controller's
// 32 characters: "Living Room", with its space, gets a profile too, and its deadzone of 150 is
// held at 100.
TEST_F(PadBinds, KeysInAnyCaseFindTheirProfileAfterAReload) {
    const std::string upper = "03000000DE280000FF11000001000000";
    ASSERT_TRUE(lyx_pad_binds_set(&kLyxGbaPadSpec, path.c_str(), upper.c_str(), 4, 1, SDL_CONTROLLER_BUTTON_X, 0));
    ASSERT_TRUE(lyx_pad_binds_save_profile(&kLyxGbaPadSpec, path.c_str(), "Living Room", "Sofa", 1, 150));
    open();
    EXPECT_EQ(label("03000000de280000ff11000001000000", 4), "x");
    EXPECT_EQ(label(upper.c_str(), 4), "x");
    EXPECT_EQ(lyx_pad_binds_deadzone(&kLyxGbaPadSpec, path.c_str(), "LIVING ROOM"), 100);
    EXPECT_EQ(lyx_pad_binds_name_is_custom(&kLyxGbaPadSpec, path.c_str(), "living room"), 1);
    EXPECT_NE(file().find("[mapping.living room]\n"), std::string::npos) << file();

    ASSERT_TRUE(lyx_pad_binds_delete(&kLyxGbaPadSpec, path.c_str(), "Living Room"));
    // The second call has no profile left to remove, and says so with false.
    EXPECT_FALSE(lyx_pad_binds_delete(&kLyxGbaPadSpec, path.c_str(), "Living Room"));
    // The lower-case spelling is the one to search for, since that is how the key is written.
    // Finding none shows that the section header and any line naming the key are both gone.
    EXPECT_EQ(file().find("living room"), std::string::npos);
    EXPECT_EQ(lyx_pad_binds_known_count(&kLyxGbaPadSpec, path.c_str()), 1);
}

// remember() takes what the device says, rename() what the user says. A device name may replace an
// earlier device name, so Pad One becomes Pad Two, but once a rename has marked the name as custom
// it stays "Mine".
TEST_F(PadBinds, DeviceNamesNeverReplaceTheUsersName) {
    char name[64];
    auto name_of = [&](const char* guid) {
        lyx_pad_binds_name(&kLyxGbaPadSpec, path.c_str(), guid, name, sizeof name);
        return std::string(name);
    };
    // "Gamepad" is too general to be worth keeping: the call succeeds, yet the stored name stays
    // empty.
    ASSERT_TRUE(lyx_pad_binds_remember(&kLyxGbaPadSpec, path.c_str(), kPadGuid, "Gamepad", -1));
    EXPECT_EQ(name_of(kPadGuid), "");
    ASSERT_TRUE(lyx_pad_binds_remember(&kLyxGbaPadSpec, path.c_str(), kPadGuid, "Pad One", 150));
    EXPECT_EQ(name_of(kPadGuid), "Pad One");
    EXPECT_EQ(lyx_pad_binds_deadzone(&kLyxGbaPadSpec, path.c_str(), kPadGuid), 100);
    ASSERT_TRUE(lyx_pad_binds_remember(&kLyxGbaPadSpec, path.c_str(), kPadGuid, "Pad Two", -1));
    EXPECT_EQ(name_of(kPadGuid), "Pad Two");
    EXPECT_EQ(lyx_pad_binds_name_is_custom(&kLyxGbaPadSpec, path.c_str(), kPadGuid), 0);

    EXPECT_FALSE(lyx_pad_binds_rename(&kLyxGbaPadSpec, path.c_str(), kPadGuid, ""));
    ASSERT_TRUE(lyx_pad_binds_rename(&kLyxGbaPadSpec, path.c_str(), kPadGuid, "Mine"));
    // Name and deadzone are handled apart. "Pad Three" is refused because of the user's name, but
    // the 30 is taken.
    ASSERT_TRUE(lyx_pad_binds_remember(&kLyxGbaPadSpec, path.c_str(), kPadGuid, "Pad Three", 30));
    // Reading the file again shows that the name, its custom mark and the deadzone were saved, not
    // just held in memory.
    open();
    EXPECT_EQ(name_of(kPadGuid), "Mine");
    EXPECT_EQ(lyx_pad_binds_name_is_custom(&kLyxGbaPadSpec, path.c_str(), kPadGuid), 1);
    EXPECT_EQ(lyx_pad_binds_deadzone(&kLyxGbaPadSpec, path.c_str(), kPadGuid), 30);
    EXPECT_EQ(name_of("unknown"), "");

    // A device name cannot break the file's lines.
    ASSERT_TRUE(lyx_pad_binds_remember(&kLyxGbaPadSpec, path.c_str(), "other", "Evil\n[mapping]\nup = a", -1));
    open();
    EXPECT_EQ(name_of("other"), "Evil [mapping] up = a");
    EXPECT_EQ(label("", 0), "dpup");
}

// Three ways to a name. "abc" has just the useless "Gamepad" and a key too short to shorten, so it
// is plain "Controller"; the 32-character key adds its last eight characters; "named" has its name
// line, and of two such lines the first counts.
TEST_F(PadBinds, ListsShowANameForEveryProfile) {
    open_with("[gamepads]\nabc = Gamepad\n[mapping.abc]\n[mapping." + std::string(kPadGuid) +
              "]\n[mapping.named]\nname = Kitchen\nname = Hall\n");
    struct Row {
        const char* key;
        std::string name;
    };
    // The bytes are an ellipsis in UTF-8. The literal is split after them because the digits that
    // follow would otherwise be read as part of the last hex escape.
    const Row rows[] = {{"abc", "Controller"}, {kPadGuid, "Controller \xE2\x80\xA6" "10010000"}, {"named", "Kitchen"}};
    ASSERT_EQ(lyx_pad_binds_known_count(&kLyxGbaPadSpec, path.c_str()), 3);
    for (int i = 0; i < 3; ++i) {
        char key[40], name[64];
        ASSERT_EQ(lyx_pad_binds_known_at(&kLyxGbaPadSpec, path.c_str(), i, key, sizeof key, name, sizeof name), 1);
        EXPECT_STREQ(key, rows[i].key);
        EXPECT_EQ(name, rows[i].name);
    }
    char cut[6];
    // The key may be left out with a null buffer of size 0. Six bytes hold five characters and the
    // terminator, hence "Kitch".
    EXPECT_EQ(lyx_pad_binds_known_at(&kLyxGbaPadSpec, path.c_str(), 2, nullptr, 0, cut, sizeof cut), 1);
    EXPECT_STREQ(cut, "Kitch");
    // Three profiles have indexes 0 to 2, so 3 and -1 both answer 0.
    EXPECT_EQ(lyx_pad_binds_known_at(&kLyxGbaPadSpec, path.c_str(), 3, nullptr, 0, cut, sizeof cut), 0);
    EXPECT_EQ(lyx_pad_binds_known_at(&kLyxGbaPadSpec, path.c_str(), -1, nullptr, 0, cut, sizeof cut), 0);
}

// Sizes count the terminator: 5 leaves room for "(unb", 3 for "dp", and 0 means that nothing may
// be written. An action outside 0 to 19 reads as unbound.
TEST_F(PadBinds, LabelsAndDeadzonesAreCutAndClamped) {
    open_with("[mapping.high]\ndeadzone = 150\n[mapping.low]\ndeadzone = -5\n[mapping.word]\ndeadzone = many\n");
    EXPECT_EQ(label("", 10, 5), "(unb");
    EXPECT_EQ(label("", 0, 3), "dp");
    EXPECT_EQ(label("", 0, 0), "untouched");
    EXPECT_EQ(label("", 20), "(unbound)");
    EXPECT_EQ(label("", -1), "(unbound)");
    // A deadzone that isn't a number counts as 0, not as the default. The default of 20 is for an
    // identity without a profile and for the empty identity.
    const std::pair<const char*, int> deadzones[] = {{"high", 100}, {"low", 0}, {"word", 0}, {"nobody", 20}, {"", 20}};
    for (const auto& [guid, expected] : deadzones) {
        EXPECT_EQ(lyx_pad_binds_deadzone(&kLyxGbaPadSpec, path.c_str(), guid), expected) << guid;
    }
}

TEST_F(PadBinds, BrokenFilesAreReadAroundAndNeverCrash) {
    // Starts with a zero byte and holds more of them, so the case has to build its string from the
    // array's size; a conversion from a plain pointer would stop at once and test an empty text.
    const char binary[] = "\x00\xff[mapping\x00]\n=\x01\x02\n\x89PNG\r\n\x1a\n[mapping]\n\xff\xfe = \x00\n";
    // "#" and 254 dashes make 255 characters, so a reader working in pieces of 255 would meet "up
    // = b" as a line of its own.
    const std::string long_comment = "#" + std::string(254, '-') + "up = b";  // read in pieces, the tail would bind
    // The same trap for headers: "[mapping]" begins after 257 characters, and if it were taken for
    // a header of its own, the "up = x" below it would bind.
    const std::string long_header = "[other]" + std::string(250, ' ') + "[mapping]";
    struct Case {
        const char* what;
        std::string file;
        const char* up;
    };
    const Case cases[] = {
        {"binary bytes", std::string(binary, sizeof binary - 1) + "up = leftstick\n", "leftstick"},
        {"lines without =, unknown keys and sections", "[mapping]\nup\nturbo = x\n[nope]\nup = x\n", "dpup"},
        {"key lines before any section", "up = x\n[mapping]\n", "dpup"},
        {"a line over 255 characters", "[mapping]\n" + long_comment + "\n", "dpup"},
        {"a header over 255 characters", long_header + "\nup = x\n", "dpup"},
        {"a very long line", "[mapping]\nup = " + std::string(100000, 'x') + "\ndown = a\n", "dpup"},
        {"an over-long token is cut", "[mapping]\nup = " + std::string(60, 'q') + "\n", nullptr},
    };
    for (const Case& c : cases) {
        open_with(c.file);
        // A null `up` stands for the cut token: 60 letters come back as 47, which with the
        // terminator fill the 48 bytes that label() offers.
        EXPECT_EQ(label("", 0), c.up != nullptr ? c.up : std::string(47, 'q')) << c.what;
    }
    // Foreign lines survive, however long.
    open_with("[other]\n" + std::string(300, 'k') + "\n[mapping]\nup = a\n");
    // Any change will do here, as its purpose is to have the file written again.
    ASSERT_TRUE(lyx_pad_binds_set(&kLyxGbaPadSpec, path.c_str(), "abc", 0, 1, 0, 0));
    // rfind() with position 0 looks at the very beginning and nowhere else, so this asks whether
    // the text starts with these lines.
    EXPECT_EQ(file().rfind("[other]\n" + std::string(300, 'k') + "\n[mapping]\n", 0), 0u);
}

TEST_F(PadBinds, UnreadableOrUnwritableFilesAreLeftAsTheyWere) {
    // A folder in the file's place: defaults, and nothing written over it.
    fs::create_directory(path);
    testing::internal::CaptureStderr();
    open();
    EXPECT_EQ(label("", 0), "dpup");
    // False reports that the file could not be written, not that the binding was refused. The
    // label read further down shows the new value.
    EXPECT_FALSE(lyx_pad_binds_set(&kLyxGbaPadSpec, path.c_str(), kPadGuid, 0, 1, SDL_CONTROLLER_BUTTON_A, 0));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[pad_binds] Could not write " + path + ": "), std::string::npos) << err;
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(label(kPadGuid, 0), "a") << "the change stays in memory";
    // Works because the folder is still empty; had the store put anything inside it, this would
    // throw. The name has to be free again for open_with().
    fs::remove(path);

    // The temporary file cannot be made: the old file stays as it was.
    open_with("[foreign]\nkeep = 1\n[mapping]\nup = a\n");
    const std::string before = file();
    // The store writes to this name, the path with ".tmp." and the process id, before it touches
    // the real file. A folder sitting there makes that first step fail. The name must follow the
    // store's, or nothing would be blocked.
    fs::create_directory(path + ".tmp." + std::to_string(korvane::platform::current_pid()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(lyx_pad_binds_rename(&kLyxGbaPadSpec, path.c_str(), kPadGuid, "Mine"));
    const std::string write_err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(write_err.rfind("[pad_binds] Could not write " + path + ": ", 0), 0u) << write_err;
    // One line break means one message: a failed write is reported once.
    EXPECT_EQ(std::count(write_err.begin(), write_err.end(), '\n'), 1) << write_err;
    EXPECT_EQ(file(), before);
}

TEST_F(PadBinds, AFifthSpecRecordGetsNoStore) {
    // Stores are handed out for the life of the process, so using them all up here would leave
    // none for the tests that follow. The parent therefore runs this same test in a child process
    // and checks its exit code; the child goes past this block.
    if (!kvtest::in_child()) {
        const kvtest::ChildResult child = kvtest::run_test_in_child("PadBinds.AFifthSpecRecordGetsNoStore", {});
        EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
        return;
    }
    // A store belongs to the address of its spec, not to its contents: the copies are identical
    // and still take one store each. Static storage keeps those addresses valid until the process
    // ends.
    static LyxPadBindsSpec specs[LYX_PAD_MAX_STORES + 1];
    for (LyxPadBindsSpec& spec : specs) spec = kLyxGbaPadSpec;
    for (int i = 0; i < LYX_PAD_MAX_STORES; ++i) lyx_pad_binds_init(&specs[i], path.c_str());
    LyxPadBindsSpec* fifth = &specs[LYX_PAD_MAX_STORES];
    char message[128];
    std::snprintf(message, sizeof message,
                  "[pad_binds] no free store for spec %p \xE2\x80\x94 raise LYX_PAD_MAX_STORES\n",
                  static_cast<void*>(fifth));
    testing::internal::CaptureStderr();
    lyx_pad_binds_init(fifth, path.c_str());
    char out[16];
    lyx_pad_binds_label(fifth, path.c_str(), "", 0, out, sizeof out);
    EXPECT_EQ(lyx_pad_binds_deadzone(fifth, path.c_str(), kPadGuid), 20);
    EXPECT_FALSE(lyx_pad_binds_set(fifth, path.c_str(), kPadGuid, 0, 1, 0, 0));
    // Four calls, four messages: init, label, deadzone and set each report the missing store. The
    // count below is asked for after the capture has ended and so adds nothing to it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(message) + message + message + message);
    EXPECT_STREQ(out, "(unbound)");
    EXPECT_EQ(lyx_pad_binds_known_count(fifth, path.c_str()), 0);
}

// Either slash counts as a separator, and the last one of either kind decides. Without a
// separator, or without a reference, the bare name is the result; without a name the result is
// empty.
TEST(PadBindsSiblingPath, KeepsTheReferenceUpToItsLastSeparator) {
    struct Case {
        const char* reference;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"/game/keybinds.ini", "input.ini", "/game/input.ini"},
        {"C:\\Games\\keybinds.ini", "input.ini", "C:\\Games\\input.ini"},
        {"C:\\Games\\sub/keybinds.ini", "input.ini", "C:\\Games\\sub/input.ini"},
        {"/game/sub\\keybinds.ini", "input.ini", "/game/sub\\input.ini"},
        {"keybinds.ini", "input.ini", "input.ini"},
        {nullptr, "input.ini", "input.ini"},
        {"/game/keybinds.ini", "", ""},
        {"/game/keybinds.ini", nullptr, ""},
    };
    for (const Case& c : cases) {
        // The "x" makes sure that an expected empty string was really written.
        char out[64] = "x";
        lyx_pad_binds_sibling_path(c.reference, c.name, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << (c.reference ? c.reference : "null");
    }
    char cut[16];
    lyx_pad_binds_sibling_path("/a/very/long/folder/keybinds.ini", "input.ini", cut, sizeof cut);
    // Sixteen bytes hold these fifteen characters and the terminator. The cut falls inside the
    // folder's name, so too small a buffer yields a shortened path and no error.
    EXPECT_STREQ(cut, "/a/very/long/fo");
    // A null buffer is accepted whatever size is given; the test passes by getting past this call.
    lyx_pad_binds_sibling_path("/game/k.ini", "input.ini", nullptr, 16);
}

// The launcher binds through its record; the game window, opening the pad
// with its own record over the same file, presses what the launcher bound.
TEST_F(PadBinds, GameWindowReadsWhatTheLauncherBound) {
    // Has to come before SDL starts, since SDL picks its drivers at that moment.
    kvtest::use_dummy_sdl_drivers();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    kvtest::VirtualPad pad(0x0501);
    ASSERT_TRUE(pad.attached()) << SDL_GetError();
    // The profile is saved under the identity SDL reports for this pad; any other key would leave
    // the window with the default bindings.
    const std::string guid = pad.guid();

    // The launcher's run: B on the pad's Y, Start's second binding on the
    // right stick pushed down, a 50 % deadzone.
    ASSERT_TRUE(lyx_pad_binds_set(&kLyxGbaPadSpec, path.c_str(), guid.c_str(), 5, 1, SDL_CONTROLLER_BUTTON_Y, 0));
    // Action 18 is start_alt; direction 1 on this axis is down.
    ASSERT_TRUE(lyx_pad_binds_set(&kLyxGbaPadSpec, path.c_str(), guid.c_str(), 18, 2, SDL_CONTROLLER_AXIS_RIGHTY, 1));
    ASSERT_TRUE(lyx_pad_binds_remember(&kLyxGbaPadSpec, path.c_str(), guid.c_str(), "Test Pad", 50));

    // The session's window.
    auto backend = std::make_unique<korvane::HostWindow::Backend>();
    korvane::fill_input_defaults(*backend);
    // The window is given the folder, not the file, and looks for input.ini in it, which is the
    // name the fixture's path uses.
    backend->input.input_config_dir = dir.path();
    korvane::open_controllers(*backend);
    ASSERT_NE(backend->input.controller, nullptr);
    // Half of the full axis range: 50 % of 32767, rounded down. The axis values 16000 and 17000
    // below lie on either side of it.
    EXPECT_EQ(backend->input.stick_threshold, 16383);

    // Ten keys with one bit each, set while the key is up. Pressing B clears bit 1 and pressing
    // Start bit 3, so the expected values are this one with a bit taken out.
    constexpr u16 kReleased = 0x3FF;
    const auto keys = [&] { return korvane::controller_keys(*backend, kReleased); };
    pad.release_all();
    EXPECT_EQ(keys(), kReleased);
    pad.set_button(SDL_CONTROLLER_BUTTON_Y, true);
    EXPECT_EQ(keys(), kReleased & ~(1u << 1)) << "Y is B";
    pad.set_button(SDL_CONTROLLER_BUTTON_Y, false);
    pad.set_button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(keys(), kReleased) << "the pad's own B is no longer bound";
    pad.set_button(SDL_CONTROLLER_BUTTON_B, false);
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTY, 16000);
    EXPECT_EQ(keys(), kReleased) << "inside the 50 % deadzone";
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTY, 17000);
    EXPECT_EQ(keys(), kReleased & ~(1u << 3)) << "the stick pushed down is Start";
    pad.set_button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(keys(), kReleased & ~(1u << 3)) << "Start's first binding still counts";

    // A later change by the launcher reaches the next opening.
    ASSERT_TRUE(lyx_pad_binds_reset(&kLyxGbaPadSpec, path.c_str(), guid.c_str()));
    // The bindings are read when the controller is opened, so it has to be closed and opened again
    // to pick up the reset.
    korvane::close_controllers(*backend);
    korvane::open_controllers(*backend);
    // The stick and the Start button are still held from the checks above and would clear bit 3 as
    // well.
    pad.release_all();
    pad.set_button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(keys(), kReleased & ~(1u << 1));
    korvane::close_controllers(*backend);
}

}  // namespace
