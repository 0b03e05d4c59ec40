// The memory-card manager's door to the card service and its file dialogs:
// command() against the test card service (real card files in a scratch
// folder), the checks on what the service describes, cardpicker::choose
// through fake "zenity" and "kdialog" programs first on PATH, and the pending
// request the window loop serves.
#include "launcher/ui/card_manager.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/ui/file_picker.h"
#include "src/platform/dialogs.h"
#include "src/platform/env.h"
#include "tests/support/card_test_service.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace platform = korvane::platform;
using card_manager_ui::command;
using card_manager_ui::kCurrentRevision;

// The manager's state over a fresh test service, ended after each test.
class CardCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager's state is shared by the whole test program, so whatever an earlier test
        // left is ended before a new service is attached.
        card_manager_ui::shutdown();
        card_manager_ui::State& s = card_manager_ui::state();
        s.api = kvtest::card_test_service_table();
        s.service = s.api->create();
        // The same service seen as its test type, which lets a test script failures and
        // descriptions and read the recorded requests.
        service = kvtest::card_test_service(s.service);
        // Two saves of one and two blocks, so that block counts and indexes in the tests cannot be
        // mistaken for each other.
        service->saves_on_open = {{"BASLUS-00001", "Brindle one", 1}, {"BASLUS-00002", "Brindle two", 2}};
    }
    void TearDown() override { card_manager_ui::shutdown(); }

    // A blank card file in the scratch folder, opened into `slot`.
    std::string open_card(int slot, const std::string& name) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(kvtest::card_test_make_card_file(path));
        command(RECOMP_CARD_OP_OPEN, slot, 0, 0, path, false, kCurrentRevision);
        return path;
    }

    // Returns the live view, which later commands change. A test that compares before and after
    // has to copy it first.
    const cardview::View& view(int slot) const { return card_manager_ui::state().cards[slot]; }

    // The message command() fails with, or "(none)".
    static std::string failure(RecompCardOp op, int slot, const fs::path& path = {}) {
        try {
            // Passes true for confirmation, so an operation that asks for it fails for the reason
            // under test and not for a missing confirmation. An exception with an empty message
            // returns "", which stays distinct from "(none)".
            command(op, slot, 0, 0, path, true, kCurrentRevision);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(none)";
    }

    kvtest::TempDir dir;
    kvtest::CardTestService* service = nullptr;
};

TEST_F(CardCommand, OpenLoadsARealCardFileAndCopyRebuildsBothViews) {
    const std::string path = open_card(0, "one.mcd");
    EXPECT_TRUE(view(0).loaded);
    EXPECT_EQ(view(0).path, fs::path(path));
    ASSERT_EQ(view(0).card.saves.size(), 2u);
    EXPECT_EQ(view(0).card.saves[1].title, "Brindle two");
    EXPECT_EQ(view(0).card.saves[1].blocks.size(), 2u);
    // A card has 15 usable blocks, and the saves take 1 + 2 of them, leaving 12. The used list
    // counts from 0, so indexes 0 to 2 are taken and 3 is free.
    EXPECT_EQ(view(0).card.free_blocks, 12);
    EXPECT_TRUE(view(0).card.used[2]);
    EXPECT_FALSE(view(0).card.used[3]);
    EXPECT_FALSE(view(1).loaded);

    // The request carried the view's revision, never the all-ones value.
    const std::uint64_t before = view(0).revision;
    // Copies entry 1 of slot 0 to slot 1. Just the target becomes dirty; the source keeps both
    // saves and stays clean.
    command(RECOMP_CARD_OP_COPY, 0, 1, 1, {}, false, kCurrentRevision);
    EXPECT_EQ(service->requests.back().request.revision, before);
    EXPECT_EQ(service->requests.back().request.target, 1);
    ASSERT_EQ(view(1).card.saves.size(), 1u);
    EXPECT_EQ(view(1).card.saves[0].title, "Brindle two");
    EXPECT_TRUE(view(1).dirty);
    EXPECT_EQ(view(0).card.saves.size(), 2u);
    EXPECT_FALSE(view(0).dirty);
}

