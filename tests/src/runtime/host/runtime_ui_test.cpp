// The settings menu model: sections and pages, the input state machine,
// value changes per kind, press-twice confirmation, status and toast, text
// editing, and callbacks that refuse.
#include "src/runtime/host/runtime_ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/src/runtime/host/menu_host.h"

namespace {

using menu_test::make_item;
using menu_test::Menu;
using menu_test::MenuHost;
using menu_test::view_rows;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr int kToggle = RECOMP_RUNTIME_UI_TOGGLE;
constexpr int kRange = RECOMP_RUNTIME_UI_RANGE;
constexpr int kChoice = RECOMP_RUNTIME_UI_CHOICE;
constexpr int kAction = RECOMP_RUNTIME_UI_ACTION;
constexpr int kText = RECOMP_RUNTIME_UI_TEXT;

// The spec is a local that dies on return, so the menu keeps its own spec. The item table is not
// copied: tests compare returned items with &ui->spec.items[n], and the vector behind that pointer
// belongs to the caller.
Menu make_menu(MenuHost& host, const std::vector<RecompRuntimeUiItem>& items, int flags = 0) {
    const RecompRuntimeUiSpec spec = host.spec(items.data(), items.size(), flags);
    return Menu(recomp_runtime_ui_create(&spec));
}
// The menu points into the item table: it must outlive the menu.
Menu make_menu(MenuHost& host, std::vector<RecompRuntimeUiItem>&& items, int flags = 0) = delete;

// Copying into std::string makes the matchers compare the names by content and not by address.
std::vector<std::string> section_names(const RecompRuntimeUi* ui) {
    return std::vector<std::string>(ui->sections, ui->sections + ui->section_count);
}

// "closed", "list#SECTION" in the section list, else "PAGE#ROW".
std::string state(const RecompRuntimeUi* ui) {
    // The order of the checks matters: a closed menu still holds its last section, and the section
    // list still holds the section it came from. Section "Video" with folder_path "More" and row 0
    // gives "Video/More#0"; with in_section at 0 and section 0 the same menu gives "list#0".
    if (ui->open == 0) return "closed";
    if (ui->in_section == 0) return "list#" + std::to_string(ui->section);
    std::string page = ui->sections[ui->section];
    if (ui->folder_path[0] != '\0') page += std::string("/") + ui->folder_path;
    return page + "#" + std::to_string(ui->row);
}

// ---- Sections, pages and folders ----

// Three items on Display and its folder Advanced in the order folder, item,
// folder; items without a path; malformed paths; a section whose name starts
// with another's.
const std::vector<RecompRuntimeUiItem> kPaged = {
    make_item("a", "Display/Advanced", "A", kToggle),
    make_item("b", "Display", "B", kToggle),
    make_item("c", "Display/Advanced", "C", kToggle),
    make_item("s1", nullptr, "S1", kToggle),
    make_item("s2", "", "S2", kToggle),
    make_item("d", "Display/Advanced/Deep", "D", kToggle),
    make_item("x1", "/Lead", "X1", kToggle),
    make_item("x2", "Dou//ble", "X2", kToggle),
    make_item("x3", "Trail/", "X3", kToggle),
    make_item("au", "Audio", "AU", kToggle),
    make_item("ax", "AudioX", "AX", kToggle),
    make_item("e", "Display/Effects", "E", kToggle),
    make_item("st", "Settings", "ST", kToggle),
};

// Settings comes second because s1, with no path, already opens it; the explicit "Settings" item
// near the end joins that section and does not start another. "/Lead", "Dou//ble" and "Trail/"
// have an empty part in their path and get no section at all.
TEST(RuntimeUiPages, SectionsFollowTheFirstWellFormedItemOfEach) {
    MenuHost host;
    Menu ui = make_menu(host, kPaged);
    ASSERT_NE(ui, nullptr);
    EXPECT_THAT(section_names(ui.get()), ElementsAre("Display", "Settings", "Audio", "AudioX"));

    // A null path and an empty path end up in the same section, so two unnamed items still give
    // one Settings tab with both rows on it.
    const std::vector<RecompRuntimeUiItem> unnamed = {make_item("p", nullptr, "P", kToggle),
                                                      make_item("q", "", "Q", kToggle)};
    Menu plain = make_menu(host, unnamed);
    EXPECT_THAT(section_names(plain.get()), ElementsAre("Settings"));
    recomp_runtime_ui_open(plain.get());
    EXPECT_THAT(view_rows(plain.get()), ElementsAre("P", "Q"));
}

// Each case walks from the top of a section down through rows, then compares the title, the rows
// and the entry count. Folder rows appear in brackets in the expected lists.
TEST(RuntimeUiPages, PageRowsAndTitles) {
    struct Case {
        const char* name;
        std::size_t section;
        std::vector<std::size_t> folders;  // rows entered one after the other
        const char* title;
        std::vector<std::string> rows;
    };
    // Each number in folders is a row of the page reached by the step before. In {0, 2}, row 0 of
    // Display is [Advanced], and row 2 of that page, after A and C, is [Deep]. A new item in
    // kPaged can shift these numbers.
    const Case cases[] = {
        {"a folder is listed once, where its first item sits", 0, {}, "Display", {"[Advanced]", "B", "[Effects]"}},
        {"a folder page lists its items and subfolders", 0, {0}, "Display > Advanced", {"A", "C", "[Deep]"}},
        {"folders nest", 0, {0, 2}, "Display > Advanced > Deep", {"D"}},
        {"a sibling folder", 0, {2}, "Display > Effects", {"E"}},
        {"unnamed paths fall under Settings", 1, {}, "Settings", {"S1", "S2", "ST"}},
        {"a page does not take a longer name", 2, {}, "Audio", {"AU"}},
        {"the longer name has its own page", 3, {}, "AudioX", {"AX"}},
    };
    MenuHost host;
    Menu ui = make_menu(host, kPaged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The menu is shared by the cases, so each one starts by opening and entering its section
        // again, which drops the folders the last case went into.
        recomp_runtime_ui_open(ui.get());
        recomp_runtime_ui_enter_section(ui.get(), c.section);
        // A failed step has to stop the test, because the next row number would then be looked up
        // on the wrong page.
        for (std::size_t row : c.folders) ASSERT_EQ(recomp_runtime_ui_enter_folder(ui.get(), row), 1);
        char title[256];
        recomp_runtime_ui_page_title(ui.get(), title, sizeof title);
        EXPECT_STREQ(title, c.title);
        EXPECT_THAT(view_rows(ui.get()), ElementsAreArray(c.rows));
        EXPECT_EQ(recomp_runtime_ui_page_entry_count(ui.get()), c.rows.size());
    }
}

// A null result alone is ambiguous: both a folder row and a row past the end give it. The name
// tells them apart, since it is filled for a folder and emptied for an item or a missing row.
// Display has three rows, so row 3 is the first one missing.
TEST(RuntimeUiPages, EntriesNameTheirFoldersAndItemsByPath) {
    MenuHost host;
    Menu ui = make_menu(host, kPaged);
    recomp_runtime_ui_open(ui.get());
    // Four bytes hold three letters and the terminator, so "Advanced" comes back as "Adv". The
    // starting text shows that the call really writes to the buffer.
    char name[4] = "old";
    EXPECT_EQ(recomp_runtime_ui_page_entry(ui.get(), 0, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "Adv");  // cut to the buffer
    EXPECT_EQ(recomp_runtime_ui_page_entry(ui.get(), 1, name, sizeof name), &ui->spec.items[1]);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(recomp_runtime_ui_page_entry(ui.get(), 3, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "");

    // Only items whose path is exactly the section's name belong to it.
    EXPECT_EQ(recomp_runtime_ui_section_item_count(ui.get(), 0), 1u);
    // Display has five items on its page or below it, but a, c, d and e sit in folders, which
    // leaves b alone.
    EXPECT_EQ(recomp_runtime_ui_section_item(ui.get(), 0, 0)->key, std::string("b"));
    EXPECT_EQ(recomp_runtime_ui_section_item_count(ui.get(), 1), 1u);
    // The count differs from the page here: the Settings page shows S1, S2 and ST, while s1 and s2
    // have no path that spells "Settings" and are left out.
    EXPECT_EQ(recomp_runtime_ui_section_item(ui.get(), 1, 0)->key, std::string("st"));
    EXPECT_EQ(recomp_runtime_ui_section_item(ui.get(), 1, 1), nullptr);
    // There are four sections, 0 to 3, so 4 is the first index out of range and counts as empty.
    EXPECT_EQ(recomp_runtime_ui_section_item_count(ui.get(), 4), 0u);
}

// The sizes probe where the cut falls. The title may end well before the buffer is full, so a
// caller must not expect size - 1 characters.
TEST(RuntimeUiPages, TitleIsCutWhenTheBufferRunsShort) {
    MenuHost host;
    Menu ui = make_menu(host, kPaged);
    recomp_runtime_ui_open(ui.get());
    ASSERT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 0), 1);
    struct Case {
        std::size_t size;
        const char* title;
    };
    // The values fit a cut that starts a new piece only while position + 4 is below the size,
    // which leaves room for a three-character separator and the terminator. Size 5 takes one
    // letter. Size 12 takes the seven of "Display", starts " > " at position 7 and stops at 10.
    // Size 22 is then the least that shows all 18 characters.
    for (const Case& c : {Case{4, ""}, Case{5, "D"}, Case{12, "Display > "}, Case{22, "Display > Advanced"}}) {
        char title[32];
        // With known filler behind the text, a title that was not terminated where expected shows
        // up as a mismatch.
        std::memset(title, 'x', sizeof title);
        recomp_runtime_ui_page_title(ui.get(), title, c.size);
        EXPECT_STREQ(title, c.title) << c.size;
    }
}

// Two separate limits are tested: the number of folder levels, with short names, and the length of
// the folder path, with one long name. After a refusal the menu must stay on the page it was on.
TEST(RuntimeUiPages, FolderLimitsAndTheWayBack) {
    MenuHost host;
    // The section name does not count towards the folder path. "Long/" is stripped, which leaves
    // 190 characters for the first folder and 190 + 1 + 1 = 192 for the one below it.
    const std::string long_name(190, 'n');
    const std::string long_path = "Long/" + long_name;
    const std::string too_long = long_path + "/x";
    const std::vector<RecompRuntimeUiItem> items = {
        make_item("top", "Deep", "Top", kToggle),
        make_item("deep", "Deep/1/2/3/4/5/6/7/8/9", "Nine", kToggle),
        make_item("long", long_path.c_str(), "Long", kToggle),
        make_item("over", too_long.c_str(), "Over", kToggle),
    };
    Menu ui = make_menu(host, items);
    recomp_runtime_ui_open(ui.get());
    EXPECT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 0), 0);  // an item row
    EXPECT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 2), 0);  // no such row
    EXPECT_EQ(recomp_runtime_ui_leave_folder(ui.get()), 0);     // at the top already
    // The comparison doubles as the row number. On the section's own page row 0 is the item Top
    // and the folder is row 1; on every deeper page the next folder is the sole row, so 0 is right
    // from level 2 on.
    for (int level = 1; level <= 8; ++level) ASSERT_EQ(recomp_runtime_ui_enter_folder(ui.get(), level == 1), 1);
    EXPECT_STREQ(ui->folder_path, "1/2/3/4/5/6/7/8");
    EXPECT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 0), 0);  // a ninth level
    EXPECT_EQ(ui->folder_depth, 8u);

    // Switching tabs forgets the folders left behind, so every level can be
    // entered again.
    recomp_runtime_ui_open(ui.get());
    // Opening a menu that is already open went back to the top of the page, otherwise row 1 would
    // not exist here. One level is entered so that the tab switch has something to forget.
    ASSERT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 1), 1);
    recomp_runtime_ui_handle_input(ui.get(), RECOMP_RUNTIME_UI_INPUT_NEXT_TAB, 1, 0);
    recomp_runtime_ui_handle_input(ui.get(), RECOMP_RUNTIME_UI_INPUT_PREV_TAB, 1, 0);
    EXPECT_EQ(ui->folder_depth, 0u);
    // If the one level from before the switch still counted, the eighth entry would hit the limit
    // and fail.
    for (int level = 1; level <= 8; ++level) ASSERT_EQ(recomp_runtime_ui_enter_folder(ui.get(), level == 1), 1);
    // Seven steps lead from level 8 to level 1, and each must cut exactly one name off the end of
    // the path.
    for (int level = 8; level > 1; --level) ASSERT_EQ(recomp_runtime_ui_leave_folder(ui.get()), 1);
    EXPECT_STREQ(ui->folder_path, "1");
    ASSERT_EQ(recomp_runtime_ui_leave_folder(ui.get()), 1);
    EXPECT_EQ(ui->row, 1u);  // back on the folder row it was entered from

    // 190 characters fit the path; one more level would make 192.
    recomp_runtime_ui_enter_section(ui.get(), 1);
    // Both long items share this folder, so the section page has a single row. Inside, row 0 is
    // the item Long and row 1 the folder x.
    ASSERT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 0), 1);
    EXPECT_EQ(std::string(ui->folder_path), long_name);
    EXPECT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 1), 0);
    // The folder that is too deep to enter is still listed, and the count of 2 also shows that the
    // refused step did not change the page.
    EXPECT_EQ(recomp_runtime_ui_page_entry_count(ui.get()), 2u);
}

