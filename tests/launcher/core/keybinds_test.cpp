// The key-binding store: keybinds.ini written byte for byte, read back line
// by line over the table, the pressed mask, where the file lies, files that
// cannot be read or written, and one file read alike by the store and by the
// game window's own reader.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/keybinds.h"
#include "src/platform/process.h"
#include "src/runtime/host/host_input.h"
#include "src/runtime/host/host_window_backend.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr char kKeybindsHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# A system reads only the buttons it has: the others (x/y, l2/r2, l3/r3\n"
    "# on a console without them) are kept but unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

constexpr char kDefaultRows[] =
    "a       = X\n"
    "b       = Z\n"
    "x       = S\n"
    "y       = A\n"
    "l       = C\n"
    "r       = V\n"
    "start   = Return\n"
    "select  = Right Shift\n"
    "up      = Up\n"
    "down    = Down\n"
    "left    = Left\n"
    "right   = Right\n"
    "l2      = Q\n"
    "r2      = E\n"
    "l3      = None\n"
    "r3      = None\n"
    "\n";

constexpr char kUnboundRows[] =
    "a       = None\nb       = None\nx       = None\ny       = None\nl       = None\nr       = None\n"
    "start   = None\nselect  = None\nup      = None\ndown    = None\nleft    = None\nright   = None\n"
    "l2      = None\nr2      = None\nl3      = None\nr3      = None\n\n";

using KeyTable = std::vector<std::vector<int>>;

// `rows` with one line replaced.
std::string rows_with(const std::string& rows, const std::string& line, const std::string& by) {
    std::string out = rows;
    return out.replace(out.find(line), line.size(), by);
}

KeyTable keybinds_table() {
    KeyTable table(8, std::vector<int>(16));
    for (int p = 0; p < 8; ++p) {
        for (int b = 0; b < 16; ++b) table[p][b] = latticeui_keybinds_get()->keys[p][b];
    }
    return table;
}

// The store is process-wide: every test starts from the defaults.
class Keybinds : public ::testing::Test {
protected:
    void SetUp() override {
        for (int p = 1; p <= 8; ++p) latticeui_keybinds_reset_player(p);
        defaults = keybinds_table();
    }
    // Loads `text` as keybinds.ini of the folder.
    void load(const std::string& text) {
        kvtest::write_text(ini(), text);
        latticeui_keybinds_init(config().c_str());
    }
    std::string config() const { return dir.file("config.ini"); }
    std::string ini() const { return dir.file("keybinds.ini"); }

    kvtest::TempDir dir;
    KeyTable defaults;
};

TEST_F(Keybinds, MissingFileIsWrittenWithTheDefaultsByteForByte) {
    testing::internal::CaptureStdout();
    latticeui_keybinds_init(config().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + ini() + "\n");
    EXPECT_EQ(kvtest::read_text(ini()),
              std::string(kKeybindsHeader) + "[player1]\n" + kDefaultRows + "[player2]\n" + kDefaultRows);
    // The file is this game's too: its comments name no other console.
    for (const char* other : {"SNES", "PSX", "PlayStation", "DualShock", "N64"}) {
        EXPECT_EQ(kvtest::read_text(ini()).find(other), std::string::npos) << other;
    }
    EXPECT_EQ(defaults[0][0], SDL_SCANCODE_X);
    EXPECT_EQ(defaults[2], std::vector<int>(16, 0)) << "players 3 to 8 start unbound";

    testing::internal::CaptureStdout();
    latticeui_keybinds_init(config().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + ini() + "\n");
    EXPECT_EQ(keybinds_table(), defaults);
}

