// Desktop and applications-menu entries in a home folder of the test's own:
// where they go, creating, replacing, finding and removing them, the entries
// refused, and every value read back by the desktop-entry rules.
#include "launcher/core/launcher_desktop_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/core/launcher_files.h"
#include "src/platform/env.h"
#include "src/platform/paths.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Points HOME and the XDG folders somewhere for one test, and puts them back.
class DesktopHome {
public:
    // Reads each variable's old value before changing it, so the destructor has something to put
    // back. A nullopt value unsets the variable, which is a different case from setting it to an
    // empty string.
    explicit DesktopHome(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            saved_[name] = korvane::platform::env_get(name.c_str());
            if (value) {
                korvane::platform::env_set(name.c_str(), *value);
            } else {
                korvane::platform::env_unset(name.c_str());
            }
        }
    }
    // Restores only the names the constructor was given. A variable that was not set before is
    // unset again, so later tests in the process do not find an empty one in its place.
    ~DesktopHome() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                korvane::platform::env_set(name.c_str(), *value);
            } else {
                korvane::platform::env_unset(name.c_str());
            }
        }
    }

private:
    // Old values by variable name; nullopt records that the variable was not set at all.
    std::map<std::string, std::optional<std::string>> saved_;
};

// The id decides the file name the tests look for: "sunvault" becomes sunvault.desktop. The values
// are string literals, so a copied or edited entry never points at freed text.
LauncherDesktopEntry sample_entry() {
    return {"sunvault", "Sunvault", "Brindle and the Sunken Vault, recompiled for PC", nullptr, "/opt/sv/icon.png",
            "/opt/sv"};
}

// Directory iteration has no fixed order, which does no harm while callers compare against a
// single name. A missing folder makes directory_iterator throw, so call this only once the folder
// exists.
std::vector<std::string> entry_folder_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

