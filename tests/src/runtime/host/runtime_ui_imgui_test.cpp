// The settings menu drawn with Dear ImGui, run with no back-end: a context
// with a display size, a frame time and a built font atlas, and frames of
// NewFrame, the menu and Render. Checked through the menu's window, the
// model it writes back and the frame's draw data.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/runtime/host/runtime_ui.h"
#include "src/runtime/host/runtime_ui_imgui_layout.h"
#include "tests/src/runtime/host/menu_host.h"
#include "tests/support/imgui_frame.h"

namespace {

using korvane::menu_imgui::hint_prompts;
using korvane::menu_imgui::menu_layout;
using korvane::menu_imgui::MenuLayout;
using korvane::menu_imgui::row_value_text;
using korvane::menu_imgui::upper;
using menu_test::kFullscreenAndVolume;
using menu_test::make_item;
using menu_test::Menu;
using menu_test::MenuHost;

constexpr int kEscape = 1;
constexpr int kEnter = 2;

// A Dear ImGui context as the window sets it up, without a platform or
// renderer back-end: three fonts (body, bold, title) in a built atlas.
struct ImGuiFrame : kvtest::ImGuiFrame {
    ImGuiFrame(float w, float h) : kvtest::ImGuiFrame(w, h, 3) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Escape] = kEscape;
        io.KeyMap[ImGuiKey_Enter] = kEnter;
    }

    void frame(RecompRuntimeUi* ui, float dt = 1.0f / 60.0f) {
        kvtest::ImGuiFrame::frame([ui] { recomp_runtime_ui_render_imgui(ui); }, dt);
    }
    void click(RecompRuntimeUi* ui, ImVec2 at) {
        kvtest::ImGuiFrame::click([ui] { recomp_runtime_ui_render_imgui(ui); }, at);
    }
    // The menu's window as last drawn, or null when it was not drawn.
    static ImGuiWindow* menu_window() { return window("##recomp-runtime-ui"); }
};

Menu make_imgui_menu(MenuHost& host, const std::vector<RecompRuntimeUiItem>& items) {
    const RecompRuntimeUiSpec spec = host.spec(items.data(), items.size());
    return Menu(recomp_runtime_ui_create(&spec));
}

TEST(ImGuiMenu, MeasuresFollowTheViewportOrTheDisplay) {
    MenuHost host;
    Menu ui = make_imgui_menu(host, kFullscreenAndVolume);
    const MenuLayout small = menu_layout(*ui, 640.0f, 400.0f, 1.0f);
    EXPECT_FLOAT_EQ(small.s, 0.5f);
    EXPECT_FLOAT_EQ(small.title_size, 28.0f);
    EXPECT_FLOAT_EQ(small.body_size, 15.0f);
    EXPECT_FLOAT_EQ(small.small_size, 13.0f);
    EXPECT_FLOAT_EQ(small.badge_size, 12.0f);

    recomp_runtime_ui_set_viewport(ui.get(), 100.0f, 50.0f, 960.0f, 640.0f);
    const MenuLayout fitted = menu_layout(*ui, 1920.0f, 1080.0f, 1.0f);
    EXPECT_FLOAT_EQ(fitted.s, 0.75f);
    EXPECT_FLOAT_EQ(fitted.min_x, 130.0f);
    EXPECT_FLOAT_EQ(fitted.max_x, 1030.0f);
    EXPECT_FLOAT_EQ(fitted.min_y, 72.5f);
    EXPECT_FLOAT_EQ(fitted.max_y, 667.5f);
    // Half-way in, the panel still sits 13 * s lower.
    EXPECT_FLOAT_EQ(menu_layout(*ui, 1920.0f, 1080.0f, 0.5f).min_y, 72.5f + 13.0f * 0.75f);

    recomp_runtime_ui_set_viewport(ui.get(), 100.0f, 50.0f, 0.0f, 640.0f);
    const MenuLayout whole = menu_layout(*ui, 1280.0f, 800.0f, 1.0f);
    EXPECT_FLOAT_EQ(whole.s, 1.0f);
    EXPECT_FLOAT_EQ(whole.min_x, 40.0f);
    EXPECT_FLOAT_EQ(whole.min_y, 30.0f);
}

