// The standard settings items: which items a mask gives and in what order,
// their ranges, the offered view modes, the press-twice actions and the
// host's own items.
#include "src/runtime/host/runtime_ui_standard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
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

// The 64-bit one matters: flags go up to bit 63, and shifting a plain int that far would be
// undefined.
constexpr std::uint64_t bit(int n) { return std::uint64_t{1} << n; }
// Bits 0 to 21 set, every bit that can name a standard item. Together they give 23 items, not 22,
// because bit 19 stands for two.
constexpr std::uint64_t kAllStandard = bit(22) - 1;

// The second item's section is a path: "Game" is the section and "Timer" a folder inside it, so
// the two items add one section between them.
const RecompRuntimeUiItem kExtras[] = {
    make_item("game.rumble", "Game", "Rumble", RECOMP_RUNTIME_UI_TOGGLE),
    make_item("game.timer", "Game/Timer", "Timer", RECOMP_RUNTIME_UI_TOGGLE),
};

// The braces zero whatever is not set here, so by default there are no extra items, no view modes,
// no labels of the host's own and maxima of 0. Tests override what they need afterwards. The base
// carries the host's address as user data, so the host must stay alive while the menu is used; the
// tests declare it first.
RecompRuntimeUiStandardSpec standard(MenuHost& host, std::uint64_t flags) {
    RecompRuntimeUiStandardSpec spec{};
    spec.base = host.spec(nullptr, 0);
    spec.flags = flags;
    return spec;
}

// Takes a reference, so a null spec can't be passed through here. The result is a null Menu when
// the spec yields no items.
Menu create(const RecompRuntimeUiStandardSpec& spec) { return Menu(recomp_runtime_ui_create_standard(&spec)); }

std::vector<std::string> keys(const RecompRuntimeUi* ui) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ui->spec.item_count; ++i) out.push_back(ui->spec.items[i].key);
    return out;
}

// Compares the text of the keys, not their addresses. The pointer returned leads into the menu's
// own table, so it must not be used after the menu is gone; an unknown key gives null.
const RecompRuntimeUiItem* find(const RecompRuntimeUi* ui, const std::string& key) {
    for (std::size_t i = 0; i < ui->spec.item_count; ++i) {
        if (key == ui->spec.items[i].key) return &ui->spec.items[i];
    }
    return nullptr;
}