TEST(LauncherDesktopEntry, FoldersFromTheEnvironment) {
    kvtest::TempDir dir;
    const std::string home = dir.path();
    fs::create_directories(home + "/cfg");
    // The reader has to skip the comment line and the other key, expand $HOME and undo the
    // backslash before each inner quote: the desktop line must come out as the home folder
    // followed by /Schreib "tisch".
    kvtest::write_text(home + "/cfg/user-dirs.dirs",
                       "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                       "XDG_DESKTOP_DIR=\"$HOME/Schreib \\\"tisch\\\"\"\n");
    fs::create_directories(home + "/abs");
    kvtest::write_text(home + "/abs/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/srv/desk\"\n");
    fs::create_directories(home + "/rel");
    kvtest::write_text(home + "/rel/user-dirs.dirs", "XDG_DESKTOP_DIR=\"desk\"\n");

    struct Case {
        const char* name;
        // Values for HOME, XDG_CONFIG_HOME and XDG_DATA_HOME; nullopt leaves the variable unset
        // for that case.
        std::optional<std::string> home, config, data;
        std::string desktop, menu;
    };
    const Case cases[] = {
        {"defaults", home, std::nullopt, std::nullopt, home + "/Desktop", home + "/.local/share/applications"},
        {"user-dirs.dirs under $HOME", home, home + "/cfg", home + "/data", home + "/Schreib \"tisch\"",
         home + "/data/applications"},
        {"an absolute desktop", home, home + "/abs", std::nullopt, "/srv/desk", home + "/.local/share/applications"},
        // Relative values are not paths the standard allows: the defaults hold.
        {"relative values ignored", home, home + "/rel", "data", home + "/Desktop", home + "/.local/share/applications"},
        {"no home", std::nullopt, std::nullopt, std::nullopt, "", ""},
        {"no home, data folder given", std::nullopt, std::nullopt, "/srv/data", "", "/srv/data/applications"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop, so each case starts from the process's original
        // environment and not from the previous case's values.
        DesktopHome env({{"HOME", c.home}, {"XDG_CONFIG_HOME", c.config}, {"XDG_DATA_HOME", c.data}});
        EXPECT_EQ(korvane_launcher::desktop_entry_folder(LDE_DESKTOP), c.desktop);
        EXPECT_EQ(korvane_launcher::desktop_entry_folder(LDE_MENU), c.menu);
    }
    // 2 stands for a location that is not supported: it gives an empty folder instead of falling
    // back to one of the real ones.
    EXPECT_EQ(korvane_launcher::desktop_entry_folder(2), "");
    EXPECT_TRUE(lde_supported(LDE_DESKTOP));
    EXPECT_TRUE(lde_supported(LDE_MENU));
    EXPECT_FALSE(lde_supported(2));
    EXPECT_STREQ(lde_menu_label(), "Applications menu");
}

TEST(LauncherDesktopEntry, CreateReplaceDetectRemove) {
    kvtest::TempDir dir;
    const std::string desktop = dir.file("Desktop");
    const std::string menu = dir.file("data/applications");
    fs::create_directories(desktop);  // the menu's folder is left for the entry to create
    // The cfg folder is never created, so no user-dirs.dirs is found and the desktop falls back to
    // Desktop under HOME, the folder made above.
    DesktopHome env({{"HOME", dir.path()}, {"XDG_CONFIG_HOME", dir.file("cfg")}, {"XDG_DATA_HOME", dir.file("data")}});
    const LauncherDesktopEntry entry = sample_entry();

    for (const auto& [location, folder] : {std::pair{LDE_DESKTOP, desktop}, std::pair{LDE_MENU, menu}}) {
        SCOPED_TRACE(folder);
        const std::string file = folder + "/sunvault.desktop";
        // Filled beforehand so that a successful call can be seen to leave the caller's buffer
        // alone.
        char err[64] = "untouched";
        EXPECT_FALSE(lde_exists(&entry, location));
        ASSERT_TRUE(lde_set(&entry, location, true, err, sizeof err));
        EXPECT_STREQ(err, "untouched");
        EXPECT_TRUE(lde_exists(&entry, location));
        // Puts older text in the entry's place. The next lde_set must overwrite it, and the folder
        // listing after that shows that no second or temporary file stays behind.
        kvtest::write_text(file, "[Desktop Entry]\nName=old\n");
        ASSERT_TRUE(lde_set(&entry, location, true, err, sizeof err));
        EXPECT_EQ(entry_folder_names(folder), std::vector<std::string>{"sunvault.desktop"}) << "replaced, nothing left over";
        EXPECT_NE(kvtest::read_text(file).find("Name=Sunvault\n"), std::string::npos);
        const fs::perms exec = fs::status(file).permissions() & fs::perms::owner_exec;
        EXPECT_EQ(exec != fs::perms::none, location == LDE_DESKTOP) << "only the desktop's entry is executable";

        ASSERT_TRUE(lde_set(&entry, location, false, err, sizeof err));
        EXPECT_FALSE(kvtest::file_exists(file));
        EXPECT_FALSE(lde_exists(&entry, location));
        EXPECT_TRUE(lde_set(&entry, location, false, err, sizeof err)) << "removing a missing entry succeeds";
    }
}

TEST(LauncherDesktopEntry, FailuresAndTheirTexts) {
    kvtest::TempDir dir;
    // The desktop folder exists during the refused cases, so their failure comes from the entry
    // itself and not from a missing folder, which reports the same text.
    fs::create_directories(dir.file("Desktop"));
    DesktopHome env({{"HOME", dir.path()}, {"XDG_CONFIG_HOME", dir.file("cfg")}, {"XDG_DATA_HOME", dir.file("data")}});

    struct Case {
        const char* name;
        const char* app_id;
        const char* app_name;
    };
    const Case refused[] = {
        {"upper case in the id", "Sunvault", "Sunvault"}, {"blank in the id", "sun vault", "Sunvault"},
        {"empty id", "", "Sunvault"},                     {"no id", nullptr, "Sunvault"},
        {"slash in the id", "a/b", "Sunvault"},           {"id ..", "..", "Sunvault"},
        {"colon in the name", "sunvault", "Sunvault: Vault"}, {"slash in the name", "sunvault", "a/b"},
        {"empty name", "sunvault", ""},                   {"no name", "sunvault", nullptr},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        LauncherDesktopEntry entry = sample_entry();
        entry.app_id = c.app_id;
        entry.app_name = c.app_name;
        for (const int location : {LDE_DESKTOP, LDE_MENU}) {
            // A bad id or name is refused for removal as well as creation, so no file path is ever
            // acted on for it.
            for (const bool on : {true, false}) {
                // Cleared on each pass; otherwise the text from the previous call could satisfy
                // the check below.
                char err[64] = "";
                EXPECT_FALSE(lde_exists(&entry, location));
                EXPECT_FALSE(lde_set(&entry, location, on, err, sizeof err));
                EXPECT_STREQ(err, "Could not find the folder.");
            }
        }
    }
    // A null entry fails cleanly, and a null buffer of size 0 is accepted on the failure path.
    EXPECT_FALSE(lde_set(nullptr, LDE_MENU, true, nullptr, 0));

    const LauncherDesktopEntry entry = sample_entry();
    char err[64] = "";
    // A desktop folder that is not there is not made up.
    fs::remove(dir.file("Desktop"));
    EXPECT_FALSE(lde_set(&entry, LDE_DESKTOP, true, err, sizeof err));
    EXPECT_STREQ(err, "Could not find the folder.");
    // Removal succeeds even without the folder, since there is no entry left to delete; only
    // creation needs the folder to be there.
    EXPECT_TRUE(lde_set(&entry, LDE_DESKTOP, false, err, sizeof err));

    // A folder where the entry's file should be can be neither replaced nor removed.
    fs::create_directories(dir.file("data/applications/sunvault.desktop"));
    EXPECT_FALSE(lde_set(&entry, LDE_MENU, true, err, sizeof err));
    EXPECT_STREQ(err, "The shortcut could not be created.");
    EXPECT_FALSE(lde_set(&entry, LDE_MENU, false, err, sizeof err));
    EXPECT_STREQ(err, "Could not remove the shortcut.");
    // The failed creation must leave nothing beside the blocking folder, such as a half-written
    // file.
    EXPECT_EQ(entry_folder_names(dir.file("data/applications")), std::vector<std::string>{"sunvault.desktop"});

    // Ten bytes hold the nine characters of "Could not" and the terminator, so this checks both
    // the cut and the closing zero.
    char small[10];
    EXPECT_FALSE(lde_set(&entry, LDE_MENU, false, small, sizeof small));
    EXPECT_STREQ(small, "Could not") << "cut to the buffer";
}

// The desktop-entry rules read back: a value's escapes, then Exec's quoted
// arguments and its doubled "%". Each key once.
std::map<std::string, std::string> parse_desktop_entry(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "[Desktop Entry]");
    while (std::getline(in, line)) {
        // Splits at the first "=", so a value may contain more of them.
        const size_t eq = line.find('=');
        EXPECT_NE(eq, std::string::npos) << line;
        // EXPECT_NE records the failure but does not stop, so the line is skipped here before npos
        // is used as a position.
        if (eq == std::string::npos) continue;
        std::string value;
        for (size_t i = eq + 1; i < line.size(); ++i) {
            // A backslash that ends the line has nothing to escape and is kept as it is.
            if (line[i] != '\\' || i + 1 == line.size()) {
                value += line[i];
                continue;
            }
            const char e = line[++i];
            // One pass from left to right, so an escaped backslash is used up before the next
            // character is seen: two backslashes and an "n" read as a backslash and "n", not as a
            // line break.
            value += e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        }
        // emplace keeps the first value and returns false for a repeated key, which is how
        // duplicates are caught.
        EXPECT_TRUE(keys.emplace(line.substr(0, eq), value).second) << "twice: " << line;
    }
    return keys;
}