TEST_F(CardCommand, DeletingTheSelectedLastSaveClearsTheSelection) {
    open_card(0, "one.mcd");
    card_manager_ui::state().cards[0].selected = 0;
    command(RECOMP_CARD_OP_DELETE, 0, 1, 0, {}, true, kCurrentRevision);
    // Entry 1 was deleted, so index 0 still names a save and the selection survives. After the
    // second delete the list is empty, index 0 is out of range and the selection becomes -1.
    EXPECT_EQ(view(0).selected, 0);  // still on the list
    card_manager_ui::state().cards[0].selected = 0;
    command(RECOMP_CARD_OP_DELETE, 0, 0, 0, {}, true, kCurrentRevision);
    EXPECT_TRUE(view(0).card.saves.empty());
    EXPECT_EQ(view(0).selected, -1);
    EXPECT_TRUE(service->requests.back().request.confirmed == 1);
}

TEST_F(CardCommand, SaveAsWritesANewFileAndNeverOverwrites) {
    open_card(0, "one.mcd");
    const std::string target = dir.file("copy.mcd");
    command(RECOMP_CARD_OP_SAVE_AS, 0, 0, 0, target, true, kCurrentRevision);
    // 131072 bytes is 128 KiB, the size of a whole card: 16 blocks of 8 KiB, one of them the
    // directory.
    EXPECT_EQ(kvtest::read_bytes(target).size(), 131072u);
    EXPECT_EQ(view(0).path, fs::path(target));

    const std::string existing = dir.file("keep.mcd");
    kvtest::write_text(existing, "mine");
    // The target exists, so the command must fail, leave its text untouched and keep the view on
    // the earlier copy's path.
    EXPECT_NE(failure(RECOMP_CARD_OP_SAVE_AS, 0, existing), "(none)");
    EXPECT_EQ(kvtest::read_text(existing), "mine");
    EXPECT_EQ(view(0).path, fs::path(target));  // the view kept its last state
}

TEST_F(CardCommand, ExportAndImportGoThroughFiles) {
    open_card(0, "one.mcd");
    const std::string single = dir.file("one.mcs");
    command(RECOMP_CARD_OP_EXPORT, 0, 0, 0, single, false, kCurrentRevision);
    // The test service writes the save's title as the file's content, which makes it easy to see
    // which entry was exported.
    EXPECT_EQ(kvtest::read_text(single), "Brindle one");
    // Slot 1 has had no card opened into it, yet the import gives it one save, named after the
    // imported file.
    command(RECOMP_CARD_OP_IMPORT, 1, 0, 0, single, false, kCurrentRevision);
    ASSERT_EQ(view(1).card.saves.size(), 1u);
    EXPECT_EQ(view(1).card.saves[0].file_name, "one.mcs");
}