TEST_F(Keybinds, FileLinesChangeOnlyTheKeysTheyName) {
    struct Change {
        int player, button, scancode;
    };
    struct Case {
        const char* what;
        std::string file;
        std::vector<Change> changes;
    };
    const std::string long_comment = "#" + std::string(250, '-') + "b = Q";  // 256 characters
    const std::string longest_line = "a = Q" + std::string(250, ' ');       // 255 characters
    const char binary_head[] = "\x00\xff\xfe[\x01]=\x00\n\x89PNG\r\n\x1a\n";
    const char binary_tail[] = "\xff=\xff\n\x00\x00\x00";
    const Case cases[] = {
        {"only player 2's a", "[player2]\na = Space\n", {{1, 0, SDL_SCANCODE_SPACE}}},
        {"enter, None and an empty name", "[player1]\na = enter\nb = None\nx =\n",
         {{0, 0, SDL_SCANCODE_RETURN}, {0, 1, 0}, {0, 2, 0}}},
        {"sections and buttons in any case", "[PLAYER1]\nA = space\nStart = tab\n[Player3]\nR3 = F1\n",
         {{0, 0, SDL_SCANCODE_SPACE}, {0, 6, SDL_SCANCODE_TAB}, {2, 15, SDL_SCANCODE_F1}}},
        {"short names", "[player1]\nl = lalt\nr = ESC\nup = RShift\ndown = backslash\n",
         {{0, 4, SDL_SCANCODE_LALT}, {0, 5, SDL_SCANCODE_ESCAPE}, {0, 8, SDL_SCANCODE_RSHIFT},
          {0, 9, SDL_SCANCODE_BACKSLASH}}},
        {"names holding = # ;", "[player8]\na = =\nb = #\nx = Keypad #\ny = ;\nl = Keypad =\n",
         {{7, 0, SDL_SCANCODE_EQUALS}, {7, 1, SDL_SCANCODE_NONUSHASH}, {7, 2, SDL_SCANCODE_KP_HASH},
          {7, 3, SDL_SCANCODE_SEMICOLON}, {7, 4, SDL_SCANCODE_KP_EQUALS}}},
        {"unknown key names and control characters unbind", "[player1]\na = Nonsense\nb = Z\x01\nx = \x7f\n",
         {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}},
        {"the last line wins, blanks and CR LF", "[player1]\r\n  a = Q \t\r\n\ta=W\r\n",
         {{0, 0, SDL_SCANCODE_W}}},
        {"unknown sections and lines before any", "a = Q\n[player9]\nb = Q\n[keys]\nx = Q\n[player2]\ny = Q\n",
         {{1, 3, SDL_SCANCODE_Q}}},
        {"unknown buttons, lines without =, comments",
         "[player1]\nturbo = T\nb Q\n# a = Q\n; a = Q\n[player1\nx = W\n", {{0, 2, SDL_SCANCODE_W}}},
        {"a line over 255 characters is skipped whole", "[player1]\n" + long_comment + "\n" + longest_line + "\n",
         {{0, 0, SDL_SCANCODE_Q}}},
        {"binary bytes around readable lines",
         std::string(binary_head, sizeof binary_head - 1) + "[player1]\nb = Q\n" +
             std::string(binary_tail, sizeof binary_tail - 1),
         {{0, 1, SDL_SCANCODE_Q}}},
    };
    for (const Case& c : cases) {
        SetUp();
        load(c.file);
        KeyTable expected = defaults;
        for (const Change& change : c.changes) expected[change.player][change.button] = change.scancode;
        EXPECT_EQ(keybinds_table(), expected) << c.what;
    }
}

TEST_F(Keybinds, ReloadKeepsKeysTheFileLacks) {
    latticeui_keybinds_set_button(1, 0, SDL_SCANCODE_K);
    latticeui_keybinds_set_button(9, 1, SDL_SCANCODE_J);  // player 1 too
    latticeui_keybinds_set_button(1, 16, SDL_SCANCODE_H);  // no such button
    load("[player1]\nx = W\n");
    EXPECT_EQ(latticeui_keybinds_get_button(1, 0), SDL_SCANCODE_K);
    EXPECT_EQ(latticeui_keybinds_get_button(0, 1), SDL_SCANCODE_J);
    EXPECT_EQ(latticeui_keybinds_get_button(-3, 2), SDL_SCANCODE_W);
    EXPECT_EQ(latticeui_keybinds_get_button(1, 16), 0);
    latticeui_keybinds_reset_player(1);
    EXPECT_EQ(keybinds_table(), defaults);
}