// Expects a value already unescaped by parse_desktop_entry, because Exec carries two layers of
// escaping. The text "a\$b%%", with its quotes, first becomes a$b%% by the quoting rules and then
// a$b% once the field codes are read.
std::vector<std::string> exec_arguments(const std::string& exec) {
    std::vector<std::string> args;
    std::string arg;
    bool in_arg = false, quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                // Takes the escaped character as it stands, so an escaped quote does not end the
                // quoted part.
                arg += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                arg += c;
            }
        } else if (c == ' ') {
            // in_arg rather than a non-empty arg decides this: several spaces in a row add
            // nothing, while a quoted empty string still counts as an argument.
            if (in_arg) args.push_back(arg);
            arg.clear();
            in_arg = false;
        } else if (c == '"') {
            quoted = in_arg = true;
        } else {
            EXPECT_TRUE(std::string("\t\n'\\><~|&;$*?#()`").find(c) == std::string::npos)
                << "reserved character outside quotes: " << exec;
            arg += c;
            in_arg = true;
        }
    }
    EXPECT_FALSE(quoted) << exec;
    // The last argument has no space after it, so it is added here.
    if (in_arg) args.push_back(arg);
    // Field codes: "%%" is a literal "%", and nothing else follows a "%".
    for (std::string& a : args) {
        std::string plain;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] == '%') {
                EXPECT_TRUE(i + 1 < a.size() && a[i + 1] == '%') << "field code in " << exec;
                // Steps over the first "%" so that the shared append below adds the second:
                // "100%%" gives "100%".
                ++i;
            }
            plain += a[i];
        }
        a = plain;
    }
    return args;
}