TEST_F(CardCommand, FailuresCarryTheServiceReasonAndKeepTheViews) {
    open_card(0, "one.mcd");
    // A copy, not a reference, so the failed commands below are compared with the state from
    // before them.
    const cardview::View kept = view(0);
    struct Case {
        const char* name;
        std::string reason;
        bool silent;
        std::string expected;
    } cases[] = {
        {"with a reason", "The card is locked", false, "The card is locked"},
        {"without one", "", true, ""},
        {"a reason that fills the buffer", std::string(2000, 'r'), false, std::string(1023, 'r')},
    };
    // The service reports its reason through a fixed buffer: 2000 characters come back as 1023,
    // which leaves one byte of 1024 for the terminator. A silent failure still throws, with an
    // empty message. In each case the view keeps its saves and its revision.
    for (const Case& c : cases) {
        service->fail_op = RECOMP_CARD_OP_DELETE;
        service->fail_reason = c.reason;
        service->fail_silently = c.silent;
        EXPECT_EQ(failure(RECOMP_CARD_OP_DELETE, 0), c.expected) << c.name;
        EXPECT_EQ(view(0).card.saves.size(), kept.card.saves.size()) << c.name;
        EXPECT_EQ(view(0).revision, kept.revision) << c.name;
    }
    // Counted before the two bad calls. The bytes FF FE cannot occur in UTF-8 and slot 2 is past
    // the two slots 0 and 1; both are refused before a request is made, so the count must not
    // move.
    const std::size_t runs = service->requests.size();
    EXPECT_EQ(failure(RECOMP_CARD_OP_OPEN, 0, fs::path("/tmp/\xff\xfe.mcd")), "The path is not valid UTF-8.");
    EXPECT_EQ(failure(RECOMP_CARD_OP_OPEN, 2, dir.file("one.mcd")), "No such memory card");
    EXPECT_EQ(service->requests.size(), runs);  // nothing reached the service
    EXPECT_NE(failure(RECOMP_CARD_OP_OPEN, 1, dir.file("missing.mcd")), "(none)");

    card_manager_ui::State& s = card_manager_ui::state();
    s.api->destroy(s.service);
    // Cleared right after the destroy, so neither the next command nor the shutdown in TearDown
    // sees a pointer to a destroyed service. The fixture's own service pointer must not be used
    // from here on.
    s.service = nullptr;
    EXPECT_EQ(failure(RECOMP_CARD_OP_SAVE, 0), "No card service");
}