// A name that is unknown or null must leave a closed menu closed, not open it on some default
// section. Names are matched whole: "Audio" and "AudioX" lead to different tabs.
TEST(RuntimeUiPages, SectionListAndOpeningBySectionName) {
    MenuHost host;
    Menu ui = make_menu(host, kPaged);
    EXPECT_EQ(recomp_runtime_ui_open_section(ui.get(), "Nope"), 0);
    EXPECT_EQ(recomp_runtime_ui_open_section(ui.get(), nullptr), 0);
    EXPECT_EQ(state(ui.get()), "closed");
    ASSERT_EQ(recomp_runtime_ui_open_section(ui.get(), "Audio"), 1);
    EXPECT_EQ(state(ui.get()), "Audio#0");
    ASSERT_EQ(recomp_runtime_ui_open_section(ui.get(), "AudioX"), 1);
    EXPECT_THAT(host.calls, ElementsAre("open 1"));  // already open the second time

    // The list selects the section just left, here index 3. From now on the view functions count
    // and return sections instead of the rows of a page.
    recomp_runtime_ui_leave_section(ui.get());
    EXPECT_EQ(state(ui.get()), "list#3");
    EXPECT_EQ(recomp_runtime_ui_view_row_count(ui.get()), 4u);
    EXPECT_EQ(recomp_runtime_ui_view_selected_row(ui.get()), 3u);
    EXPECT_THAT(view_rows(ui.get()), ElementsAre("Display", "Settings", "Audio", "AudioX"));
    RecompRuntimeUiRow row;
    EXPECT_EQ(recomp_runtime_ui_view_row(ui.get(), 4, &row), 0);
}

