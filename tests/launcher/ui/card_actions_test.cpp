// The memory-card manager's actions over the test card service (real card
// files in a scratch folder): the unsaved-changes guard for open, refresh,
// close and quit, the save and delete confirmations with their revisions,
// copy, import, export and the backup folders; then the prompts drawn in a
// headless ImGui frame and clicked.
#include "launcher/ui/card_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/ui/file_picker.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/card_test_service.h"
#include "tests/support/imgui_frame.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace cm = card_manager_ui;

std::vector<char> cact_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CardActions : public ::testing::Test {
protected:
    void SetUp() override {
        cm::shutdown();
        cm::State& s = cm::state();
        s.api = kvtest::card_test_service_table();
        s.service = s.api->create();
        service = kvtest::card_test_service(s.service);
        service->saves_on_open = {{"BASLUS-00001", "Brindle one", 1}, {"BASLUS-00002", "Brindle two", 2}};
        s.open = true;
    }
    void TearDown() override { cm::shutdown(); }

    std::string card_file(const std::string& name) {
        // Each table case starts from a blank card.
        const std::string path = dir.file(name);
        fs::remove(path);
        EXPECT_TRUE(kvtest::card_test_make_card_file(path));
        return path;
    }
    std::string open(int slot, const std::string& name) {
        const std::string path = card_file(name);
        cm::command(RECOMP_CARD_OP_OPEN, slot, 0, 0, path, false, cm::kCurrentRevision);
        return path;
    }
    // A copy within the card leaves its draft unsaved.
    void make_dirty(int slot) {
        cm::command(RECOMP_CARD_OP_COPY, slot, 0, slot, {}, false, cm::kCurrentRevision);
        ASSERT_TRUE(view(slot).dirty);
    }
    cardview::View& view(int slot) { return cm::state().cards[slot]; }

    // Answers the pending file dialog as the user would: `path` chosen, or
    // cancelled when empty. Returns the request the dialog was shown with.
    cardpicker::Request answer(const fs::path& path) {
        cm::PendingPick pending = std::move(cm::state().picker);
        cm::state().picker = cm::PendingPick{};
        EXPECT_TRUE(pending.pending) << "no dialog was requested";
        if (!path.empty() && pending.done) {
            try {
                pending.done(path);
            } catch (const std::exception& e) {
                cm::state().notice = e.what();
            }
        }
        return pending.request;
    }

    std::size_t count(RecompCardOp op) const {
        std::size_t n = 0;
        for (const auto& r : service->requests) n += r.request.op == op ? 1 : 0;
        return n;
    }

    kvtest::TempDir dir;
    kvtest::CardTestService* service = nullptr;
};

// Close and quit ask about each dirty card in turn, Memory Card 1 first.
TEST_F(CardActions, CloseAndQuitSettleEachDirtyCardInTurn) {
    struct Case {
        int action;
        bool dirty[2];
        const char* answer;  // discard, save, keep
        bool exit_ready, still_open;
    } const cases[] = {
        {cm::kGuardClose, {true, true}, "discard", false, false},
        {cm::kGuardExit, {false, true}, "save", true, false},
        {cm::kGuardExit, {true, false}, "keep", false, true},
        {cm::kGuardClose, {false, false}, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.action << " " << c.answer);
        SetUp();
        const std::string paths[2] = {open(0, "a.mcd"), open(1, "b.mcd")};
        const std::vector<char> before = cact_file_bytes(paths[1]);
        for (int slot = 0; slot < 2; ++slot)
            if (c.dirty[slot]) make_dirty(slot);
        cm::state().guard = cm::Guard{c.action, 0, {}, nullptr, false};
        cm::continue_guard();
        for (int slot = 0; slot < 2; ++slot) {
            if (!c.dirty[slot]) continue;
            ASSERT_EQ(cm::state().guard.action, c.action) << "asks about card " << slot + 1;
            EXPECT_EQ(cm::state().guard.slot, slot);
            EXPECT_TRUE(cm::state().open);
            if (std::strcmp(c.answer, "discard") == 0) cm::discard_and_continue();
            if (std::strcmp(c.answer, "save") == 0) cm::save_and_continue();
            if (std::strcmp(c.answer, "keep") == 0) cm::keep_editing();
        }
        EXPECT_EQ(cm::state().guard.action, cm::kGuardNone);
        EXPECT_EQ(cm::state().exit_ready, c.exit_ready);
        EXPECT_EQ(cm::state().open, c.still_open);
        if (std::strcmp(c.answer, "save") == 0) {
            EXPECT_NE(cact_file_bytes(paths[1]), before) << "the draft reached the card file";
            EXPECT_EQ(cm::state().notice, "Memory Card 2 saved. Backups verified.");
        }
        if (std::strcmp(c.answer, "keep") == 0) {
            // A later quit asks again.
            cm::state().guard = cm::Guard{cm::kGuardExit, 0, {}, nullptr, false};
            cm::continue_guard();
            EXPECT_EQ(cm::state().guard.action, cm::kGuardExit);
            EXPECT_FALSE(cm::state().exit_ready);
        }
    }
}