// Descriptions the test sets in place of the service's own.
TEST_F(CardCommand, DescriptionsAreCheckedBeforeUse) {
    open_card(0, "one.mcd");
    card_manager_ui::state().cards[0].selected = 1;
    const cardview::View before = view(0);

    // A null description keeps the view.
    service->null_info[0] = true;
    // The command itself succeeds, but the service gives no description of slot 0, so the view has
    // nothing to be rebuilt from and keeps its revision and both saves.
    command(RECOMP_CARD_OP_DISCARD, 0, 0, 0, {}, true, kCurrentRevision);
    EXPECT_EQ(view(0).revision, before.revision);
    EXPECT_EQ(view(0).card.saves.size(), 2u);
    service->null_info[0] = false;

    // Sixteen entries, one more than the 15 saves a card can hold, so that the case with a count
    // of 16 still has a real list behind it.
    static RecompCardEntry entries[16];
    // Stands in for a text without an end: its terminator comes after 5000 characters, beyond the
    // length the view is willing to read.
    const std::string unterminated(5000, 'x');
    for (RecompCardEntry& e : entries) {
        e = RecompCardEntry{};
        // Every text starts as a valid empty string, so an error reported in a case comes from the
        // one thing that case breaks.
        e.file_name = e.title = e.region = e.game_id = e.raw_title = "";
        e.block_count = 1;
    }
    entries[0].icon_frame_count = 3;
    // Marks a byte in the third and last permitted frame; finding it in the view later shows that
    // all three frames were copied, not just the first.
    entries[0].icon_frames[2][5] = 0x7F;
    entries[1].icon_frame_count = 9;

    // Each case sets one description and states how many saves the view should end with and
    // whether it should carry an error. A bad part does not discard the rest: 16 entries are cut
    // to 15, and an overlong title still leaves its save in the list.
    struct Case {
        const char* name;
        std::uint16_t used;
        std::uint64_t count;
        const RecompCardEntry* list;
        const char* note;
        const char* title0;
        std::size_t saves;
        bool error;
    } cases[] = {
        {"all blocks used, bit 15 ignored", 0xFFFF, 1, entries, "Hello", "", 1, false},
        {"more icon frames than three", 0x7FFF, 2, entries, nullptr, "", 2, true},
        {"more saves than a card holds", 0, 16, entries, nullptr, "", 15, true},
        {"a count without a list", 0, 4, nullptr, nullptr, "", 0, true},
        {"a text without an end", 0, 1, entries, nullptr, unterminated.c_str(), 1, true},
        {"a note without an end", 0, 0, entries, unterminated.c_str(), "", 0, true},
    };
    for (const Case& c : cases) {
        entries[0].title = c.title0;
        RecompCardInfo info{};
        info.loaded = 1;
        info.used_blocks = c.used;
        info.entry_count = c.count;
        info.entries = c.list;
        info.note = c.note;
        info.revision = 77;
        // The service is handed a pointer to a local of this loop pass, so it has to be cleared
        // again before the pass ends.
        service->info_override[0] = &info;
        card_manager_ui::state().cards[0].selected = 1;
        // The previous pass left the view at revision 77 while the service's slot kept its own.
        // Requests carry the view's revision, so the two are brought into line or the command
        // could be refused as out of date.
        service->slots[0].revision = view(0).revision;  // the request is made against the view
        command(RECOMP_CARD_OP_SET_PRIMARY_BACKUP, 0, 0, 0, dir.path(), false, kCurrentRevision);
        service->info_override[0] = nullptr;
        const cardview::View& v = view(0);
        EXPECT_EQ(v.card.saves.size(), c.saves) << c.name;
        EXPECT_EQ(!v.error.empty(), c.error) << c.name << ": " << v.error;
        EXPECT_EQ(v.revision, 77u) << c.name;
        // Index 1 was selected beforehand. It stays valid with 2 or 15 saves, and falls back to -1
        // with one save or none.
        EXPECT_EQ(v.selected, c.saves > 1 ? 1 : -1) << c.name;
        for (const cardview::Save& save : v.card.saves) {
            EXPECT_LE(save.icon_frames.size(), 3u) << c.name;
            EXPECT_LT(save.title.size(), cardview::kMaxServiceText) << c.name;
        }
        if (c.used == 0xFFFF) {
            // All 16 bits of the mask are set, but just the low 15 stand for blocks, so the count
            // is 15 and not 16.
            EXPECT_EQ(std::count(v.card.used.begin(), v.card.used.end(), true), 15) << c.name;
            ASSERT_EQ(v.card.messages.size(), 1u);
            EXPECT_EQ(v.card.messages[0], "Hello");
            EXPECT_EQ(v.card.saves[0].icon_frames[2][5], 0x7F);
        }
    }
}