TEST_F(Keybinds, SavedSectionsAreThoseLoadedOrBound) {
    load("[player5]\na = None\n[player7]\n");
    latticeui_keybinds_set_button(4, 3, SDL_SCANCODE_F2);
    latticeui_keybinds_set_button(2, 0, SDL_SCANCODE_M);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(latticeui_keybinds_save());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + ini() + "\n");
    const std::string player2 = rows_with(kDefaultRows, "a       = X", "a       = M");
    const std::string player4 = rows_with(kUnboundRows, "y       = None", "y       = F2");
    EXPECT_EQ(kvtest::read_text(ini()), std::string(kKeybindsHeader) + "[player1]\n" + kDefaultRows + "[player2]\n" +
                                            player2 + "[player4]\n" + player4 + "[player5]\n" + kUnboundRows +
                                            "[player7]\n" + kUnboundRows);

    // A section neither in the file nor bound is not written.
    latticeui_keybinds_set_button(4, 3, 0);
    load("[player1]\n");
    ASSERT_TRUE(latticeui_keybinds_save());
    EXPECT_EQ(kvtest::read_text(ini()).find("[player4]"), std::string::npos);
    const KeyTable before = keybinds_table();
    latticeui_keybinds_init(config().c_str());
    EXPECT_EQ(keybinds_table(), before) << "what was saved reads back";
}

TEST_F(Keybinds, PressedMaskFollowsTheBitOrder) {
    struct Case {
        int player;
        std::vector<SDL_Scancode> held;
        u32 mask;
    };
    const Case cases[] = {
        {1, {SDL_SCANCODE_X, SDL_SCANCODE_RETURN}, (1u << 3) | (1u << 8)},
        {1, {SDL_SCANCODE_Z, SDL_SCANCODE_A, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UP}, 0xE80},
        {1, {SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_S, SDL_SCANCODE_C, SDL_SCANCODE_V},
         0x77},
        {1, {SDL_SCANCODE_Q, SDL_SCANCODE_E, SDL_SCANCODE_UNKNOWN}, 0},  // l2, r2 and unbound buttons
        {2, {SDL_SCANCODE_X}, 1u << 3},
        {3, {SDL_SCANCODE_X}, 0},
        {0, {SDL_SCANCODE_X}, 1u << 3},
    };
    for (const Case& c : cases) {
        std::vector<u8> keys(SDL_NUM_SCANCODES);
        for (SDL_Scancode held : c.held) keys[held] = 1;
        EXPECT_EQ(latticeui_keybinds_read_player(keys.data(), c.player), c.mask) << "player " << c.player;
    }
    EXPECT_EQ(latticeui_keybinds_read_player(nullptr, 1), 0u);
    // A stored code beyond SDL's state array is never looked up.
    latticeui_keybinds_set_button(1, 0, 1 << 30);
    const std::vector<u8> all(SDL_NUM_SCANCODES, 1);
    EXPECT_EQ(latticeui_keybinds_read_player(all.data(), 1), 0xFF7u);
}

TEST_F(Keybinds, FileLiesInTheConfigurationFolderOrTheWorkingFolder) {
    const fs::path previous = fs::current_path();
    kvtest::TempDir working;
    fs::current_path(working.path());
    const std::string deep(600, 'd');
    struct Case {
        std::string config, expected;
    };
    const Case cases[] = {
        {config(), ini()},
        {dir.path() + "/", ini()},
        {"config.ini", "keybinds.ini"},
        {"", "keybinds.ini"},
        {"/" + deep + "/config.ini", "keybinds.ini"},
    };
    for (const Case& c : cases) {
        fs::remove(working.file("keybinds.ini"));
        fs::remove(ini());
        testing::internal::CaptureStdout();
        latticeui_keybinds_init(c.config.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + c.expected + "\n") << c.config;
        EXPECT_TRUE(kvtest::file_exists(c.expected == "keybinds.ini" ? working.file("keybinds.ini") : ini()));
    }
    fs::remove(working.file("keybinds.ini"));
    latticeui_keybinds_init(nullptr);
    EXPECT_TRUE(kvtest::file_exists(working.file("keybinds.ini")));
    fs::current_path(previous);
}