TEST(ImGuiMenu, PanelWindowSlidesInOnEveryOpening) {
    MenuHost host;
    Menu ui = make_imgui_menu(host, kFullscreenAndVolume);
    ImGuiFrame imgui(1920.0f, 1080.0f);
    recomp_runtime_ui_set_viewport(ui.get(), 100.0f, 50.0f, 960.0f, 640.0f);
    recomp_runtime_ui_open(ui.get());
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        imgui.frame(ui.get());
        ASSERT_NE(ImGuiFrame::menu_window(), nullptr);
        EXPECT_GT(ImGuiFrame::menu_window()->Pos.y, 72.5f + 10.0f);
        for (int i = 0; i < 60; ++i) imgui.frame(ui.get());
        const ImGuiWindow* w = ImGuiFrame::menu_window();
        // ImGui places windows on whole units; the panel itself is drawn at 72.5.
        EXPECT_NEAR(w->Pos.x, 130.0f, 1.0f);
        EXPECT_NEAR(w->Pos.y, 72.5f, 1.0f);
        EXPECT_NEAR(w->Size.x, 900.0f, 1.0f);
        EXPECT_NEAR(w->Size.y, 595.0f, 1.0f);
        recomp_runtime_ui_close(ui.get());
        imgui.frame(ui.get());
        EXPECT_EQ(ImGuiFrame::menu_window(), nullptr);
        recomp_runtime_ui_open(ui.get());
    }
}

TEST(ImGuiMenu, StatusLastsOneAndAHalfSecondsAtAnyFrameRate) {
    for (const float fps : {30.0f, 60.0f, 144.0f, 47.0f}) {
        SCOPED_TRACE(fps);
        MenuHost host;
        Menu ui = make_imgui_menu(host, kFullscreenAndVolume);
        ImGuiFrame imgui(1280.0f, 800.0f);
        recomp_runtime_ui_open(ui.get());
        ui->status_ticks = 90;
        std::snprintf(ui->status_text, sizeof ui->status_text, "Saved");
        int frames = 0;
        while (ui->status_ticks > 0 && frames < 1000) {
            imgui.frame(ui.get(), 1.0f / fps);
            ++frames;
        }
        EXPECT_NEAR(frames / fps, 1.5f, 1.0f / fps + 1e-4f);
    }
    // A stall is clamped to a tenth of a second: six ticks.
    MenuHost host;
    Menu ui = make_imgui_menu(host, kFullscreenAndVolume);
    ImGuiFrame imgui(1280.0f, 800.0f);
    recomp_runtime_ui_open(ui.get());
    ui->status_ticks = 90;
    std::snprintf(ui->status_text, sizeof ui->status_text, "Saved");
    imgui.frame(ui.get(), 1.0f);
    EXPECT_EQ(ui->status_ticks, 84);
}

// The mouse over the middle of the row slot `k` of a page without folders.
ImVec2 row_point(const RecompRuntimeUi& ui, float x_fraction, int k) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const MenuLayout l = menu_layout(ui, display.x, display.y, 1.0f);
    return ImVec2(l.left + x_fraction * (l.split - l.left), l.content_top + l.row_height * (float(k) + 0.4f));
}

TEST(ImGuiMenu, ScrolledPageKeepsTheSelectedRowAtTheBottom) {
    std::vector<std::string> labels;
    for (int i = 0; i < 12; ++i) labels.push_back("Row " + std::to_string(i));
    std::vector<RecompRuntimeUiItem> items;
    for (const std::string& label : labels)
        items.push_back(make_item("", "List", label.c_str(), RECOMP_RUNTIME_UI_ACTION));
    MenuHost host;
    Menu ui = make_imgui_menu(host, items);
    ImGuiFrame imgui(400.0f, 270.0f);  // the row area holds five rows
    const MenuLayout l = menu_layout(*ui, 400.0f, 270.0f, 1.0f);
    ASSERT_EQ(int((l.rows_bottom - l.content_top) / l.row_height), 5);
    recomp_runtime_ui_open(ui.get());
    for (int i = 0; i < 60; ++i) imgui.frame(ui.get());
    // Hovering a row selects it: the slot under the mouse tells which row is drawn there.
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        ui->row = 9;
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        imgui.frame(ui.get());
        ImGui::GetIO().MousePos = row_point(*ui, 0.25f, k);
        imgui.frame(ui.get());
        EXPECT_EQ(ui->row, k < 5 ? std::size_t(5 + k) : 9u);
    }
}