TEST(CardViewText, Utf8BytesAreThePathsOwnAndMalformedOnesAreRefused) {
    // Covers two-byte and four-byte sequences next to plain ASCII and a space; the bytes must come
    // through unchanged.
    EXPECT_EQ(cardview::utf8_bytes(fs::path("/cards/\xc3\xa9t\xc3\xa9 \xf0\x9f\x83\x8f.mcd")),
              "/cards/\xc3\xa9t\xc3\xa9 \xf0\x9f\x83\x8f.mcd");
    // In order: a lead byte with nothing after it, an overlong form of "/", a surrogate (U+D800),
    // a code point above U+10FFFF, and a continuation byte without a lead.
    for (const char* bad : {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"}) {
        EXPECT_THROW(cardview::utf8_bytes(fs::path(std::string("/x/") + bad)), std::runtime_error) << bad;
    }
}

// The scripts record their argv (NUL-separated, a line per start) in
// argv.log, print `answer` and exit with `code`.
constexpr char kCardFakeDialog[] =
    "#!/bin/sh\n"
    "dir=${0%/*}\n"
    "printf '%s\\0' \"${0##*/}\" \"$@\" >> \"$dir/argv.log\"\n"
    "printf '\\n' >> \"$dir/argv.log\"\n"
    "code=0\n"
    "[ -f \"$dir/code\" ] && read -r code < \"$dir/code\"\n"
    "[ -f \"$dir/answer\" ] && while IFS= read -r line; do printf '%s\\n' \"$line\"; done < \"$dir/answer\"\n"
    "exit $code\n";

// Runs the dialog code against scripts that take the place of the real programs. A test calls
// install() and answer(), starts a dialog, then reads with starts() which programs ran and with
// what arguments. A test that installs nothing gets the built-in browser.
class CardDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored as optionals, so a variable that was not set can be told from an empty one and is
        // unset again in TearDown.
        for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY"}) saved.push_back(platform::env_get(name));
        // The scratch folder is the whole PATH, which hides any real dialog program. The fake
        // scripts still work because they name /bin/sh in full and use shell builtins alone.
        platform::env_set("PATH", bin.path());
        platform::env_set("DISPLAY", ":99");
        platform::env_unset("WAYLAND_DISPLAY");
        platform::set_dialogs(nullptr);
        platform::set_dialogs_allowed(true);
        card_manager_ui::shutdown();
        g_picker = BuiltinPickerState{};
    }
    void TearDown() override {
        // Must list the names in the same order as SetUp, since the saved values are matched by
        // position.
        const char* names[] = {"PATH", "DISPLAY", "WAYLAND_DISPLAY"};
        for (int i = 0; i < 3; ++i) {
            if (saved[i]) {
                platform::env_set(names[i], *saved[i]);
            } else {
                platform::env_unset(names[i]);
            }
        }
        card_manager_ui::shutdown();
        g_picker = BuiltinPickerState{};
    }

    void install(const char* program) {
        const std::string path = bin.file(program);
        kvtest::write_text(path, kCardFakeDialog);
        ::chmod(path.c_str(), 0755);
    }
    void answer(const std::string& text, const std::string& code = "0") {
        // The newline matters: the script's read loop drops a last line that lacks one, so the
        // answer would not be printed. The exit code needs none, because a single read still fills
        // its variable at the end of the file.
        kvtest::write_text(bin.file("answer"), text.empty() ? text : text + "\n");
        kvtest::write_text(bin.file("code"), code);
        // Starts a new log, so starts() reports just the dialogs opened after this answer was set.
        std::remove(bin.file("argv.log").c_str());
    }
    // Rebuilds the argument lists from the log: "zenity", NUL, "--save", NUL, newline gives
    // {"zenity", "--save"}. With no log file, no program was started and the list is empty.
    std::vector<std::vector<std::string>> starts() const {
        std::vector<std::vector<std::string>> out;
        if (!kvtest::file_exists(bin.file("argv.log"))) return out;
        const std::string log = kvtest::read_text(bin.file("argv.log"));
        std::vector<std::string> current;
        std::string word;
        for (char c : log) {
            if (c == '\0') {
                current.push_back(word);
                word.clear();
            } else if (c == '\n' && word.empty()) {
                out.push_back(current);
                current.clear();
            } else {
                // A newline in the middle of an argument lands here and is kept, which the kdialog
                // filter list needs: it separates its filters with one.
                word += c;
            }
        }
        return out;
    }

    kvtest::TempDir bin;
    kvtest::TempDir dir;
    std::vector<std::optional<std::string>> saved;
};

TEST_F(CardDialogs, InitialPathsGiveTheStartFolderAndThePreselectedName) {
    const std::string card = dir.file("card.mcd");
    kvtest::write_text(card, "x");
    // Its file name is too long to preselect, so the dialog should drop the name and still start
    // in /tmp. The last case marks the limit: "/" plus 32766 characters is a path of 32767, and
    // its name is kept even though no such file exists.
    const std::string long_path = "/tmp/" + std::string(32768, 'a') + ".mcd";
    struct Case {
        const char* name;
        std::string initial;
        std::string folder;
        std::string file_name;
    } cases[] = {
        {"an existing folder", dir.path(), dir.path(), ""},
        {"a file", card, dir.path(), "card.mcd"},
        {"nothing", "", "", ""},
        {"a path too long to preselect", long_path, "/tmp", ""},
        {"the longest preselected", "/" + std::string(32766, 'b'), "/", std::string(32766, 'b')},
    };
    for (const Case& c : cases) {
        const cardpicker::Dialog d = cardpicker::describe({cardpicker::Kind::open_card, c.initial});
        EXPECT_EQ(d.start_folder, c.folder) << c.name;
        EXPECT_EQ(d.file_name, c.file_name) << c.name;
    }
}

