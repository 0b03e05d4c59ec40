// The game password: the record in a binary save, the text file's first
// line, the commit's checks, and the light-gun switches kept in the settings
// block.
#include "launcher/core/launcher_password.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds.h"
#include "launcher/core/launcher_i18n.h"
#include "tests/support/test_support.h"

namespace {

using kvtest::TempDir;
using kvtest::file_exists;
using kvtest::read_bytes;
using kvtest::read_text;
using kvtest::write_bytes;
using kvtest::write_text;

std::vector<uint8_t> pw_record(const uint8_t (&digits)[12]) {
    std::vector<uint8_t> r = {'T', 'O', 'R', 'V', 'I', 'N', 'D', 0, 1};
    r.insert(r.end(), digits, digits + 12);
    r.push_back(launcher_password_check_byte(digits));
    return r;
}

struct PasswordFixture {
    TempDir dir;
    std::string save = dir.file("game.sav");
    std::string text = dir.file("password.txt");
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();

    LauncherModel* binary(int32_t offset, int32_t size) {
        model->password_save_path = save.c_str();
        model->password_record_offset = offset;
        model->password_save_size = size;
        return model.get();
    }
    LauncherModel* text_mode() {
        model->password_text_path = text.c_str();
        return model.get();
    }
};

TEST(LauncherPassword, ParseAcceptsTwelveDigitsOneToEight) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"1234-5678-1234", true},
        {" 1234 5678\t1234\r\n", true},
        {"123456781234", true},
        {"1234-5678-12345", false},  // a thirteenth digit
        {"1234-5678-1239", false},   // a 9
        {"1234-5678-1230", false},   // a 0
        {"1234-5678-123", false},    // eleven
        {"1234_5678_1234", false},   // another separator
        {"", false},
    };
    for (const Case& c : cases) {
        uint8_t digits[12] = {};
        EXPECT_EQ(launcher_password_parse(c.text, digits), c.ok) << c.text;
    }
    EXPECT_FALSE(launcher_password_parse(nullptr, nullptr));
}

TEST(LauncherPassword, BinaryCommitWritesTheRecordAndShowsGroupsOfFour) {
    PasswordFixture f;
    LauncherModel* m = f.binary(16, 64);
    EXPECT_TRUE(launcher_model_password_commit(m, "8765 4321 1234"));
    EXPECT_STREQ(m->password_text, "8765-4321-1234");
    const std::vector<uint8_t> bytes = read_bytes(f.save);
    ASSERT_EQ(bytes.size(), 64u);
    const uint8_t digits[12] = {8, 7, 6, 5, 4, 3, 2, 1, 1, 2, 3, 4};
    const std::vector<uint8_t> want = pw_record(digits);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.begin() + 16));
    EXPECT_EQ(bytes[0], 0);

    // A later reload (the next start) reads the same record.
    m->password_text[0] = '\0';
    launcher_model_password_reload(m);
    EXPECT_STREQ(m->password_text, "8765-4321-1234");
}

TEST(LauncherPassword, RejectedEntryLeavesTheFileAndNamesTheReason) {
    PasswordFixture f;
    LauncherModel* m = f.binary(0, 0);
    ASSERT_TRUE(launcher_model_password_commit(m, "1111-2222-3333"));
    const std::vector<uint8_t> before = read_bytes(f.save);
    for (const char* bad : {"1111-2222-33334", "1111-2222-3339"}) {
        EXPECT_FALSE(launcher_model_password_commit(m, bad)) << bad;
        EXPECT_EQ(read_bytes(f.save), before) << bad;
        EXPECT_STREQ(m->password_text, "1111-2222-3333");
        EXPECT_STREQ(launcher_model_password_failure(m, bad), LAUNCHER_PASSWORD_REJECTED);
    }
    EXPECT_STREQ(launcher_model_password_failure(m, "1111-2222-3333"), LAUNCHER_PASSWORD_SAVE_FAILED);
    EXPECT_STRNE(launcher_i18n_text(LAUNCHER_PASSWORD_REJECTED), "");
}