// A failed "Save and Continue" or discard leaves the prompt where it was.
TEST_F(CardActions, AFailedSaveOrDiscardKeepsTheQuitGuard) {
    for (const RecompCardOp op : {RECOMP_CARD_OP_SAVE, RECOMP_CARD_OP_DISCARD}) {
        SetUp();
        open(0, "a.mcd");
        make_dirty(0);
        cm::state().guard = cm::Guard{cm::kGuardExit, 0, {}, nullptr, false};
        cm::continue_guard();
        service->fail_op = op;
        service->fail_reason = "Backup folder is full";
        op == RECOMP_CARD_OP_SAVE ? cm::save_and_continue() : cm::discard_and_continue();
        EXPECT_EQ(cm::state().notice, "Backup folder is full");
        EXPECT_EQ(cm::state().guard.action, cm::kGuardExit);
        EXPECT_FALSE(cm::state().exit_ready);
        EXPECT_TRUE(view(0).dirty);
    }
}

// "Open Card": no prompt into a clean slot; into a dirty one the chosen file
// waits for the user's choice; a failed open keeps the guard for a retry.
TEST_F(CardActions, OpenCardIsGuardedByTheSlotsUnsavedChanges) {
    const std::string first = open(0, "first.mcd");
    const std::string second = card_file("second.mcd");
    cm::open_card(0);
    EXPECT_EQ(answer(second).initial, fs::path(first)) << "starts at the card's own file";
    EXPECT_EQ(view(0).path, fs::path(second));
    EXPECT_EQ(cm::state().guard.action, cm::kGuardNone);

    make_dirty(0);
    cm::open_card(0);
    answer(first);
    EXPECT_EQ(cm::state().guard.action, cm::kGuardOpen);
    EXPECT_EQ(view(0).path, fs::path(second)) << "nothing opened before the user chose";
    cm::discard_and_continue();
    EXPECT_EQ(view(0).path, fs::path(first));
    EXPECT_FALSE(view(0).dirty);
    EXPECT_EQ(cm::state().guard.action, cm::kGuardNone);

    // A file that is no card: the notice says why, the guard stays pending.
    make_dirty(0);
    const std::string junk = dir.file("junk.mcd");
    std::ofstream(junk) << "junk";
    cm::open_card(0);
    answer(junk);
    cm::discard_and_continue();
    EXPECT_EQ(cm::state().notice, "Not a memory card: " + junk);
    EXPECT_EQ(cm::state().guard.action, cm::kGuardOpen);
    EXPECT_EQ(view(0).path, fs::path(first)) << "a loaded pane keeps its card";
    cm::keep_editing();
    EXPECT_EQ(cm::state().guard.action, cm::kGuardNone);
}

TEST_F(CardActions, RefreshOfAnEmptySlotShowsTheServicesReasonInThePane) {
    cm::refresh_card(1);
    ASSERT_FALSE(service->requests.empty());
    EXPECT_EQ(service->requests.back().request.op, RECOMP_CARD_OP_OPEN);
    EXPECT_EQ(service->requests.back().path, "");
    EXPECT_EQ(cm::state().notice, "No file named");
    EXPECT_EQ(view(1).error, "No file named");
    EXPECT_EQ(cm::state().guard.action, cm::kGuardRefresh) << "kept for a retry";
}