// A pointer resting over a row from before the menu opened leaves the
// selection to the keys; once it moves, the row under it is chosen.
TEST(ImGuiMenu, ARestingPointerLeavesTheSelectionToTheKeys) {
    std::vector<std::string> labels;
    for (int i = 0; i < 6; ++i) labels.push_back("Row " + std::to_string(i));
    std::vector<RecompRuntimeUiItem> items;
    for (const std::string& label : labels)
        items.push_back(make_item("", "List", label.c_str(), RECOMP_RUNTIME_UI_ACTION));
    MenuHost host;
    Menu ui = make_imgui_menu(host, items);
    ImGuiFrame imgui(1280.0f, 800.0f);
    imgui.frame(ui.get());
    ImGui::GetIO().MousePos = row_point(*ui, 0.25f, 2);
    imgui.frame(ui.get());  // the pointer rests over the third row, the menu still closed
    recomp_runtime_ui_open(ui.get());
    for (int i = 0; i < 5; ++i) imgui.frame(ui.get());
    EXPECT_EQ(ui->row, 0u) << "the menu opens on its first row";
    for (std::size_t down = 1; down <= 4; ++down) {
        recomp_runtime_ui_handle_input(ui.get(), RECOMP_RUNTIME_UI_INPUT_DOWN, 1, 0);
        for (int i = 0; i < 3; ++i) imgui.frame(ui.get());
        EXPECT_EQ(ui->row, down);
    }
    ImGui::GetIO().MousePos = row_point(*ui, 0.3f, 1);
    imgui.frame(ui.get());
    EXPECT_EQ(ui->row, 1u) << "the moved pointer picks its row";
}

TEST(ImGuiMenu, ClickZonesOfAnAdjustableRowStepItUpOrDown) {
    struct Case {
        float x_fraction;
        int expected;
    };
    for (const Case& k : {Case{0.9f, 55}, Case{0.6f, 45}, Case{0.2f, 55}}) {
        SCOPED_TRACE(k.x_fraction);
        MenuHost host;
        host.values["audio.volume"] = 50;
        Menu ui = make_imgui_menu(host, kFullscreenAndVolume);
        ImGuiFrame imgui(1280.0f, 800.0f);
        ASSERT_EQ(recomp_runtime_ui_open_section(ui.get(), "Audio"), 1);
        for (int i = 0; i < 30; ++i) imgui.frame(ui.get());
        imgui.click(ui.get(), row_point(*ui, k.x_fraction, 0));
        EXPECT_EQ(host.values["audio.volume"], k.expected);
    }
}

TEST(ImGuiMenu, ClickOnAFolderRowEntersIt) {
    const std::vector<RecompRuntimeUiItem> items = {
        make_item("a", "Display/Advanced", "Deep", RECOMP_RUNTIME_UI_TOGGLE),
        make_item("b", "Display", "Top", RECOMP_RUNTIME_UI_TOGGLE),
    };
    MenuHost host;
    Menu ui = make_imgui_menu(host, items);
    ImGuiFrame imgui(1280.0f, 800.0f);
    recomp_runtime_ui_open(ui.get());
    for (int i = 0; i < 30; ++i) imgui.frame(ui.get());
    imgui.click(ui.get(), row_point(*ui, 0.2f, 0));
    EXPECT_STREQ(ui->folder_path, "Advanced");
}