// ---- Input ----

constexpr int kLeaveSection = 100;  // not an input: the script calls leave_section

// One call of handle_input with the result and the state expected after it. For kLeaveSection only
// the state is used, and the numbers between are filler.
struct Step {
    int input;
    int pressed;
    int repeat;
    int consumed;
    const char* state;
};

// The flags go into the menu's spec. The strings in disabled are item keys, not labels, and hold
// for the whole script.
struct Script {
    const char* name;
    int flags;
    std::vector<std::string> disabled;
    std::vector<Step> steps;
};

TEST(RuntimeUiInput, Scripts) {
    // Video rows: Toggle 1, Toggle 2, [More], Toggle 3. Sound: Volume, Balance.
    const std::vector<RecompRuntimeUiItem> items = {
        make_item("t1", "Video", "Toggle 1", kToggle), make_item("t2", "Video", "Toggle 2", kToggle),
        make_item("f1", "Video/More", "F", kToggle),   make_item("t3", "Video", "Toggle 3", kToggle),
        make_item("snd", "Sound", "Volume", kRange),   make_item("bal", "Sound", "Balance", kRange),
        make_item("sys", "System", "Quit", kAction),
    };
    // The values are passed to handle_input as they are, so their order has to match the numbers
    // of the RECOMP_RUNTIME_UI_INPUT constants. kNextTab is 8, which makes the 9 and the -1 used
    // below the nearest values outside the range.
    enum { kToggleIn, kBack, kUp, kDown, kLeft, kRight, kAccept, kPrevTab, kNextTab };
    // Held keys move the selection up and down, but do not open, close, accept, go back or switch
    // tabs. An open menu consumes whatever it is given; a closed one consumes only the press that
    // opens it. With t1 and t3 disabled, opening lands on row 1, down reaches the folder on row 2,
    // and the next down passes 3, wraps, passes 0 and stops at 1. When no row is enabled the
    // selection stays where it is.
    const Script scripts[] = {
        {"a closed menu opens only on a fresh toggle press", 0, {},
         {{kRight, 1, 0, 0, "closed"},
          {kToggleIn, 1, 1, 0, "closed"},
          {kToggleIn, 0, 0, 0, "closed"},
          {kToggleIn, 1, 0, 1, "Video#0"}}},
        {"back leaves a folder, then closes at the page's top", 0, {},
         {{kToggleIn, 1, 0, 1, "Video#0"},
          {kDown, 1, 0, 1, "Video#1"},
          {kDown, 1, 1, 1, "Video#2"},
          {kAccept, 1, 1, 1, "Video#2"},
          {kAccept, 1, 0, 1, "Video/More#0"},
          {kBack, 1, 1, 1, "Video/More#0"},
          {kBack, 1, 0, 1, "Video#2"},
          {kBack, 1, 0, 1, "closed"}}},
        {"toggle closes from a folder; reopening keeps the tab and empties the path", 0, {},
         {{kToggleIn, 1, 0, 1, "Video#0"},
          {kUp, 1, 0, 1, "Video#3"},
          {kUp, 1, 0, 1, "Video#2"},
          {kAccept, 1, 0, 1, "Video/More#0"},
          {kToggleIn, 1, 1, 1, "Video/More#0"},
          {kToggleIn, 1, 0, 1, "closed"},
          {kToggleIn, 1, 0, 1, "Video#0"},
          {kNextTab, 1, 0, 1, "Sound#0"},
          {kDown, 1, 0, 1, "Sound#1"},
          {kToggleIn, 1, 0, 1, "closed"},
          {kToggleIn, 1, 0, 1, "Sound#0"}}},
        {"tabs wrap both ways and ignore repeats", 0, {},
         {{kToggleIn, 1, 0, 1, "Video#0"},
          {kPrevTab, 1, 0, 1, "System#0"},
          {kNextTab, 1, 0, 1, "Video#0"},
          {kNextTab, 1, 1, 1, "Video#0"},
          {kDown, 1, 0, 1, "Video#1"},
          {kNextTab, 1, 0, 1, "Sound#0"},
          {kNextTab, 1, 0, 1, "System#0"},
          {kNextTab, 1, 0, 1, "Video#0"}}},
        {"an open menu takes releases and unknown inputs without acting", 0, {},
         {{kToggleIn, 1, 0, 1, "Video#0"},
          {kDown, 0, 0, 1, "Video#0"},
          {kToggleIn, 0, 0, 1, "Video#0"},
          {9, 1, 0, 1, "Video#0"},
          {-1, 1, 0, 1, "Video#0"}}},
        {"the section list moves, wraps and enters on accept", 0, {},
         {{kToggleIn, 1, 0, 1, "Video#0"},
          {kLeaveSection, 0, 0, 0, "list#0"},
          {kUp, 1, 0, 1, "list#2"},
          {kDown, 1, 1, 1, "list#0"},
          {kDown, 1, 0, 1, "list#1"},
          {kRight, 1, 0, 1, "list#1"},
          {kAccept, 1, 1, 1, "list#1"},
          {kAccept, 1, 0, 1, "Sound#0"},
          {kLeaveSection, 0, 0, 0, "list#1"},
          {kNextTab, 1, 0, 1, "System#0"},
          {kLeaveSection, 0, 0, 0, "list#2"},
          {kBack, 1, 0, 1, "closed"}}},
        {"with the skip flag disabled items are passed over", RECOMP_RUNTIME_UI_SKIP_DISABLED, {"t1", "t3"},
         {{kToggleIn, 1, 0, 1, "Video#1"},
          {kDown, 1, 0, 1, "Video#2"},
          {kDown, 1, 0, 1, "Video#1"},
          {kUp, 1, 0, 1, "Video#2"},
          {kBack, 1, 0, 1, "closed"},
          {kToggleIn, 1, 0, 1, "Video#1"}}},
        {"without the skip flag disabled items are selectable", 0, {"t1", "t2"},
         {{kToggleIn, 1, 0, 1, "Video#0"}, {kDown, 1, 0, 1, "Video#1"}}},
        {"with every row disabled the selection stays", RECOMP_RUNTIME_UI_SKIP_DISABLED, {"snd", "bal"},
         {{kToggleIn, 1, 0, 1, "Video#0"},
          {kNextTab, 1, 0, 1, "Sound#0"},
          {kDown, 1, 0, 1, "Sound#0"},
          {kUp, 1, 0, 1, "Sound#0"}}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        // Each script gets a new host and menu because the menu remembers its tab after closing,
        // which would change where the next script starts.
        MenuHost host;
        // This must come before the first step, as opening the menu already picks the first
        // enabled row when the skip flag is set.
        host.disabled.insert(script.disabled.begin(), script.disabled.end());
        Menu ui = make_menu(host, items, script.flags);
        for (std::size_t i = 0; i < script.steps.size(); ++i) {
            const Step& step = script.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (step.input == kLeaveSection) {
                recomp_runtime_ui_leave_section(ui.get());
            } else {
                EXPECT_EQ(recomp_runtime_ui_handle_input(ui.get(), step.input, step.pressed, step.repeat),
                          step.consumed);
            }
            // The state is checked after every step, so a wrong move is reported at the step that
            // made it and not at the end of the script.
            EXPECT_EQ(state(ui.get()), step.state);
        }
    }
}

TEST(RuntimeUiInput, OpenAndCloseReachTheHostOnce) {
    // The host is declared before the menu, here and in the other tests, so that it is destroyed
    // after it. Destroying an open menu calls the host once more.
    MenuHost host;
    const std::vector<RecompRuntimeUiItem> items = {make_item("t", "S", "T", kToggle)};
    Menu ui = make_menu(host, items);
    recomp_runtime_ui_close(ui.get());  // already closed
    recomp_runtime_ui_open(ui.get());
    recomp_runtime_ui_open(ui.get());
    EXPECT_EQ(recomp_runtime_ui_is_open(ui.get()), 1);
    recomp_runtime_ui_close(ui.get());
    EXPECT_EQ(recomp_runtime_ui_is_open(ui.get()), 0);
    recomp_runtime_ui_open(ui.get());
    ui.reset();  // destroying an open menu closes it
    // Three opens and two closes plus the destruction give four calls: the close of a closed menu
    // and the second open in a row stay silent.
    EXPECT_THAT(host.calls, ElementsAre("open 1", "open 0", "open 1", "open 0"));
}

// ---- Changing values ----

TEST(RuntimeUiAdjust, EachKindSteps) {
    // The items keep pointers to these arrays. Being static, they can also be used in the lambda
    // below without a capture.
    static const char* const kLabels[] = {"L0", "L1", "L2"};
    static const int kOffered[] = {0, 2};
    // Builds a choice item in one of three forms: labels for min..max, bare numbers when count is
    // 0, or labels paired with a list of offered values.
    const auto choice = [](int min, int max, std::size_t count, const int* values = nullptr) {
        RecompRuntimeUiItem item = make_item("k", "S", "K", kChoice, min, max, 1);
        item.choices = count != 0 ? kLabels : nullptr;
        item.choice_count = count;
        item.choice_values = values;
        return item;
    };
    // The direction, accept and repeat fields are handed to adjust_current unchanged. An empty set
    // means that the host must not be called at all, which is not the same as being called with
    // the old value.
    struct Case {
        const char* name;
        RecompRuntimeUiItem item;
        std::optional<int> value;  // nothing: get_value fails
        int direction, accept, repeat;
        std::optional<int> set;  // nothing: set_value is not called
    };
    // Ranges clamp and choices wrap. 98 + 5 = 103 becomes 100, and 120 - 5 = 115 becomes 100 too;
    // 0 - 5 clamps back to 0, which is no change, so nothing is set. For three choices, -8 + 1 =
    // -7 wraps to 2, where a plain C++ remainder would give -1. With 0 and 2 on offer, the value 1
    // counts as the first position, so right leads to 2.
    const Case cases[] = {
        {"toggle flips on right", make_item("k", "S", "K", kToggle), 0, 1, 0, 0, 1},
        {"toggle flips on left too", make_item("k", "S", "K", kToggle), 0, -1, 0, 0, 1},
        {"toggle flips off on accept", make_item("k", "S", "K", kToggle), 1, 1, 1, 0, 0},
        {"toggle reads any non-zero as on", make_item("k", "S", "K", kToggle), 7, 1, 0, 0, 0},
        {"toggle ignores a held key", make_item("k", "S", "K", kToggle), 0, 1, 0, 1, std::nullopt},
        {"range steps up", make_item("k", "S", "K", kRange, 0, 100, 5), 50, 1, 0, 0, 55},
        {"range repeats while held", make_item("k", "S", "K", kRange, 0, 100, 5), 50, -1, 0, 1, 45},
        {"range accept steps up", make_item("k", "S", "K", kRange, 0, 100, 5), 50, 1, 1, 0, 55},
        {"range stops at min", make_item("k", "S", "K", kRange, 0, 100, 5), 0, -1, 0, 0, std::nullopt},
        {"range clamps to max", make_item("k", "S", "K", kRange, 0, 100, 5), 98, 1, 0, 0, 100},
        {"range pulls a value above max back", make_item("k", "S", "K", kRange, 0, 100, 5), 120, -1, 0, 0, 100},
        {"range step below 1 is 1", make_item("k", "S", "K", kRange, 0, 9, 0), 3, 1, 0, 0, 4},
        {"an unknown kind is a range", make_item("k", "S", "K", 9, 0, 9, 2), 3, -1, 0, 0, 1},
        {"choice wraps past the last", choice(0, 2, 3), 2, 1, 0, 0, 0},
        {"choice wraps before the first", choice(0, 2, 3), 0, -1, 0, 0, 2},
        {"choice repeats while held", choice(0, 2, 3), 0, 1, 0, 1, 1},
        {"unlabelled choice runs min..max", choice(1, 3, 0), 3, 1, 0, 0, 1},
        {"a value far below the choices lands inside them", choice(0, 2, 3), -8, 1, 0, 0, 2},
        {"choice values: right from the last wraps", choice(0, 2, 2, kOffered), 2, 1, 0, 0, 0},
        {"choice values: left from the first wraps", choice(0, 2, 2, kOffered), 0, -1, 0, 0, 2},
        {"choice values: an unoffered value moves on from the first", choice(0, 2, 2, kOffered), 1, 1, 0, 0, 2},
        {"a choice of no values does nothing", choice(5, 2, 0), 3, 1, 0, 0, std::nullopt},
        {"a failing get_value blocks the change", make_item("k", "S", "K", kRange, 0, 9, 1), std::nullopt, 1, 0, 0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuHost host;
        // Without an entry for the key the host has no value to give, which is how a case makes
        // get_value fail.
        if (c.value) host.values["k"] = *c.value;
        const std::vector<RecompRuntimeUiItem> items = {c.item};
        Menu ui = make_menu(host, items);
        recomp_runtime_ui_open(ui.get());
        // Drops the "open 1" call, so that the list below holds nothing but what the change itself
        // caused.
        host.calls.clear();
        recomp_runtime_ui_adjust_current(ui.get(), c.direction, c.accept, c.repeat);
        if (c.set) {
            // The order is part of the contract: the new value reaches the host first, and the
            // save notice follows it.
            EXPECT_THAT(host.calls, ElementsAre("set k=" + std::to_string(*c.set), "saved"));
            EXPECT_STREQ(ui->status_text, "Saved");
            EXPECT_EQ(ui->status_ticks, RECOMP_RUNTIME_UI_RESULT_TICKS);
        } else {
            EXPECT_THAT(host.calls, IsEmpty());
            EXPECT_EQ(ui->status_ticks, 0);
        }
    }
}

TEST(RuntimeUiAdjust, DisabledItemsAndMissingCallbacksChangeNothing) {
    MenuHost host;
    // The items have values and a text so that being disabled is the one thing left that can stop
    // the change.
    host.values = {{"t", 0}, {"a", 0}};
    host.texts = {{"x", "text"}};
    host.disabled = {"t", "a", "x"};
    const std::vector<RecompRuntimeUiItem> items = {make_item("t", "S", "T", kToggle),
                                                    make_item("a", "S", "A", kAction), make_item("x", "S", "X", kText)};
    Menu ui = make_menu(host, items);
    recomp_runtime_ui_open(ui.get());
    for (std::size_t row = 0; row < items.size(); ++row) {
        // The row is set directly to put each item under the selection, without relying on how
        // input moves it.
        ui->row = row;
        recomp_runtime_ui_adjust_current(ui.get(), 1, 1, 0);
    }
    EXPECT_THAT(host.calls, ElementsAre("open 1"));
    EXPECT_EQ(ui->text_editing, 0);

    RecompRuntimeUiSpec bare = host.spec(items.data(), items.size());
    bare.set_value = nullptr;
    bare.run_action = nullptr;
    // Enabling the items again leaves the missing callbacks as the one reason for nothing to
    // happen.
    host.disabled.clear();
    host.calls.clear();
    Menu without = Menu(recomp_runtime_ui_create(&bare));
    recomp_runtime_ui_open(without.get());
    // Rows 0 and 1 are the toggle and the action, the two kinds that need the callbacks removed
    // above. The text item is left out because its callback is still there.
    for (std::size_t row = 0; row < 2; ++row) {
        without->row = row;
        recomp_runtime_ui_adjust_current(without.get(), 1, 1, 0);
    }
    EXPECT_THAT(host.calls, ElementsAre("open 1"));
    // A change that could not be made must not claim "Saved" either.
    EXPECT_EQ(without->status_ticks, 0);
}

TEST(RuntimeUiAdjust, ValueTexts) {
    static const char* const kLabels[] = {"Low", "Mid", "High"};
    static const int kValues[] = {0, 2};
    RecompRuntimeUiItem labelled = make_item("k", "S", "K", kChoice, 0, 2, 1);
    labelled.choices = kLabels;
    labelled.choice_count = 3;
    // Labels go with positions, not with values: the values 0 and 2 take the first two labels, so
    // 2 reads "Mid" here and would read "High" without the value list.
    RecompRuntimeUiItem valued = labelled;
    valued.choice_values = kValues;
    valued.choice_count = 2;
    struct Case {
        RecompRuntimeUiItem item;
        std::optional<int> value;
        std::optional<std::string> text;
        const char* shown;
    };
    // A question mark stands both for a value outside the labels, such as 3, -1 or an unoffered 1,
    // and for a value the host cannot give. A choice without labels prints its number. Actions
    // show ">" without needing a value, and a text the host does not have shows as empty.
    const Case cases[] = {
        {make_item("k", "S", "K", kToggle), 1, {}, "On"},
        {make_item("k", "S", "K", kToggle), 0, {}, "Off"},
        {labelled, 1, {}, "Mid"},
        {labelled, 3, {}, "?"},
        {labelled, -1, {}, "?"},
        {valued, 2, {}, "Mid"},
        {valued, 1, {}, "?"},
        {make_item("k", "S", "K", kChoice, 0, 9, 1), 7, {}, "7"},
        {make_item("k", "S", "K", kRange, -9, 9, 1), -5, {}, "-5"},
        {make_item("k", "S", "K", kRange, 0, 9, 1), std::nullopt, {}, "?"},
        {make_item("k", "S", "K", kAction), std::nullopt, {}, ">"},
        {make_item("k", "S", "K", kText), std::nullopt, "Brindle", "Brindle"},
        {make_item("k", "S", "K", kText), std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        MenuHost host;
        if (c.value) host.values["k"] = *c.value;
        if (c.text) host.texts["k"] = *c.text;
        const std::vector<RecompRuntimeUiItem> items = {c.item};
        Menu ui = make_menu(host, items);
        recomp_runtime_ui_open(ui.get());
        RecompRuntimeUiRow row;
        ASSERT_EQ(recomp_runtime_ui_view_row(ui.get(), 0, &row), 1);
        EXPECT_STREQ(row.value, c.shown) << "kind " << c.item.kind << " value " << c.value.value_or(-99);
        // The row points into the menu's item table, so it is valid no longer than the table
        // itself.
        EXPECT_EQ(row.item, &ui->spec.items[0]);
        EXPECT_EQ(row.enabled, 1);
    }

    MenuHost host;
    // A disabled item still gets a row and is merely marked. The item's label is null as well,
    // which has to come out as an empty string a renderer can print.
    host.disabled = {"k"};
    const std::vector<RecompRuntimeUiItem> unnamed = {make_item("k", "S", nullptr, kAction)};
    Menu ui = make_menu(host, unnamed);
    recomp_runtime_ui_open(ui.get());
    RecompRuntimeUiRow row;
    ASSERT_EQ(recomp_runtime_ui_view_row(ui.get(), 0, &row), 1);
    EXPECT_STREQ(row.label, "");
    EXPECT_EQ(row.enabled, 0);
}

// ---- Confirmation, status, toast, backdrop ----

TEST(RuntimeUiStatus, ConfirmWantsTheSameKeyWhileThePromptShows) {
    MenuHost host;
    // The first two items share a key but sit in different sections. Confirmation goes by the key
    // and not by the item's address, so either one can finish what the other began.
    const std::vector<RecompRuntimeUiItem> items = {make_item("quit", "S", "Quit", kAction),
                                                    make_item("quit", "T", "Quit too", kAction),
                                                    make_item("reset", "S", "Reset", kAction)};
    Menu ui = make_menu(host, items);
    // A null item is turned down before any prompt is set up.
    EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), nullptr, "x"), 0);
    // The first press returns 0 and only shows the prompt; with no text given the default wording
    // is used.
    EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &items[0], nullptr), 0);
    EXPECT_STREQ(ui->status_text, "Press again to confirm");
    EXPECT_EQ(ui->status_ticks, RECOMP_RUNTIME_UI_PROMPT_TICKS);
    EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &items[1], nullptr), 1);  // same key
    EXPECT_EQ(ui->pending_confirm, nullptr);

    // One key can be pending at a time. Asking for reset replaces quit, so the next quit is again
    // a first press and returns 0.
    EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &items[0], "Sure?"), 0);
    EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &items[2], "Sure?"), 0);  // restarts for reset
    EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &items[0], "Sure?"), 0);
    // Setting the ticks to 0 by hand stands in for the time running down. The pending key alone is
    // not enough: its prompt must still be on show.
    ui->status_ticks = 0;  // the prompt ran out
    EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &items[0], "Sure?"), 0);
    recomp_runtime_ui_set_status(ui.get(), "Other news");  // replaces the prompt
    EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &items[0], "Sure?"), 0);
    // The call before this one started a new prompt after the other status text, and nothing came
    // between, so this second press counts.
    EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &items[0], "Sure?"), 1);

    recomp_runtime_ui_confirm(ui.get(), &items[0], "Sure?");
    // The menu was closed up to this point, which shows that confirming does not need an open one.
    // It is opened first so that the close that follows is a real one.
    recomp_runtime_ui_open(ui.get());
    recomp_runtime_ui_close(ui.get());  // closing drops the prompt
    EXPECT_EQ(ui->pending_confirm, nullptr);
    EXPECT_EQ(ui->status_ticks, 0);
    EXPECT_STREQ(ui->status_text, "");
}