TEST_F(CardDialogs, EachKindsTitleAndFiltersReachTheDialogProgram) {
    install("zenity");
    const std::string card_filters = "--file-filter=PS1 memory cards | *.mcd *.mcr *.mc *.srm";
    const std::string save_filters = "--file-filter=PS1 single saves | *.mcs";
    // The trailing slash makes zenity treat the path as a folder to start in, not as a file to
    // select.
    const std::string start = "--filename=" + dir.path() + "/";
    struct Case {
        cardpicker::Kind kind;
        std::vector<std::string> argv;
        std::string chosen;  // the answer "picked" comes back as
    } cases[] = {
        {cardpicker::Kind::open_card,
         {"zenity", "--file-selection", "--title=Open Card", start, card_filters, "--file-filter=All files | *"},
         "picked"},
        {cardpicker::Kind::save_card_as,
         {"zenity", "--file-selection", "--title=Save Card As", "--save", start, card_filters,
          "--file-filter=All files | *"},
         "picked.mcd"},
        {cardpicker::Kind::export_save,
         {"zenity", "--file-selection", "--title=Export PS1 save", "--save", start, save_filters,
          "--file-filter=All files | *"},
         "picked.mcs"},
        {cardpicker::Kind::import_save,
         {"zenity", "--file-selection", "--title=Import PS1 save", start, save_filters, "--file-filter=All files | *"},
         "picked"},
        {static_cast<cardpicker::Kind>(9),
         {"zenity", "--file-selection", "--title=Open Card", start, card_filters, "--file-filter=All files | *"},
         "picked"},
    };
    // The answer has no extension. The two saving kinds add their own, .mcd or .mcs, while the
    // opening kinds return the path as chosen. The value 9 is no named kind and behaves like
    // open_card.
    for (const Case& c : cases) {
        answer(dir.file("picked"));
        const cardpicker::Result r = cardpicker::choose({c.kind, dir.path()});
        EXPECT_EQ(r.path, fs::path(dir.file(c.chosen))) << c.argv[2];
        EXPECT_EQ(r.error, "") << c.argv[2];
        // Compares the whole log, so a second start or an extra argument fails the case as well.
        EXPECT_EQ(starts(), std::vector<std::vector<std::string>>{c.argv});
    }

    // kdialog, when zenity is not there, starts at the preselected file.
    std::remove(bin.file("zenity").c_str());
    install("kdialog");
    answer(dir.file("picked.mcs"));
    // old.mcs does not exist in the folder, yet kdialog still receives its full path as the
    // starting point.
    const cardpicker::Result r = cardpicker::choose({cardpicker::Kind::import_save, dir.file("old.mcs")});
    EXPECT_EQ(r.path, fs::path(dir.file("picked.mcs")));
    EXPECT_EQ(starts(), (std::vector<std::vector<std::string>>{
                            {"kdialog", "--title", "Import PS1 save", "--getopenfilename", dir.file("old.mcs"),
                             "*.mcs|PS1 single saves\n*|All files"}}));
}