// A second dialog while one waits is refused with the notice, keeping the first.
TEST_F(CardActions, ASecondFileDialogIsRefused) {
    open(0, "a.mcd");
    cm::open_card(0);
    cm::request_import(0);
    EXPECT_EQ(cm::state().notice, "A file selection is already pending");
    EXPECT_EQ(answer({}).kind, cardpicker::Kind::open_card);
}

TEST_F(CardActions, CopyIntoAnEmptySlotOpensACardFirst) {
    open(0, "a.mcd");
    view(0).selected = 1;
    cm::copy_selected(0);
    EXPECT_EQ(cm::state().picker.request.kind, cardpicker::Kind::open_card);
    answer({});
    EXPECT_EQ(count(RECOMP_CARD_OP_COPY), 0u) << "a cancelled dialog copies nothing";
    EXPECT_FALSE(view(1).loaded);

    cm::copy_selected(0);
    answer(card_file("b.mcd"));
    ASSERT_TRUE(view(1).loaded);
    ASSERT_EQ(view(1).card.saves.size(), 3u);
    EXPECT_EQ(view(1).card.saves[2].title, "Brindle two");
    EXPECT_EQ(cm::state().notice, "Save copied to the other card draft. Use Save Card to write it.");

    // Into a loaded card at once, with the source's revision; no selection:
    // nothing.
    view(1).selected = 0;
    cm::copy_selected(1);
    EXPECT_EQ(service->requests.back().request.revision, view(1).revision);
    EXPECT_EQ(view(0).card.saves.size(), 3u);
    view(1).selected = 9;
    const std::size_t sent = service->requests.size();
    cm::copy_selected(1);
    EXPECT_EQ(service->requests.size(), sent);
}