TEST(ImGuiMenu, RowValuesReadAsTheUserSeesThem) {
    const char* const labels[] = {"Low", "High"};
    const int values[] = {10, 20};
    std::vector<RecompRuntimeUiItem> items = {
        make_item("input.gyro_sensitivity", "Input", "Gyro", RECOMP_RUNTIME_UI_RANGE, 25, 400, 25),
        make_item("other.range", "Input", "Range", RECOMP_RUNTIME_UI_RANGE, 0, 400),
        make_item("toggle", "Input", "Toggle", RECOMP_RUNTIME_UI_TOGGLE),
        make_item("missing", "Input", "Missing", RECOMP_RUNTIME_UI_TOGGLE),
        make_item("choice", "Input", "Choice", RECOMP_RUNTIME_UI_CHOICE, 0, 1),
        make_item("choice.values", "Input", "Choice", RECOMP_RUNTIME_UI_CHOICE),
        make_item("choice.beyond", "Input", "Choice", RECOMP_RUNTIME_UI_CHOICE, 0, 1),
        make_item("name", "Input", "Name", RECOMP_RUNTIME_UI_TEXT),
        make_item("empty", "Input", "Name", RECOMP_RUNTIME_UI_TEXT),
        make_item("run", "Input", "Run", RECOMP_RUNTIME_UI_ACTION),
    };
    for (std::size_t i : {4u, 5u, 6u}) {
        items[i].choices = labels;
        items[i].choice_count = 2;
    }
    items[5].choice_values = values;
    MenuHost host;
    host.values = {{"input.gyro_sensitivity", 150}, {"other.range", 150}, {"toggle", 1}, {"choice", 1},
                   {"choice.values", 10},           {"choice.beyond", 2}};
    host.texts = {{"name", "Brindle"}, {"empty", ""}};
    Menu ui = make_imgui_menu(host, items);
    const std::vector<std::string> expected = {"1.50x", "150",         "On",      "Unavailable", "High",
                                               "Low",   "Unavailable", "Brindle", "(not set)",   ""};
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(row_value_text(ui.get(), &items[i]), expected[i]) << items[i].key;
}