TEST_F(Keybinds, UnreadableOrUnwritableFilesAreLeftAlone) {
    // A folder standing in the file's place cannot be read: the table stays.
    fs::create_directory(ini());
    latticeui_keybinds_set_button(1, 0, SDL_SCANCODE_K);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    latticeui_keybinds_init(config().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[Keybinds] Could not read " + ini() + ": ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(fs::is_directory(ini()));
    EXPECT_EQ(latticeui_keybinds_get_button(1, 0), SDL_SCANCODE_K);
    fs::remove(ini());

    // A file whose temporary file cannot be made stays as it was.
    load("[player1]\na = Q\n");
    fs::create_directory(ini() + ".tmp." + std::to_string(korvane::platform::current_pid()));
    latticeui_keybinds_set_button(1, 0, SDL_SCANCODE_W);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(latticeui_keybinds_save());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string write_err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(write_err.rfind("[Keybinds] Could not write " + ini() + ": ", 0), 0u) << write_err;
    EXPECT_EQ(std::count(write_err.begin(), write_err.end(), '\n'), 1) << write_err;
    EXPECT_EQ(kvtest::read_text(ini()), "[player1]\na = Q\n");

    // A missing folder: nothing to write into.
    testing::internal::CaptureStderr();
    latticeui_keybinds_init((dir.path() + "/missing/config.ini").c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Keybinds] Could not write"), std::string::npos);
}

// The game window reads [player1] of what the store reads and writes, key
// for key: GBA button bit -> the store's button index.
constexpr int kStoreButtonOfBit[korvane::kGbaKeyCount] = {0, 1, 7, 6, 11, 10, 8, 9, 5, 4};

std::vector<int> window_keys(const std::string& folder) {
    auto backend = std::make_unique<korvane::HostWindow::Backend>();
    korvane::fill_input_defaults(*backend);
    korvane::load_input_config(*backend, folder.c_str(), true, 4, nullptr, nullptr);
    return {std::begin(backend->input.key_scancodes), std::end(backend->input.key_scancodes)};
}

std::vector<int> store_keys() {
    std::vector<int> keys;
    for (int button : kStoreButtonOfBit) keys.push_back(latticeui_keybinds_get_button(1, button));
    return keys;
}

TEST_F(Keybinds, GameWindowReadsTheSameKeys) {
    // Keys whose SDL names hold the INI reader's special characters.
    const SDL_Scancode written[korvane::kGbaKeyCount] = {
        SDL_SCANCODE_EQUALS, SDL_SCANCODE_NONUSHASH, SDL_SCANCODE_KP_HASH, SDL_SCANCODE_SEMICOLON,
        SDL_SCANCODE_KP_EQUALS, SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET, SDL_SCANCODE_KP_HEXADECIMAL,
        SDL_SCANCODE_SPACE, SDL_SCANCODE_KP_MEMSTORE,
    };
    for (int bit = 0; bit < korvane::kGbaKeyCount; ++bit) {
        latticeui_keybinds_set_button(1, kStoreButtonOfBit[bit], written[bit]);
    }
    latticeui_keybinds_init(config().c_str());
    ASSERT_TRUE(latticeui_keybinds_save());
    EXPECT_EQ(store_keys(), std::vector<int>(std::begin(written), std::end(written)));
    EXPECT_EQ(window_keys(dir.path()), store_keys()) << kvtest::read_text(ini());

    // Short names, read alike by both, and what the store writes for them.
    SetUp();
    load("[Player1]\na = lalt\nb = esc\nselect = Enter\nstart = ralt\nl = None\nr =\nup = Keypad #\n");
    EXPECT_EQ(window_keys(dir.path()), store_keys());
    EXPECT_EQ(store_keys()[0], SDL_SCANCODE_LALT);
    EXPECT_EQ(store_keys()[1], SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(latticeui_keybinds_save());
    EXPECT_EQ(window_keys(dir.path()), store_keys()) << kvtest::read_text(ini());
}

}  // namespace