TEST_F(CardDialogs, ServingTheRequestHandsOnTheChoiceOrTheFailure) {
    install("zenity");
    std::vector<fs::path> chosen;
    const auto record = [&](const fs::path& p) { chosen.push_back(p); };
    card_manager_ui::State& s = card_manager_ui::state();
    struct Case {
        const char* name;
        std::string answer;
        std::string code;
        std::string notice;
        std::size_t calls;
    } cases[] = {
        {"a choice", dir.file("a.mcd"), "0", "earlier", 1},
        {"a cancel", "", "1", "earlier", 0},
        {"a failed dialog program", "", "3", "The file dialog failed. No card was changed.", 0},
    };
    // The notice is set to "earlier" first, so a choice or a cancel can be seen to leave it alone.
    // Exit code 1 counts as a cancel, while 3 counts as a failure and replaces the notice; neither
    // calls the completion.
    for (const Case& c : cases) {
        chosen.clear();
        s.notice = "earlier";
        answer(c.answer, c.code);
        card_manager_ui::pick(cardpicker::Kind::open_card, dir.path(), record);
        card_manager_ui::serve_pick(nullptr);
        EXPECT_EQ(s.notice, c.notice) << c.name;
        EXPECT_EQ(chosen.size(), c.calls) << c.name;
        EXPECT_FALSE(s.picker.pending) << c.name;
    }

    // The request is gone before its dialog opens: the completion records a
    // new one, and a failing completion's message becomes the notice.
    answer(dir.file("a.mcd"));
    // The inner pick() would throw if the served request were still pending, and its own message
    // would then become the notice. Seeing "Cannot read the card" instead shows that the request
    // was cleared before the completion ran.
    card_manager_ui::pick(cardpicker::Kind::open_card, {}, [&](const fs::path&) {
        card_manager_ui::pick(cardpicker::Kind::export_save, dir.path(), record);
        throw std::runtime_error("Cannot read the card");
    });
    card_manager_ui::serve_pick(nullptr);
    EXPECT_EQ(s.notice, "Cannot read the card");
    // The new request outlives the exception thrown right after it was made, and it is the one
    // that the refused request below must not replace.
    ASSERT_TRUE(s.picker.pending);
    EXPECT_EQ(s.picker.request.kind, cardpicker::Kind::export_save);

    // A second request while one waits is refused and the first is kept.
    try {
        card_manager_ui::pick(cardpicker::Kind::import_save, {}, record);
        ADD_FAILURE() << "the second request was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "A file selection is already pending");
    }
    EXPECT_EQ(s.picker.request.kind, cardpicker::Kind::export_save);
}

TEST_F(CardDialogs, WithoutADialogProgramTheBuiltInBrowserServesTheRequest) {
    // No zenity or kdialog on PATH.
    const std::string card = dir.file("card.mcd");
    kvtest::write_text(card, "x");
    std::vector<fs::path> chosen;
    card_manager_ui::pick(cardpicker::Kind::save_card_as, card, [&](const fs::path& p) { chosen.push_back(p); });
    // With no program to run, serving the request just opens the browser and returns; the choice
    // arrives later through builtin_picker_finish().
    card_manager_ui::serve_pick(nullptr);
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Save Card As");
    EXPECT_EQ(g_picker.kind, pick_save_file);
    EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc", "*.srm"}));
    EXPECT_STREQ(g_picker.folder, dir.path().c_str());
    // The given file becomes the selection by its full path, and its folder is where the browser
    // starts.
    EXPECT_STREQ(g_picker.selected, card.c_str());
    // The request is cleared once the browser has taken it over, even though the user has not
    // chosen yet.
    EXPECT_FALSE(card_manager_ui::state().picker.pending);

    builtin_picker_finish(nullptr);  // a cancel calls nothing
    EXPECT_TRUE(chosen.empty());
    // A cancelled browser must not block the next request: this one is accepted, opens the browser
    // again and delivers its path to the completion exactly once.
    card_manager_ui::pick(cardpicker::Kind::open_card, dir.path(), [&](const fs::path& p) { chosen.push_back(p); });
    card_manager_ui::serve_pick(nullptr);
    builtin_picker_finish(card.c_str());
    EXPECT_EQ(chosen, std::vector<fs::path>{card});
}

}  // namespace