TEST(ImGuiMenu, HintButtonsFollowTheInputFamilyUnlessTheMenuNamesItsOwn) {
    MenuHost host;
    Menu ui = make_imgui_menu(host, kFullscreenAndVolume);
    const auto prompts = [&](int family) {
        recomp_runtime_ui_set_input_family(ui.get(), family);
        const auto p = hint_prompts(*ui);
        return std::vector<std::string>(p.text, p.text + 5);
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(prompts(0), (V{"Enter", "Backspace", "Q", "E", "Esc"}));
    EXPECT_EQ(prompts(1), (V{"A", "B", "LB", "RB", "Menu"}));
    EXPECT_EQ(prompts(2), (V{"\x01X", "\x01O", "L1", "R1", "Options"}));  // a drawn cross and circle
    EXPECT_EQ(prompts(3), (V{"A", "B", "L", "R", "+"}));
    EXPECT_EQ(prompts(9), prompts(3));
    EXPECT_EQ(prompts(-1), prompts(0));
    ui->spec.accept_glyph = "OK";
    ui->spec.back_glyph = "";
    for (int family = 0; family < 4; ++family) EXPECT_EQ(prompts(family)[0], "OK");
    EXPECT_EQ(prompts(2)[1], "\x01O");
}

TEST(ImGuiMenu, EditBoxCommitsOnEnterAndDropsTheEditOnEscape) {
    const std::vector<RecompRuntimeUiItem> items = {make_item("player.name", "Player", "Name", RECOMP_RUNTIME_UI_TEXT)};
    struct Case {
        const char* name;
        bool escape_held_before;  // Escape already down: only its repeat can end the edit
        int key;
        std::vector<std::string> calls;
    };
    for (const Case& k : {Case{"enter", false, kEnter, {"commit player.name=Vault", "saved"}},
                          Case{"escape", false, kEscape, {}}, Case{"escape repeat", true, kEscape, {}}}) {
        SCOPED_TRACE(k.name);
        MenuHost host;
        host.texts["player.name"] = "";
        Menu ui = make_imgui_menu(host, items);
        ImGuiFrame imgui(1280.0f, 800.0f);
        ImGuiIO& io = ImGui::GetIO();
        recomp_runtime_ui_open(ui.get());
        imgui.frame(ui.get());
        if (k.escape_held_before) io.KeysDown[kEscape] = true;
        imgui.frame(ui.get());
        recomp_runtime_ui_handle_input(ui.get(), RECOMP_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
        ASSERT_EQ(ui->text_editing, 1);
        imgui.frame(ui.get());
        imgui.frame(ui.get());
        EXPECT_EQ(ui->text_editing, 1);
        for (const char c : std::string("Vault")) io.AddInputCharacter(static_cast<unsigned>(c));
        imgui.frame(ui.get());
        host.calls.clear();
        io.KeysDown[k.key] = true;
        for (int i = 0; i < 40 && ui->text_editing != 0; ++i) imgui.frame(ui.get(), 0.05f);
        io.KeysDown[k.key] = false;
        EXPECT_EQ(ui->text_editing, 0);
        EXPECT_EQ(host.calls, k.calls);
    }
}

TEST(ImGuiMenu, ToastIsDrawnWhileTheMenuIsClosed) {
    MenuHost host;
    Menu ui = make_imgui_menu(host, kFullscreenAndVolume);
    ImGuiFrame imgui(1280.0f, 800.0f);
    imgui.frame(ui.get());
    EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0);
    recomp_runtime_ui_set_toast(ui.get(), "Saved state", "Slot 1");
    imgui.frame(ui.get());
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
    EXPECT_EQ(ImGuiFrame::menu_window(), nullptr);
    const ImDrawList* foreground = ImGui::GetForegroundDrawList();
    ASSERT_GT(foreground->VtxBuffer.Size, 0);
    // The box is centred on the display and starts 24 units down (800 high: s2 = 1).
    float top = FLT_MAX, left = FLT_MAX, right = -FLT_MAX;
    for (const ImDrawVert& v : foreground->VtxBuffer) {
        top = std::min(top, v.pos.y);
        left = std::min(left, v.pos.x);
        right = std::max(right, v.pos.x);
    }
    EXPECT_NEAR(top, 24.0f, 2.5f);  // the outline and its anti-aliased fringe reach a little outside
    EXPECT_NEAR(left + right, 1280.0f, 1.0f);
}

TEST(ImGuiMenu, UpperCaseCoversLatinOneLettersAndStopsAtTheBuffer) {
    struct Case {
        const char* text;
        std::size_t size;
        const char* expected;
    };
    for (const Case& k :
         {Case{"Volume up", 64, "VOLUME UP"},
          Case{"Taille \xC3\xA9"
               "cran",
               64,
               "TAILLE \xC3\x89"
               "CRAN"},
          Case{"\xC3\xB7\xC3\xBF\xC3\xA0", 64, "\xC3\xB7\xC3\xBF\xC3\x80"}, Case{"ab\xC3\xA9", 4, "AB"},
          Case{"abc", 3, "AB"}, Case{"\xC3\xA9t\xC3\xA9", 3, "\xC3\x89"}, Case{"\xC3\xA9", 2, ""},
          Case{"a\xE2\x80\xA6", 4, "A"}, Case{"\xC3", 8, "\xC3"}, Case{nullptr, 8, ""}}) {
        char out[64];
        upper(k.text, out, k.size);
        EXPECT_STREQ(out, k.expected) << (k.text != nullptr ? k.text : "(null)");
    }
}

TEST(ImGuiMenu, NothingIsDrawnWithoutAMenuOrAContext) {
    recomp_runtime_ui_render_imgui(nullptr);
    MenuHost host;
    Menu ui = make_imgui_menu(host, kFullscreenAndVolume);
    recomp_runtime_ui_open(ui.get());
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    recomp_runtime_ui_render_imgui(ui.get());
    EXPECT_EQ(ui->open, 1);
}

}  // namespace