TEST(LauncherPassword, ShortSaveIsPaddedBeforeTheRecordAndKeepsItsBytes) {
    PasswordFixture f;
    std::vector<uint8_t> old(100);
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(0xA0 + i);
    write_bytes(f.save, old);
    LauncherModel* m = f.binary(200, 0);
    ASSERT_TRUE(launcher_model_password_commit(m, "1234-5678-8765"));
    const std::vector<uint8_t> bytes = read_bytes(f.save);
    ASSERT_EQ(bytes.size(), 2048u);
    EXPECT_TRUE(std::equal(old.begin(), old.end(), bytes.begin()));
    for (size_t i = 100; i < 200; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(std::memcmp(bytes.data() + 200, "TORVIND", 8), 0);

    // A record that would not fit the size grows the file to hold it.
    PasswordFixture g;
    LauncherModel* n = g.binary(4000, 0);
    ASSERT_TRUE(launcher_model_password_commit(n, "1234-5678-8765"));
    EXPECT_EQ(read_bytes(g.save).size(), 4022u);
}

TEST(LauncherPassword, InvalidRecordsReadAsNoPassword) {
    const uint8_t digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
    const std::vector<uint8_t> good = pw_record(digits);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"whole", good});
    std::vector<uint8_t> changed = good;
    changed[9 + 5] = 3;  // one digit changed, the old check byte kept
    cases.push_back({"changed digit", changed});
    std::vector<uint8_t> nine = good;
    nine[9] = 9;
    nine[21] = 0;
    cases.push_back({"digit 9", nine});
    std::vector<uint8_t> version = good;
    version[8] = 2;
    cases.push_back({"version", version});
    cases.push_back({"short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    for (const Case& c : cases) {
        PasswordFixture f;
        write_bytes(f.save, c.bytes);
        LauncherModel* m = f.binary(0, 0);
        launcher_model_password_reload(m);
        EXPECT_STREQ(m->password_text, c.bytes == good ? "1234-5678-1234" : "") << c.name;
    }

    // With both paths set the text file is not read when the record is bad.
    PasswordFixture f;
    write_bytes(f.save, changed);
    write_text(f.text, "5555-5555-5555\n");
    f.text_mode();
    LauncherModel* m = f.binary(0, 0);
    launcher_model_password_reload(m);
    EXPECT_STREQ(m->password_text, "");
}

TEST(LauncherPassword, TextFileFirstLine) {
    PasswordFixture f;
    LauncherModel* m = f.text_mode();
    write_text(f.text, "ABCD-EFGH\r\nsecond line\n");
    launcher_model_password_reload(m);
    EXPECT_STREQ(m->password_text, "ABCD-EFGH");

    write_text(f.text, std::string(300, 'x') + "\n");
    launcher_model_password_reload(m);
    EXPECT_EQ(std::string(m->password_text), std::string(127, 'x'));

    EXPECT_TRUE(launcher_model_password_commit(m, "new one"));
    EXPECT_EQ(read_text(f.text), "new one\n");
    EXPECT_STREQ(m->password_text, "new one");

    // A second line would be a different file: refused, nothing written.
    EXPECT_FALSE(launcher_model_password_commit(m, "a\nb"));
    EXPECT_EQ(read_text(f.text), "new one\n");
    EXPECT_STREQ(launcher_model_password_failure(m, "a\nb"), LAUNCHER_PASSWORD_REJECTED);
}

TEST(LauncherPassword, FailedWriteLeavesTheFileWhole) {
    PasswordFixture f;
    f.save = f.dir.file("missing/game.sav");  // its folder does not exist
    LauncherModel* m = f.binary(0, 0);
    EXPECT_FALSE(launcher_model_password_commit(m, "1234-5678-1234"));
    EXPECT_FALSE(file_exists(f.save));
    EXPECT_STREQ(launcher_model_password_failure(m, "1234-5678-1234"), LAUNCHER_PASSWORD_SAVE_FAILED);

    // A save that exists but cannot be read whole (a folder here) is kept.
    PasswordFixture g;
    g.save = g.dir.path();
    EXPECT_FALSE(launcher_model_password_commit(g.binary(0, 0), "1234-5678-1234"));
}

TEST(LauncherPassword, ZapperSwitchesInTheSettingsBlock) {
    auto m = std::make_unique<LauncherModel>();
    m->model_bindings = 1;
    m->zapper_mouse = 1;
    m->zapper_crosshair = 1;
    launcher_model_toggle_zapper_mouse(m.get());  // not offered: nothing
    EXPECT_EQ(m->zapper_mouse, 1);
    EXPECT_EQ(m->settings.zapper_mouse, 0);

    m->zapper_offered = 1;
    launcher_model_toggle_zapper_mouse(m.get());
    EXPECT_EQ(m->zapper_mouse, 0);
    EXPECT_EQ(m->settings.zapper_mouse, -1);
    EXPECT_EQ(m->settings.zapper_crosshair, 1);
    launcher_model_toggle_zapper_crosshair(m.get());
    EXPECT_EQ(m->zapper_crosshair, 0);
    EXPECT_EQ(m->settings.zapper_crosshair, -1);
    launcher_model_toggle_zapper_mouse(m.get());
    EXPECT_EQ(m->settings.zapper_mouse, 1);
}

}  // namespace