TEST(LauncherDesktopEntry, ValuesReadBackAsGiven) {
    struct Case {
        const char* name;
        LauncherDesktopEntry entry;
        // Passed to desktop_entry_text directly. The folder is also the base for a relative icon:
        // "/sv dir" and "assets/img/icon.png" give "/sv dir/assets/img/icon.png".
        std::string program, folder;
        std::string icon;  // "" : no Icon key
    };
    const Case cases[] = {
        {"plain", sample_entry(), "/opt/sv/Sunvault", "/opt/sv", "/opt/sv/icon.png"},
        {"spaces, quotes and per cent",
         {"sunvault", " Brindle's 100% $HOME", "Line one\nline\ttwo \\ end", nullptr, "/a b/i%con's.png", ""},
         "/home/x/My \"Games\"/100% $HOME/`sv`\\bin", "/home/x/My \"Games\"", "/a b/i%con's.png"},
        {"no comment, a relative icon",
         {"sunvault", "Sunvault", nullptr, nullptr, "assets/img/icon.png", ""}, "/sv/Sunvault", "/sv dir",
         "/sv dir/assets/img/icon.png"},
        {"no icon", {"sunvault", "Sunvault", "", nullptr, "", ""}, "/sv/Sunvault", "/sv", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = korvane_launcher::desktop_entry_text(c.entry, c.program, c.folder);
        std::map<std::string, std::string> keys = parse_desktop_entry(text);
        EXPECT_EQ(keys["Type"], "Application");
        EXPECT_EQ(keys["Name"], c.entry.app_name);
        if (c.entry.app_description != nullptr && c.entry.app_description[0] != '\0') {
            EXPECT_EQ(keys["Comment"], c.entry.app_description);
        } else {
            // count is used because operator[] would add the missing key and return "", hiding the
            // difference between an absent key and an empty one.
            EXPECT_EQ(keys.count("Comment"), 0u);
        }
        // Exactly one argument must come back: a path with spaces, quotes, "$" or "%" may be
        // neither split nor altered.
        EXPECT_EQ(exec_arguments(keys["Exec"]), std::vector<std::string>{c.program});
        EXPECT_EQ(keys["Path"], c.folder);
        if (c.icon.empty()) {
            EXPECT_EQ(keys.count("Icon"), 0u);
        } else {
            EXPECT_EQ(keys["Icon"], c.icon);
        }
    }
}

TEST(LauncherDesktopEntry, WrittenEntryStartsThisProgram) {
    kvtest::TempDir dir;
    DesktopHome env({{"HOME", dir.path()}, {"XDG_CONFIG_HOME", dir.file("cfg")}, {"XDG_DATA_HOME", dir.file("data")}});
    LauncherDesktopEntry entry = sample_entry();
    // With no install folder given, Path must fall back to launcher_program_dir(), as checked
    // below.
    entry.install_dir = nullptr;  // the launcher's program folder
    ASSERT_TRUE(lde_set(&entry, LDE_MENU, true, nullptr, 0));
    std::map<std::string, std::string> keys = parse_desktop_entry(kvtest::read_text(dir.file("data/applications/sunvault.desktop")));
    EXPECT_EQ(exec_arguments(keys["Exec"]), std::vector<std::string>{korvane::platform::executable_path()});
    EXPECT_EQ(keys["Path"], launcher_program_dir());
    EXPECT_EQ(keys["Comment"], entry.app_description);
}

}  // namespace