TEST(RuntimeUiStatus, StatusToastAndBackdropLimits) {
    MenuHost host;
    const std::vector<RecompRuntimeUiItem> items = {make_item("t", "S", "T", kToggle)};
    Menu ui = make_menu(host, items);
    // A new menu starts with a partly dimmed backdrop at full opacity, before any call to
    // set_backdrop.
    EXPECT_FLOAT_EQ(ui->backdrop_dim, 150.0f / 255.0f);
    EXPECT_FLOAT_EQ(ui->backdrop_opacity, 1.0f);

    // Longer than each of the three text buffers filled below, so every one of them has to cut it.
    const std::string long_text(400, 'x');
    // A non-zero age is planted to show that a new status starts its age from 0 again.
    ui->status_age = 0.5f;
    recomp_runtime_ui_set_status(ui.get(), long_text.c_str());
    // 47 characters plus the terminator make 48 bytes.
    EXPECT_EQ(std::string(ui->status_text), long_text.substr(0, 47));
    // An ordinary status stays twice as long as the 90 ticks given to "Saved".
    EXPECT_EQ(ui->status_ticks, 180);
    EXPECT_EQ(ui->status_age, 0.0f);
    recomp_runtime_ui_set_status(ui.get(), "");
    // An empty text clears the status at once instead of showing a blank one for the usual time.
    EXPECT_EQ(ui->status_ticks, 0);
    recomp_runtime_ui_set_status(ui.get(), nullptr);
    EXPECT_STREQ(ui->status_text, "");

    EXPECT_EQ(recomp_runtime_ui_toast_visible(ui.get()), 0);
    recomp_runtime_ui_set_toast(ui.get(), long_text.c_str(), long_text.c_str());
    EXPECT_EQ(std::string(ui->toast_title), long_text.substr(0, 95));
    EXPECT_EQ(std::string(ui->toast_body), long_text.substr(0, 319));
    // Either part is enough to make the toast visible. Each call replaces both parts, so this one
    // also removes the long title, and the last call hides the toast by emptying the two together.
    recomp_runtime_ui_set_toast(ui.get(), nullptr, "body only");
    EXPECT_EQ(recomp_runtime_ui_toast_visible(ui.get()), 1);
    recomp_runtime_ui_set_toast(ui.get(), "title only", "");
    EXPECT_EQ(recomp_runtime_ui_toast_visible(ui.get()), 1);
    recomp_runtime_ui_set_toast(ui.get(), "", nullptr);
    EXPECT_EQ(recomp_runtime_ui_toast_visible(ui.get()), 0);

    struct Case {
        float in, out;
    };
    // Both settings are held to 0..1: -0.5 becomes 0 and 1.5 becomes 1. NaN needs a rule of its
    // own, because every ordered comparison with it is false and a plain clamp would let it
    // through.
    for (const Case c : {Case{-0.5f, 0.0f}, Case{0.25f, 0.25f}, Case{1.5f, 1.0f}, Case{std::nanf(""), 0.0f}}) {
        recomp_runtime_ui_set_backdrop(ui.get(), c.in, c.in);
        EXPECT_EQ(ui->backdrop_dim, c.out) << c.in;
        EXPECT_EQ(ui->backdrop_opacity, c.out) << c.in;
    }
}