// Save and delete confirmations refuse a view that changed since they were
// asked for, and send nothing.
TEST_F(CardActions, ConfirmationsCompareTheCapturedRevision) {
    struct Case {
        bool save;
        bool changed;
        const char* notice;
    } const cases[] = {
        {true, false, "Memory Card 1 saved. Backups verified."},
        {true, true, "Draft changed after confirmation was opened; review and save again."},
        {false, false, "Save removed from the draft. Use Save Card to write changes."},
        {false, true, "Save selection changed; select it again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.save << " " << c.changed);
        SetUp();
        open(0, "a.mcd");
        view(0).selected = 0;
        c.save ? cm::request_save(0, false) : cm::request_delete(0);
        if (c.changed) make_dirty(0);
        const std::size_t sent = service->requests.size();
        c.save ? cm::confirm_save() : cm::confirm_delete();
        EXPECT_EQ(cm::state().notice, c.notice);
        EXPECT_EQ(service->requests.size(), sent + (c.changed ? 0 : 1));
        EXPECT_FALSE(cm::state().save_prompt.requested);
        EXPECT_FALSE(cm::state().delete_prompt.requested);
    }
}

TEST_F(CardActions, SaveAsAsksForANewFileThenConfirms) {
    open(0, "a.mcd");
    make_dirty(0);
    cm::request_save(0, true);
    const std::string target = dir.file("copy.mcd");
    EXPECT_EQ(answer(target).kind, cardpicker::Kind::save_card_as);
    ASSERT_TRUE(cm::state().save_prompt.requested);
    EXPECT_EQ(cm::state().save_prompt.target, fs::path(target));
    cm::confirm_save();
    EXPECT_EQ(service->requests.back().request.op, RECOMP_CARD_OP_SAVE_AS);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_FALSE(view(0).dirty);

    // An existing target is never overwritten: the service's reason.
    cm::request_save(0, true);
    answer(target);
    cm::confirm_save();
    EXPECT_EQ(cm::state().notice, "A file is already there or cannot be written: " + target);
}

TEST(CardExportPath, SaveNamesStayOneFileInTheCardsFolder) {
    struct Case {
        const char* name;
        const char* file;
    } const cases[] = {
        {"BXYZ", "BXYZ.mcs"},
        {"../x", "x.mcs"},
        {"a/b", "ab.mcs"},
        {"..\\..\\evil", "evil.mcs"},
        {"..", "save.mcs"},
        {"", "save.mcs"},
        {"A\nB\x7f" "C", "ABC.mcs"},
        {"..x.", "..x..mcs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cm::export_initial_path("/tmp/folder/cards/one.mcd", c.name), fs::path("/tmp/folder/cards") / c.file)
            << c.name;
    }
}

TEST_F(CardActions, ImportAndExportGoThroughTheirDialogs) {
    const std::string card = open(0, "one.mcd");
    view(0).selected = 1;
    cm::request_export(0);
    const std::string exported = dir.file("out.mcs");
    const cardpicker::Request shown = answer(exported);
    EXPECT_EQ(shown.kind, cardpicker::Kind::export_save);
    EXPECT_EQ(shown.initial, fs::path(dir.path()) / "BASLUS-00002.mcs");
    EXPECT_EQ(cm::state().notice, "MCS exported. No card changed and no backup created.");
    EXPECT_TRUE(fs::exists(exported));

    cm::request_import(0);
    EXPECT_EQ(answer(exported).initial, fs::path(card).parent_path());
    EXPECT_EQ(cm::state().notice, "Save imported into the draft. Use Save Card to write changes.");
    EXPECT_EQ(view(0).card.saves.size(), 3u);

    // A refused import: the reason, and the views as they were.
    service->fail_op = RECOMP_CARD_OP_IMPORT;
    service->fail_reason = "Not a single-save file";
    cm::request_import(0);
    answer(exported);
    EXPECT_EQ(cm::state().notice, "Not a single-save file");
    EXPECT_EQ(view(0).card.saves.size(), 3u);
}

TEST_F(CardActions, BackupFolderFromTheFolderPickerReachesTheService) {
    cm::state().notice = "before";
    for (const int which : {0, 1}) {
        cm::choose_backup_folder(nullptr, which);
        ASSERT_TRUE(g_picker.open) << "the built-in folder picker";
        EXPECT_STREQ(g_picker.title, "Memory card backup folder");
        builtin_picker_finish(nullptr);
        EXPECT_EQ(service->backups[which], "") << "a cancel changes nothing";
        cm::choose_backup_folder(nullptr, which);
        builtin_picker_finish(dir.path().c_str());
        EXPECT_EQ(service->backups[which], dir.path());
        EXPECT_EQ(service->requests.back().request.slot, 0);
    }
    EXPECT_EQ(cm::state().notice, "before") << "no notice on success";
}

// The prompts drawn and clicked: the unsaved-changes prompt during a quit,
// then the save confirmation.
TEST_F(CardActions, PromptsShowTheirTextsAndTheirButtonsAct) {
    kvtest::ImGuiFrame ui(900, 600);
    const auto draw = [] { cm::dialogs(); };
    const auto click = [&](const char* label) {
        ui.frame(draw);
        const kvtest::DrawnText at = kvtest::find_drawn_text(label);
        ASSERT_TRUE(at.found) << label;
        ui.click(draw, ImVec2(at.pos.x + 2.0f, at.pos.y + 2.0f));
    };
    const std::string path = open(1, "two.mcd");
    make_dirty(1);
    cm::state().guard = cm::Guard{cm::kGuardExit, 0, {}, nullptr, false};
    cm::continue_guard();
    ui.frame(draw);
    ui.frame(draw);
    for (const char* text : {"Memory Card 2 has unsaved changes.", "Save the draft before closing or opening",
                             "Keep Editing", "Discard Changes", "Save As and Continue"}) {
        EXPECT_TRUE(kvtest::find_drawn_text(text).found) << text;
    }
    EXPECT_TRUE(kvtest::find_drawn_text(path.c_str()).found);
    const ImGuiWindow* popup = kvtest::ImGuiFrame::window("Unsaved card changes");
    ASSERT_NE(popup, nullptr);
    EXPECT_FLOAT_EQ(popup->Size.x, 650.0f);
    click("Save and Continue");
    EXPECT_TRUE(cm::state().exit_ready);
    ui.frame(draw);
    EXPECT_FALSE(cm::state().guard.popup_open);

    cm::request_save(1, false);
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_TRUE(kvtest::find_drawn_text("Save Memory Card 2?").found);
    click("Cancel");
    EXPECT_FALSE(cm::state().save_prompt.requested);
    ui.frame(draw);
    EXPECT_FALSE(cm::state().save_prompt.popup_open);
}

}  // namespace