TEST(RuntimeUiStandard, MaskGivesTheItemsInTableOrder) {
    // keys and sections are both compared in order. A section is listed once, where its first item
    // appears, and without any folder part.
    struct Case {
        const char* name;
        std::uint64_t flags;
        bool extras;
        std::vector<std::string> keys;
        std::vector<std::string> sections;
    };
    // The order of the items is not the order of the bits: in the full list the two items of bit
    // 19 come fifth and sixth, ahead of all graphics, audio and system items.
    const Case cases[] = {
        {"the host's items alone", 0, true, {"game.rumble", "game.timer"}, {"Game"}},
        {"bit 19 gives two items", bit(19), false, {"display.menu_dim", "display.menu_opacity"}, {"Display"}},
        {"bits without items only widen the table", bit(0) | bit(22) | bit(63), false, {"display.fullscreen"},
         {"Display"}},
        {"the state slot sits between resume and save state", bit(13) | bit(21) | bit(12), false,
         {"system.resume", "system.state_slot", "system.save_state"}, {"System"}},
        {"every standard item, then the host's",
         kAllStandard,
         true,
         {"display.fullscreen",       "display.window_scale",     "display.view_mode",
          "display.widescreen_hud",   "display.menu_dim",         "display.menu_opacity",
          "graphics.integer_scale",   "graphics.linear_filter",   "graphics.texture_filter",
          "graphics.fmv_filter",      "graphics.resolution_scale", "graphics.color_correction",
          "graphics.lcd_ghosting",    "audio.enabled",            "audio.volume",
          "system.resume",            "system.state_slot",        "system.save_state",
          "system.load_state",        "system.pause_in_menu",     "system.reset",
          "system.return_to_launcher", "system.quit",             "game.rumble",
          "game.timer"},
         {"Display", "Graphics", "Audio", "System", "Game"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuHost host;
        RecompRuntimeUiStandardSpec spec = standard(host, c.flags);
        if (c.extras) {
            spec.extra_items = kExtras;
            spec.extra_count = 2;
        }
        Menu ui = create(spec);
        // Stops the test here on a null menu, since the checks below read through the pointer.
        ASSERT_NE(ui, nullptr);
        EXPECT_THAT(keys(ui.get()), ElementsAreArray(c.keys));
        EXPECT_THAT(std::vector<std::string>(ui->sections, ui->sections + ui->section_count),
                    ElementsAreArray(c.sections));
        EXPECT_EQ(recomp_runtime_ui_is_open(ui.get()), 0);
    }
}

TEST(RuntimeUiStandard, NoItemsNoMenu) {
    MenuHost host;
    EXPECT_EQ(recomp_runtime_ui_create_standard(nullptr), nullptr);
    EXPECT_EQ(create(standard(host, 0)), nullptr);
    EXPECT_EQ(create(standard(host, bit(22) | bit(40) | bit(63))), nullptr);
    // A count without a table must be treated as no extra items, not read through the null
    // pointer.
    RecompRuntimeUiStandardSpec counted_only = standard(host, 0);
    counted_only.extra_count = 2;  // but no table to copy
    EXPECT_EQ(create(counted_only), nullptr);
}

TEST(RuntimeUiStandard, RangesAndTheirDefaults) {
    MenuHost host;
    RecompRuntimeUiStandardSpec spec = standard(host, kAllStandard);
    // Zero and negative maxima both mean "use the default": -3 gives a window scale of up to 8
    // and, below, 0 gives 10 state slots. The 4 for the resolution scale is positive and is kept
    // as it is.
    spec.window_scale_max = -3;
    spec.resolution_scale_max = 4;
    spec.state_slot_max = 0;
    Menu ui = create(spec);
    // For a choice, max is the last index, one less than the number of choices: 3 choices run from
    // 0 to 2. Other kinds have no choices, and an action has no range at all, so its numbers are
    // all 0.
    struct Case {
        const char* key;
        int kind, min, max, step;
        std::size_t choices;
    };
    const Case cases[] = {
        {"display.fullscreen", RECOMP_RUNTIME_UI_CHOICE, 0, 2, 1, 3},
        {"display.window_scale", RECOMP_RUNTIME_UI_RANGE, 1, 8, 1, 0},
        {"display.menu_dim", RECOMP_RUNTIME_UI_RANGE, 0, 100, 10, 0},
        {"graphics.texture_filter", RECOMP_RUNTIME_UI_CHOICE, 0, 1, 1, 2},
        {"graphics.fmv_filter", RECOMP_RUNTIME_UI_CHOICE, 0, 3, 1, 4},
        {"graphics.resolution_scale", RECOMP_RUNTIME_UI_RANGE, 1, 4, 1, 0},
        {"audio.volume", RECOMP_RUNTIME_UI_RANGE, 0, 100, 5, 0},
        {"system.state_slot", RECOMP_RUNTIME_UI_RANGE, 1, 10, 1, 0},
        {"system.pause_in_menu", RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, 0},
        {"system.reset", RECOMP_RUNTIME_UI_ACTION, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const RecompRuntimeUiItem* item = find(ui.get(), c.key);
        ASSERT_NE(item, nullptr) << c.key;
        EXPECT_EQ(item->kind, c.kind) << c.key;
        EXPECT_EQ(item->min, c.min) << c.key;
        EXPECT_EQ(item->max, c.max) << c.key;
        EXPECT_EQ(item->step, c.step) << c.key;
        EXPECT_EQ(item->choice_count, c.choices) << c.key;
    }
    // The first menu was built from the old values, so a second one is needed to see positive
    // maxima replace the defaults, both below (3 instead of 8) and above (12 instead of 10).
    spec.window_scale_max = 3;
    spec.state_slot_max = 12;
    Menu wider = create(spec);
    EXPECT_EQ(find(wider.get(), "display.window_scale")->max, 3);
    EXPECT_EQ(find(wider.get(), "system.state_slot")->max, 12);
    EXPECT_EQ(find(wider.get(), "graphics.resolution_scale")->max, 4);
}

// Bit n of view_modes offers the mode with value n. Native is there whatever the mask says, and
// only bits 1 and 2 add anything: mask 6 gives values 0, 1, 2, while bits 0, 3 and 31 leave just
// Native.
TEST(RuntimeUiStandard, ViewModesOffered) {
    struct Case {
        std::uint32_t view_modes;
        const char* fixed_label;
        std::vector<std::string> labels;
        std::vector<int> values;
    };
    const Case cases[] = {
        {0, nullptr, {"Native"}, {0}},
        {4, nullptr, {"Native", "Adaptive"}, {0, 2}},
        {2, "Wide", {"Native", "Wide"}, {0, 1}},
        {6, nullptr, {"Native", "16:9 fixed", "Adaptive"}, {0, 1, 2}},
        {1 | 8 | 0x80000000u, nullptr, {"Native"}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view_modes);
        MenuHost host;
        RecompRuntimeUiStandardSpec spec = standard(host, bit(RECOMP_RUNTIME_UI_STD_VIEW_MODE));
        spec.view_modes = c.view_modes;
        spec.fixed_label = c.fixed_label;
        Menu ui = create(spec);
        const RecompRuntimeUiItem& item = ui->spec.items[0];
        ASSERT_EQ(item.choice_count, c.labels.size());
        EXPECT_THAT(std::vector<std::string>(item.choices, item.choices + item.choice_count),
                    ElementsAreArray(c.labels));
        // The values are needed beside the labels because position and value can differ: with mask
        // 4, Adaptive is the second choice but has the value 2.
        EXPECT_THAT(std::vector<int>(item.choice_values, item.choice_values + item.choice_count),
                    ElementsAreArray(c.values));
    }
}

TEST(RuntimeUiStandard, ViewModeCyclesThroughTheOfferedOnes) {
    MenuHost host;
    RecompRuntimeUiStandardSpec spec = standard(host, bit(RECOMP_RUNTIME_UI_STD_VIEW_MODE));
    spec.view_modes = 4;
    spec.native_label = "Original";
    Menu ui = create(spec);
    recomp_runtime_ui_open(ui.get());
    host.calls.clear();
    struct Step {
        int value;
        int direction;
        const char* shown;
        const char* set;
    };
    // Mask 4 offers the values 0 and 2, and stepping wraps at both ends: forward from 2 leads to
    // 0, back from 0 leads to 2. The value 1 is shown as "?" and counts as position 0, so one step
    // forward lands on 2.
    const Step steps[] = {
        {0, 1, "Original", "set display.view_mode=2"},
        {2, 1, "Adaptive", "set display.view_mode=0"},
        {0, -1, "Original", "set display.view_mode=2"},
        {1, 1, "?", "set display.view_mode=2"},  // not offered: moves on from the first
    };
    for (const Step& s : steps) {
        // Set afresh for each step, so no step relies on what the one before it wrote.
        host.values["display.view_mode"] = s.value;
        RecompRuntimeUiRow row;
        ASSERT_EQ(recomp_runtime_ui_view_row(ui.get(), 0, &row), 1);
        EXPECT_STREQ(row.value, s.shown);
        // Drops whatever reading the row may have recorded, leaving only the calls made by the
        // adjustment: the set, then the save notice.
        host.calls.clear();
        recomp_runtime_ui_adjust_current(ui.get(), s.direction, 0, 0);
        EXPECT_THAT(host.calls, ElementsAre(s.set, "saved")) << s.value;
    }
}

TEST(RuntimeUiStandard, LeavingTheGameWantsTwoPresses) {
    MenuHost host;
    Menu ui = create(standard(host, bit(RECOMP_RUNTIME_UI_STD_RESET) | bit(RECOMP_RUNTIME_UI_STD_RETURN_TO_LAUNCHER) |
                                        bit(RECOMP_RUNTIME_UI_STD_QUIT)));
    ASSERT_EQ(recomp_runtime_ui_open_section(ui.get(), "System"), 1);
    EXPECT_THAT(view_rows(ui.get()), ElementsAre("Reset game", "Return to launcher", "Quit game"));
    host.calls.clear();
    // A fresh press: the 1 means pressed and the last 0 means not a repeat from a held button.
    const auto press = [&](int input) { recomp_runtime_ui_handle_input(ui.get(), input, 1, 0); };
    constexpr int kAccept = RECOMP_RUNTIME_UI_INPUT_ACCEPT;

    press(kAccept);  // reset needs no second press
    EXPECT_THAT(host.calls, ElementsAre("run system.reset"));
    EXPECT_STREQ(ui->status_text, "Done");
    EXPECT_EQ(ui->status_ticks, RECOMP_RUNTIME_UI_RESULT_TICKS);

    // The calls are not cleared again in this test, so each later IsEmpty covers every press since
    // the reset, and the final check proves that the whole sequence ran one action exactly once.
    host.calls.clear();
    press(RECOMP_RUNTIME_UI_INPUT_DOWN);
    press(kAccept);
    EXPECT_THAT(host.calls, IsEmpty());
    EXPECT_STREQ(ui->status_text, "Press again for the launcher");
    EXPECT_EQ(ui->status_ticks, RECOMP_RUNTIME_UI_PROMPT_TICKS);
    recomp_runtime_ui_handle_input(ui.get(), kAccept, 1, 1);  // a held button is no second press
    EXPECT_THAT(host.calls, IsEmpty());

    press(RECOMP_RUNTIME_UI_INPUT_DOWN);
    press(kAccept);  // quit's prompt replaces the launcher's
    EXPECT_STREQ(ui->status_text, "Press again to quit");
    // Only one action can wait for its second press. Asking to quit has dropped the launcher's
    // request, so going back and accepting must prompt again instead of leaving the game.
    press(RECOMP_RUNTIME_UI_INPUT_UP);
    press(kAccept);
    EXPECT_THAT(host.calls, IsEmpty());
    EXPECT_STREQ(ui->status_text, "Press again for the launcher");

    // The request lasts only as long as its prompt. With the ticks at 0 the next press counts as a
    // first one and prompts again, and only the press after that runs the action.
    ui->status_ticks = 0;  // three seconds went by
    press(kAccept);
    EXPECT_THAT(host.calls, IsEmpty());
    press(kAccept);
    EXPECT_THAT(host.calls, ElementsAre("run system.return_to_launcher"));
    EXPECT_STREQ(ui->status_text, "Done");
    EXPECT_EQ(ui->pending_confirm, nullptr);
}

TEST(RuntimeUiStandard, TheHostsItemsAreCopied) {
    MenuHost host;
    // A local copy that can be changed after the menu is made, without touching the table the
    // other tests share.
    RecompRuntimeUiItem extras[] = {kExtras[0], kExtras[1]};
    RecompRuntimeUiStandardSpec spec = standard(host, bit(RECOMP_RUNTIME_UI_STD_VOLUME));
    spec.extra_items = extras;
    spec.extra_count = 2;
    spec.base.title = "Brindle";
    spec.base.flags = RECOMP_RUNTIME_UI_SKIP_DISABLED;
    Menu ui = create(spec);
    // These replace pointers in the host's array. A menu that kept the array's address would show
    // the new label and key below; one with its own table still has the old ones.
    extras[0].label = "Changed";
    extras[1].key = "changed";
    // One standard item and the two extras. The volume comes first, so the host's items are at 1
    // and 2; the count is asserted before they are indexed.
    ASSERT_EQ(ui->spec.item_count, 3u);
    EXPECT_STREQ(ui->spec.items[1].label, "Rumble");
    EXPECT_STREQ(ui->spec.items[2].key, "game.timer");
    EXPECT_STREQ(ui->spec.title, "Brindle");
    EXPECT_EQ(ui->spec.flags, RECOMP_RUNTIME_UI_SKIP_DISABLED);
    EXPECT_EQ(ui->spec.user_data, &host);
    ASSERT_EQ(recomp_runtime_ui_open_section(ui.get(), "Game"), 1);
    // A folder appears in its parent section as one row with its name in brackets, in place of the
    // items inside it.
    EXPECT_THAT(view_rows(ui.get()), ElementsAre("Rumble", "[Timer]"));
}

}  // namespace