// ---- Text editing ----

TEST(RuntimeUiText, EditingAndCommitting) {
    MenuHost host;
    const std::string long_text(200, 'y');
    // The key "gone" is left out on purpose, so that reading its text fails.
    host.texts = {{"name", "Brindle"}, {"long", long_text}};
    const std::vector<RecompRuntimeUiItem> items = {make_item("name", "S", "Name", kText),
                                                    make_item("long", "S", "Long", kText),
                                                    make_item("gone", "S", "Gone", kText)};
    Menu ui = make_menu(host, items);
    recomp_runtime_ui_open(ui.get());
    EXPECT_EQ(recomp_runtime_ui_wants_text_input(ui.get()), 0);
    recomp_runtime_ui_adjust_current(ui.get(), 1, 0, 0);  // right does not start an edit
    recomp_runtime_ui_adjust_current(ui.get(), 1, 1, 1);  // nor does a held accept
    EXPECT_EQ(ui->text_editing, 0);
    // A fresh accept is what starts an edit, and the buffer is filled with the host's current text
    // at that moment.
    recomp_runtime_ui_handle_input(ui.get(), RECOMP_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(recomp_runtime_ui_wants_text_input(ui.get()), 1);
    EXPECT_STREQ(ui->text_buffer, "Brindle");

    // The edit of the first row is still running. Accept on another row starts a new one and
    // refills the buffer, which holds 127 characters and the terminator.
    ui->row = 1;
    recomp_runtime_ui_adjust_current(ui.get(), 1, 1, 0);
    EXPECT_EQ(std::string(ui->text_buffer), long_text.substr(0, 127));
    ui->row = 2;
    recomp_runtime_ui_adjust_current(ui.get(), 1, 1, 0);  // the host cannot answer
    EXPECT_STREQ(ui->text_buffer, "");
    // A failed read does not block the edit: the user starts from an empty buffer.
    EXPECT_EQ(ui->text_editing, 1);

    // The text is cut to the caller's buffer. A failed read empties it, so the "Bri" left by the
    // call before does not stay behind.
    char small[4];
    recomp_runtime_ui_current_text(ui.get(), &items[0], small, sizeof small);
    EXPECT_STREQ(small, "Bri");
    recomp_runtime_ui_current_text(ui.get(), &items[2], small, sizeof small);
    EXPECT_STREQ(small, "");

    host.calls.clear();
    // The item and text come from the arguments, not from the selected row or the edit buffer: row
    // 2 is selected here while "name" is written.
    EXPECT_EQ(recomp_runtime_ui_commit_text(ui.get(), &items[0], "Vault"), 1);
    EXPECT_THAT(host.calls, ElementsAre("commit name=Vault", "saved"));
    EXPECT_EQ(host.texts["name"], "Vault");
    EXPECT_STREQ(ui->status_text, "Saved");
    EXPECT_EQ(ui->status_ticks, 90);
    EXPECT_EQ(ui->text_editing, 1);  // the renderer ends the edit
    // A null item or a null text is refused with 0, the same result as a host that says no.
    EXPECT_EQ(recomp_runtime_ui_commit_text(ui.get(), nullptr, "x"), 0);
    EXPECT_EQ(recomp_runtime_ui_commit_text(ui.get(), &items[0], nullptr), 0);

    // An edit still in progress ends with the menu, so the host is no longer told to deliver text
    // input.
    recomp_runtime_ui_close(ui.get());
    EXPECT_EQ(ui->text_editing, 0);
    EXPECT_EQ(recomp_runtime_ui_wants_text_input(ui.get()), 0);
}

// ---- Callbacks that refuse ----

TEST(RuntimeUiRefusals, AFailedChangeShowsNothing) {
    // Each case makes one callback refuse and names the single call expected from it. The refuse
    // functions capture nothing, so they fit a plain function pointer.
    struct Case {
        const char* name;
        void (*refuse)(MenuHost&);
        std::size_t row;
        bool commit;
        const char* call;
    };
    // The row numbers follow the item table below. Accept on the range steps from 10 by 5, hence
    // "set vol=15" as the value asked for.
    const Case cases[] = {
        {"set_value", [](MenuHost& h) { h.refuse_set = true; }, 0, false, "set vol=15"},
        {"run_action", [](MenuHost& h) { h.refuse_run = true; }, 1, false, "run reset"},
        {"commit_text", [](MenuHost& h) { h.refuse_commit = true; }, 2, true, "commit name=New"},
    };
    const std::vector<RecompRuntimeUiItem> items = {make_item("vol", "S", "Volume", kRange, 0, 100, 5),
                                                    make_item("reset", "S", "Reset", kAction),
                                                    make_item("name", "S", "Name", kText)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuHost host;
        host.values = {{"vol", 10}};
        host.texts = {{"name", "Old"}};
        c.refuse(host);
        Menu ui = make_menu(host, items);
        recomp_runtime_ui_open(ui.get());
        host.calls.clear();
        // Picks the item for the accept press. The commit case passes its item directly and would
        // work from any row.
        ui->row = c.row;
        if (c.commit) {
            EXPECT_EQ(recomp_runtime_ui_commit_text(ui.get(), &items[2], "New"), 0);
        } else {
            recomp_runtime_ui_handle_input(ui.get(), RECOMP_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
        }
        EXPECT_THAT(host.calls, ElementsAre(c.call));  // asked once, and no "saved"
        EXPECT_EQ(ui->status_ticks, 0);
        EXPECT_STREQ(ui->status_text, "");
        // The old values must survive in the host, and both are checked in every case, so a change
        // to the wrong item is caught as well.
        EXPECT_EQ(host.values["vol"], 10);
        EXPECT_EQ(host.texts["name"], "Old");
    }
}

TEST(RuntimeUiRefusals, CreationNeedsItemsAndANullMenuDoesNothing) {
    MenuHost host;
    const RecompRuntimeUiItem item = make_item("t", "S", "T", kToggle);
    // Two halves of one rule: here a real table with a count of 0, further down a count of 1 with
    // no table. Either is enough for create to return null.
    RecompRuntimeUiSpec spec = host.spec(&item, 0);
    EXPECT_EQ(recomp_runtime_ui_create(nullptr), nullptr);
    EXPECT_EQ(recomp_runtime_ui_create(&spec), nullptr);
    spec = host.spec(nullptr, 1);
    EXPECT_EQ(recomp_runtime_ui_create(&spec), nullptr);

    RecompRuntimeUi* none = nullptr;
    // The text shows which calls touch the caller's buffer when there is no menu: current_text
    // leaves it alone, while page_entry empties it.
    char buf[8] = "keep";
    int value = 5;
    RecompRuntimeUiRow row{};
    recomp_runtime_ui_destroy(none);
    recomp_runtime_ui_open(none);
    recomp_runtime_ui_close(none);
    recomp_runtime_ui_adjust_current(none, 1, 1, 0);
    recomp_runtime_ui_set_status(none, "x");
    recomp_runtime_ui_set_toast(none, "x", "y");
    recomp_runtime_ui_set_backdrop(none, 1, 1);
    recomp_runtime_ui_set_input_family(none, 2);
    recomp_runtime_ui_enter_section(none, 0);
    recomp_runtime_ui_leave_section(none);
    recomp_runtime_ui_current_text(none, &item, buf, sizeof buf);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(recomp_runtime_ui_is_open(none), 0);
    EXPECT_EQ(recomp_runtime_ui_input_family(none), 0);
    EXPECT_EQ(recomp_runtime_ui_wants_text_input(none), 0);
    // Input 0 is the toggle press, which would open a real menu. Without one it is reported as not
    // consumed, so the caller can use the key itself.
    EXPECT_EQ(recomp_runtime_ui_handle_input(none, 0, 1, 0), 0);
    EXPECT_EQ(recomp_runtime_ui_item_enabled(none, &item), 0);
    EXPECT_EQ(recomp_runtime_ui_current_value(none, &item, &value), 0);
    EXPECT_EQ(recomp_runtime_ui_commit_text(none, &item, "x"), 0);
    EXPECT_EQ(recomp_runtime_ui_confirm(none, &item, "x"), 0);
    EXPECT_EQ(recomp_runtime_ui_toast_visible(none), 0);
    EXPECT_EQ(recomp_runtime_ui_open_section(none, "S"), 0);
    EXPECT_EQ(recomp_runtime_ui_section_item_count(none, 0), 0u);
    EXPECT_EQ(recomp_runtime_ui_section_item(none, 0, 0), nullptr);
    EXPECT_EQ(recomp_runtime_ui_page_entry_count(none), 0u);
    EXPECT_EQ(recomp_runtime_ui_page_entry(none, 0, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(recomp_runtime_ui_enter_folder(none, 0), 0);
    EXPECT_EQ(recomp_runtime_ui_leave_folder(none), 0);
    recomp_runtime_ui_page_title(none, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(recomp_runtime_ui_view_row_count(none), 0u);
    EXPECT_EQ(recomp_runtime_ui_view_selected_row(none), 0u);
    EXPECT_EQ(recomp_runtime_ui_view_row(none, 0, &row), 0);
    // The failed creations and the calls on a null menu must leave no trace in the host.
    EXPECT_THAT(host.calls, IsEmpty());
}

}  // namespace
