// A mod option's controls: the value rules as tables, and the controls in a
// headless Dear ImGui frame over a provider that keeps one feature's options
// and records every write, as the user clicks, types and captures.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_mod_text_path.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/mod_option_controls.h"
#include "launcher/ui/mod_option_rules.h"
#include "src/platform/dialogs.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"

namespace {

constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
constexpr int64_t kHighest = std::numeric_limits<int64_t>::max();
constexpr int kEnterKey = 40;

TEST(ModOptionRules, IntegerTextIsParsedWholeAndClamped) {
    struct Case {
        const char* text;
        int64_t min, max, shown;
    } cases[] = {
        {"42", 0, 100, 42},        {"-7", -10, 10, -7},   {"500", 0, 100, 100},  {"-5", 0, 100, 0},
        {"abc", 0, 100, 0},        {"abc", 5, 100, 5},    {"12x", 5, 100, 5},    {"", 0, 100, 0},
        {"", 5, 100, 5},           {" 42", 0, 100, 42},   {"99999999999999999999", 3, 100, 3},
        {"7", 10, 0, 10},  // crossed: min wins
        {"-9223372036854775808", kLowest, 0, kLowest},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mod_option_integer(c.text, c.min, c.max), c.shown) << '"' << c.text << "\" " << c.min << ".." << c.max;
    }
}

TEST(ModOptionRules, SnapMovesDownOntoTheGridFromMin) {
    struct Case {
        int64_t value, min, max, step, stored;
    } cases[] = {
        {43, 0, 100, 5, 40},    {500, 0, 100, 5, 100},   {257, 0, 1000, 5, 255}, {-3, 0, 100, 5, 0},
        {9, 2, 100, 5, 7},      {-8, -10, 10, 3, -10},    {-6, -10, 10, 3, -7},   {98, 0, 99, 7, 98},
        {5, 0, 100, 0, 5},      {5, 0, 100, -4, 5},  // a step below 1 is 1
        // Ranges across the whole 64-bit span: the distance from min only
        // fits unsigned.
        {kHighest, kLowest, kHighest, 10, kHighest - 5},
        {kHighest, kLowest, kHighest, 3, kHighest},
        {kLowest + 1, kLowest, kHighest, 2, kLowest},
        {0, kLowest, kHighest, kHighest, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mod_option_snap(c.value, c.min, c.max, c.step), c.stored)
            << c.value << " in " << c.min << ".." << c.max << " step " << c.step;
    }
}

TEST(ModOptionRules, ScaledSliderDecimals) {
    const std::pair<int64_t, int> cases[] = {{2, 1},   {10, 1},   {19, 1},   {20, 2},    {100, 2},
                                             {199, 2}, {200, 3},  {1999, 3}, {2000, 4}};
    for (const auto& [scale, decimals] : cases) EXPECT_EQ(mod_option_scale_decimals(scale), decimals) << scale;
}

TEST(ModOptionRules, BindingSlotsSplitAndJoin) {
    struct Case {
        const char* value;
        ModBindingSlots slots;
        const char* stored;
    } cases[] = {
        {"key:4", {"key:4", "none", "none"}, "key:4"},
        {"key:4,none,none", {"key:4", "none", "none"}, "key:4"},
        {"none", {"none", "none", "none"}, "none"},
        {"none,none,mouse:1", {"none", "none", "mouse:1"}, "none,none,mouse:1"},
        {"key:4,none,wheel:up", {"key:4", "none", "wheel:up"}, "key:4,none,wheel:up"},
        {"a,b,c,d", {"a", "b", "c"}, "a,b,c"},
        {"", {"", "none", "none"}, ""},
        {"key:4,,none", {"key:4", "", "none"}, "key:4,"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mod_binding_split(c.value), c.slots) << c.value;
        EXPECT_EQ(mod_binding_join(mod_binding_split(c.value)), c.stored) << c.value;
    }
}

TEST(ModOptionRules, TokenLabels) {
    launcher_i18n_set_language("en");
    const std::pair<const char*, const char*> cases[] = {
        {"key:4", "A"},           {"key:41", "Escape"},     {"mouse:1", "Left mouse"}, {"mouse:2", "Middle mouse"},
        {"mouse:3", "Right mouse"}, {"mouse:4", "Mouse X1"}, {"mouse:5", "Mouse X2"},  {"wheel:up", "Wheel up"},
        {"wheel:down", "Wheel down"}, {"none", "Add..."},    {"", "Add..."},
        // Out of range or of an unknown kind: the token itself.
        {"key:0", "key:0"},       {"key:512", "key:512"},   {"key:-1", "key:-1"},     {"key:4x", "key:4x"},
        {"mouse:0", "mouse:0"},   {"mouse:6", "mouse:6"},   {"pad:1", "pad:1"},       {"wheel:left", "wheel:left"},
    };
    for (const auto& [token, label] : cases) EXPECT_EQ(mod_binding_token_label(token), label) << token;
}

// ---- The controls ------------------------------------------------------------

// One feature of one package whose options the test sets; every write is
// recorded as "package/feature/option=value" and, when accepted, kept.
struct OptionFake {
    RecompLauncherCModFeature feature{};
    std::vector<RecompLauncherCModOption> options;
    std::vector<RecompLauncherCModChoice> choices;
    std::vector<std::string> writes;
    int answer = 1;
    const char* error = nullptr;
    RecompLauncherCModProvider table{};

    static OptionFake& of(void* user) { return *static_cast<OptionFake*>(user); }
    int write(const char* package, const char* feature_id, const char* option, const char* value) {
        writes.push_back(std::string(package) + "/" + (feature_id != nullptr ? feature_id : "-") + "/" + option + "=" +
                         value);
        if (answer == 0) return 0;
        for (RecompLauncherCModOption& o : options) {
            if (std::strcmp(o.id, option) == 0) safe_copy(o.value, sizeof o.value, value);
        }
        return 1;
    }

    OptionFake() {
        safe_copy(feature.id, sizeof feature.id, "vault");
        safe_copy(feature.package_id, sizeof feature.package_id, "brindle.tweaks");
        table.user_data = this;
        table.error = [](void* u) { return of(u).error; };
        table.feature_choice_get = [](void* u, const char*, const char*, const char*, int i,
                                      RecompLauncherCModChoice* out) {
            const auto& list = of(u).choices;
            if (i < 0 || static_cast<std::size_t>(i) >= list.size() || list[std::size_t(i)].value[0] == '!') return 0;
            *out = list[static_cast<std::size_t>(i)];
            return 1;
        };
        table.feature_set_option = [](void* u, const char* p, const char* f, const char* o, const char* v) {
            return of(u).write(p, f, o, v);
        };
        table.set_option = [](void* u, const char* p, const char* o, const char* v) {
            return of(u).write(p, nullptr, o, v);
        };
    }
};

RecompLauncherCModOption moc_option(const char* id, int type, const char* value) {
    RecompLauncherCModOption o{};
    safe_copy(o.id, sizeof o.id, id);
    safe_copy(o.label, sizeof o.label, id);
    safe_copy(o.value, sizeof o.value, value);
    o.type = type;
    return o;
}

RecompLauncherCModChoice moc_choice(const char* value, const char* label) {
    RecompLauncherCModChoice c{};
    safe_copy(c.value, sizeof c.value, value);
    safe_copy(c.label, sizeof c.label, label);
    return c;
}

// The fake's options drawn as rows of the features view in the probe
// window; `rows` holds each row's rectangle after a frame.
struct OptionProbe : kvtest::LauncherUi {
    OptionFake fake;
    std::vector<ImRect> rows;
    bool hidden = false;  // the page is left: no row drawn

    OptionProbe() : kvtest::LauncherUi(1000, 700) {
        launcher_i18n_set_language("en");
        model->mod_provider = &fake.table;
        korvane::platform::set_dialogs_allowed(false);
        g_picker = BuiltinPickerState{};
        s_mod_binding_capture = ModBindingCapture{};
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnterKey;
    }
    ~OptionProbe() {
        korvane::platform::set_dialogs_allowed(true);
        g_picker = BuiltinPickerState{};
        recomp_launcher_unregister_mod_text_paths(&fake.table);
        s_mod_binding_capture = ModBindingCapture{};
    }
    std::function<void()> body() {
        return [this] {
            rows.clear();
            if (hidden) return;
            for (const RecompLauncherCModOption& o : fake.options) {
                const RecompLauncherCModOption copy = o;  // as the provider hands it out
                draw_mod_feature_option(model.get(), &fake.feature, &copy);
                rows.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            }
        };
    }
    // The rows in a window filling the display; with `log`, the texts the
    // frame renders (popups and tooltips included) are appended to it.
    void draw(std::string* log = nullptr) {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("option_probe", nullptr, ImGuiWindowFlags_NoDecoration);
        if (log != nullptr) ImGui::LogToBuffer();
        body()();
        if (log != nullptr) {
            const ImGuiTextBuffer& buffer = GImGui->LogBuffer;
            for (int i = 0; i < buffer.size(); ++i) {
                if (buffer.Buf[i] != '\0') *log += buffer.Buf[i];
            }
            ImGui::LogFinish();
        }
        ImGui::End();
    }
    // One frame with the mouse away (a tooltip's end would end the log).
    std::string shown() {
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        std::string text;
        imgui.frame([&] { draw(&text); });
        return text;
    }
    void frame() {
        imgui.frame([this] { draw(); });
    }
    void click(ImVec2 at, int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame();
        io.MouseDown[button] = true;
        frame();
        io.MouseDown[button] = false;
        frame();
    }
    // Row `i`'s control, `dx` pixels into it.
    ImVec2 control(std::size_t i, float dx = 20.0f) {
        frame();
        return ImVec2(rows.at(i).Min.x + 260.0f + dx, (rows.at(i).Min.y + rows.at(i).Max.y) * 0.5f);
    }
    // Clicks into the field of row `i` (its text all selected), types
    // `text` and presses Enter.
    void type_into(std::size_t i, const char* text, float dx = 20.0f) {
        click(control(i, dx));
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
        imgui.press_key([this] { draw(); }, kEnterKey);
        frame();
    }
};

bool moc_has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A toggle ticks only for the exact "true": clicking it writes the other
// state.
TEST(ModOptionControls, ToggleTicksOnlyForTrue) {
    const std::pair<const char*, const char*> cases[] = {
        {"true", "false"}, {"True", "true"}, {"1", "true"}, {"false", "true"}, {"", "true"}};
    for (const auto& [value, written] : cases) {
        OptionProbe probe;
        probe.fake.options = {moc_option("shiny", RECOMP_MOD_OPTION_BOOL, value)};
        probe.frame();
        const ImRect row = probe.rows.at(0);
        probe.click(ImVec2(row.Min.x + 8.0f, (row.Min.y + row.Max.y) * 0.5f));
        EXPECT_EQ(probe.fake.writes, std::vector<std::string>{std::string("brindle.tweaks/vault/shiny=") + written})
            << value;
    }
}

// The integer field of 0..100 in steps of 5: what the user types is clamped
// and snapped when the field is left; a step button writes at once; a value
// that does not parse shows the minimum and writes nothing by itself.
TEST(ModOptionControls, IntegerFieldSnapsWhatIsTyped) {
    struct Case {
        const char* value;
        const char* typed;  // null: the "+" step button
        const char* written;
    } cases[] = {
        {"42", "43", "40"}, {"42", "500", "100"}, {"42", "-20", "0"}, {"42", nullptr, "45"},
        {"abc", nullptr, "5"}, {"", nullptr, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " " + (c.typed != nullptr ? c.typed : "+"));
        OptionProbe probe;
        RecompLauncherCModOption o = moc_option("volume", RECOMP_MOD_OPTION_INT, c.value);
        o.max = 100;
        o.step = 5;
        probe.fake.options = {o};
        for (int i = 0; i < 3; ++i) probe.frame();
        EXPECT_TRUE(probe.fake.writes.empty());
        if (c.typed != nullptr) {
            probe.type_into(0, c.typed);
        } else {
            probe.frame();
            const ImRect row = probe.rows.at(0);
            const float h = ImGui::GetFrameHeight();
            probe.click(ImVec2(row.Max.x - h * 0.5f, row.Max.y - h * 0.5f));
        }
        EXPECT_EQ(probe.fake.writes, std::vector<std::string>{std::string("brindle.tweaks/vault/volume=") + c.written});
    }
}

// A slider shown at a scale of 100: two decimals over 0.00..10.00, and a
// value entered as 2.57 stored as 257 snapped onto steps of 5.
TEST(ModOptionControls, ScaledSliderShowsDecimalsAndStoresSnapped) {
    OptionProbe probe;
    RecompLauncherCModOption o = moc_option("gain", RECOMP_MOD_OPTION_INT, "1000");
    o.max = 1000;
    o.step = 5;
    o.slider = 1;
    o.display_scale = 100;
    probe.fake.options = {o};
    EXPECT_TRUE(moc_has(probe.shown(), "10.00")) << probe.shown();
    safe_copy(probe.fake.options[0].value, sizeof o.value, "0");
    EXPECT_TRUE(moc_has(probe.shown(), "0.00"));
    // A Ctrl+click turns the slider into a field.
    ImGui::GetIO().KeyCtrl = true;
    probe.click(probe.control(0));
    ImGui::GetIO().KeyCtrl = false;
    ImGui::GetIO().AddInputCharactersUTF8("2.57");
    probe.frame();
    EXPECT_TRUE(probe.fake.writes.empty()) << "nothing while the user types";
    probe.imgui.press_key([&] { probe.draw(); }, kEnterKey);
    EXPECT_EQ(probe.fake.writes, std::vector<std::string>{"brindle.tweaks/vault/gain=255"});

    // A plain integer slider shows the number itself.
    RecompLauncherCModOption plain = moc_option("level", RECOMP_MOD_OPTION_INT, "7");
    plain.max = 9;
    plain.slider = 1;
    probe.fake.options = {plain};
    const std::string text = probe.shown();
    EXPECT_TRUE(moc_has(text, "7") && !moc_has(text, "7.0")) << text;
}

// The choice combo's preview is the current choice's label, its value when
// the label is empty, or the option's value when no choice matches; picking
// a choice writes its value.
TEST(ModOptionControls, ChoicePreviewAndPick) {
    struct Case {
        const char* value;
        const char* preview;
    } cases[] = {{"fast", "Quick"}, {"calm", "calm"}, {"other", "other"}};
    for (const Case& c : cases) {
        OptionProbe probe;
        RecompLauncherCModOption o = moc_option("speed", RECOMP_MOD_OPTION_CHOICE, c.value);
        o.choice_count = 4;
        probe.fake.options = {o};
        probe.fake.choices = {moc_choice("fast", "Quick"), moc_choice("!", "Fails"), moc_choice("calm", ""),
                              moc_choice("slow", "Sluggish")};
        EXPECT_TRUE(moc_has(probe.shown(), c.preview)) << c.value;
    }
    OptionProbe probe;
    RecompLauncherCModOption o = moc_option("speed", RECOMP_MOD_OPTION_CHOICE, "fast");
    o.choice_count = 4;
    probe.fake.options = {o};
    probe.fake.choices = {moc_choice("fast", "Quick"), moc_choice("!", "Fails"), moc_choice("calm", ""),
                          moc_choice("slow", "Sluggish")};
    probe.click(probe.control(0));
    ImGuiWindow* popup = kvtest::window_with("##Combo_");
    ASSERT_NE(popup, nullptr);
    // Three choices listed: the failed fetch is skipped.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeight() + style.ItemSpacing.y;
    probe.frame();
    popup = kvtest::window_with("##Combo_");
    ASSERT_NE(popup, nullptr);
    EXPECT_NEAR(popup->ContentSize.y, 3.0f * line - style.ItemSpacing.y, 1.0f);
    probe.click(ImVec2(popup->Pos.x + style.WindowPadding.x + 10.0f,
                       popup->Pos.y + style.WindowPadding.y + 2.0f * line + ImGui::GetTextLineHeight() * 0.5f));
    EXPECT_EQ(probe.fake.writes, std::vector<std::string>{"brindle.tweaks/vault/speed=slow"});
}

// A text option: what is typed is written whole when the field is left;
// with a registered file description, Browse opens the picker with its
// title, filter and patterns, a picked path is written, Clear writes "".
TEST(ModOptionControls, TextFieldAndItsFileBrowser) {
    OptionProbe probe;
    RecompLauncherCModOption o = moc_option("pack", RECOMP_MOD_OPTION_TEXT, "");
    safe_copy(o.label, sizeof o.label, "Texture pack");
    probe.fake.options = {o};
    probe.type_into(0, "caf\xC3\xA9 #1 %s");
    EXPECT_EQ(probe.fake.writes, std::vector<std::string>{"brindle.tweaks/vault/pack=caf\xC3\xA9 #1 %s"});
    EXPECT_FALSE(moc_has(probe.shown(), "Browse")) << "no registration, no browser";

    RecompLauncherCModTextPath desc{};
    safe_copy(desc.filter_label, sizeof desc.filter_label, "Texture packs");
    desc.pattern_count = 2;
    safe_copy(desc.patterns[0], sizeof desc.patterns[0], "*.png");
    safe_copy(desc.patterns[1], sizeof desc.patterns[1], "*.zip");
    ASSERT_TRUE(recomp_launcher_register_mod_text_path_v1(&probe.fake.table, "brindle.tweaks", "vault", "pack", &desc));
    probe.fake.writes.clear();
    probe.frame();
    const ImRect row = probe.rows.at(0);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float clear_w = ImGui::CalcTextSize("Clear").x + 2.0f * style.FramePadding.x;
    const float browse_w = ImGui::CalcTextSize("Browse").x + 2.0f * style.FramePadding.x;
    const float mid_y = (row.Min.y + row.Max.y) * 0.5f;
    probe.click(ImVec2(row.Max.x - clear_w - style.ItemSpacing.x - browse_w * 0.5f, mid_y));
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Texture pack");
    EXPECT_EQ(g_picker.filter_label, "Texture packs");
    EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.png", "*.zip"}));
    EXPECT_TRUE(probe.fake.writes.empty()) << "browsing alone writes nothing";
    const auto on_pick = g_picker.on_pick;
    on_pick(nullptr);
    on_pick("");
    on_pick("/home/ann/tiles.png");
    EXPECT_EQ(probe.fake.writes, std::vector<std::string>{"brindle.tweaks/vault/pack=/home/ann/tiles.png"});
    g_picker = BuiltinPickerState{};
    probe.click(ImVec2(row.Max.x - clear_w * 0.5f, mid_y));
    EXPECT_EQ(probe.fake.writes.back(), "brindle.tweaks/vault/pack=");
}

// All text options share one edit buffer: each field shows its own value,
// also after a field's edit was cut short by leaving the page, and nothing
// is written for an edit that was never finished.
TEST(ModOptionControls, TextFieldsShareOneBuffer) {
    OptionProbe probe;
    probe.fake.options = {moc_option("first", RECOMP_MOD_OPTION_TEXT, "alpha"),
                          moc_option("second", RECOMP_MOD_OPTION_TEXT, "beta")};
    std::string text = probe.shown();
    EXPECT_TRUE(moc_has(text, "{ alpha }") && moc_has(text, "{ beta }")) << text;
    probe.click(probe.control(0));
    ImGui::GetIO().AddInputCharactersUTF8("x");
    probe.frame();
    probe.hidden = true;
    probe.frame();
    probe.frame();
    probe.hidden = false;
    text = probe.shown();
    EXPECT_TRUE(moc_has(text, "{ alpha }") && moc_has(text, "{ beta }")) << text;
    EXPECT_TRUE(probe.fake.writes.empty());
}

// A refused write shows the provider's reason in the mod message, and the
// control shows the provider's value again.
TEST(ModOptionControls, RefusedWriteIsTheModMessage) {
    OptionProbe probe;
    RecompLauncherCModOption o = moc_option("volume", RECOMP_MOD_OPTION_INT, "42");
    o.max = 100;
    o.step = 5;
    probe.fake.options = {o};
    probe.fake.answer = 0;
    probe.fake.error = "volume is locked by the profile";
    probe.type_into(0, "60");
    EXPECT_EQ(probe.fake.writes, std::vector<std::string>{"brindle.tweaks/vault/volume=60"});
    EXPECT_STREQ(probe.model->mod_status_text, "volume is locked by the profile");
    // Without a reason, the page's own text; the "+" starts from 42 again.
    probe.fake.error = nullptr;
    probe.frame();
    const ImRect row = probe.rows.at(0);
    const float h = ImGui::GetFrameHeight();
    probe.click(ImVec2(row.Max.x - h * 0.5f, row.Max.y - h * 0.5f));
    EXPECT_EQ(probe.fake.writes.back(), "brindle.tweaks/vault/volume=45");
    EXPECT_STREQ(probe.model->mod_status_text, "The mod operation failed.");
}

// A read-only option is drawn but never written.
TEST(ModOptionControls, ReadOnlyNeverWrites) {
    OptionProbe probe;
    RecompLauncherCModOption toggle = moc_option("shiny", RECOMP_MOD_OPTION_BOOL, "false");
    toggle.read_only = 1;
    probe.fake.options = {toggle};
    probe.frame();
    const ImRect row = probe.rows.at(0);
    probe.click(ImVec2(row.Min.x + 8.0f, (row.Min.y + row.Max.y) * 0.5f));
    EXPECT_TRUE(probe.fake.writes.empty());
    EXPECT_TRUE(moc_has(probe.shown(), "shiny"));
}

// The low-latency audio feature's target is the launcher's audio-buffer
// slider; the same option elsewhere is a plain field.
TEST(ModOptionControls, AudioBufferOptionUsesTheLauncherSlider) {
    struct Case {
        const char* package;
        const char* feature;
        int64_t max;
        bool slider;
    } cases[] = {
        {"psx.audio.low-latency", "low-latency-audio", 180, true},
        {"psx.audio.low-latency", "low-latency-audio", 200, false},
        {"brindle.tweaks", "low-latency-audio", 180, false},
    };
    for (const Case& c : cases) {
        OptionProbe probe;
        safe_copy(probe.fake.feature.package_id, sizeof probe.fake.feature.package_id, c.package);
        safe_copy(probe.fake.feature.id, sizeof probe.fake.feature.id, c.feature);
        RecompLauncherCModOption o = moc_option("target_ms", RECOMP_MOD_OPTION_INT, "70");
        o.min = 20;
        o.max = c.max;
        o.step = 5;
        probe.fake.options = {o};
        EXPECT_EQ(moc_has(probe.shown(), "70 ms - Recommended"), c.slider) << c.package << " " << c.max;
    }
}

// A binding's three buttons: their texts, a capture started by a click and
// ended by a delivered token, a right click that clears a slot, Reset, and
// a capture that ends when its page is not drawn for a frame.
TEST(ModOptionControls, BindingCaptureAndSlots) {
    OptionProbe probe;
    RecompLauncherCModOption o = moc_option("dash", RECOMP_MOD_OPTION_BINDING, "key:4,none,none");
    safe_copy(o.default_value, sizeof o.default_value, "key:44");
    probe.fake.options = {o};
    std::string text = probe.shown();
    EXPECT_TRUE(moc_has(text, "A") && moc_has(text, "Add...")) << text;

    // The second slot captures; the loop delivers the right mouse button.
    const auto slot = [&](int i) {
        probe.frame();
        const ImRect row = probe.rows.at(0);
        return ImVec2(row.Min.x + 260.0f + 60.0f + static_cast<float>(i) * (120.0f + ImGui::GetStyle().ItemSpacing.x),
                      (row.Min.y + row.Max.y) * 0.5f);
    };
    probe.click(slot(1));
    EXPECT_NE(s_mod_binding_capture.option_id, 0);
    EXPECT_EQ(s_mod_binding_capture.slot, 1);
    EXPECT_FALSE(s_mod_binding_capture.wheel_allowed);
    text = probe.shown();
    EXPECT_TRUE(moc_has(text, "Press...")) << text;
    EXPECT_TRUE(probe.fake.writes.empty());
    s_mod_binding_capture.token = "mouse:3";
    probe.frame();
    EXPECT_EQ(probe.fake.writes, std::vector<std::string>{"brindle.tweaks/vault/dash=key:4,mouse:3"});
    EXPECT_EQ(s_mod_binding_capture.option_id, 0);
    EXPECT_TRUE(moc_has(probe.shown(), "Right mouse"));

    // A right click clears the first slot; the trailing "none" is dropped.
    probe.click(slot(0), 1);
    EXPECT_EQ(probe.fake.writes.back(), "brindle.tweaks/vault/dash=none,mouse:3");

    // Reset writes the default.
    probe.frame();
    const ImRect row = probe.rows.at(0);
    probe.click(ImVec2(row.Max.x - 10.0f, (row.Min.y + row.Max.y) * 0.5f));
    EXPECT_EQ(probe.fake.writes.back(), "brindle.tweaks/vault/dash=key:44");

    // A capture whose page is left for one frame has ended; the wheel is
    // offered only when the option allows it.
    probe.fake.options[0].wheel_allowed = 1;
    probe.click(slot(2));
    EXPECT_TRUE(s_mod_binding_capture.wheel_allowed);
    probe.hidden = true;
    probe.frame();
    probe.hidden = false;
    s_mod_binding_capture.token = "key:5";
    const std::size_t before = probe.fake.writes.size();
    probe.frame();
    EXPECT_EQ(s_mod_binding_capture.option_id, 0);
    EXPECT_EQ(probe.fake.writes.size(), before);

    // Unknown tokens are shown as they are and kept.
    probe.fake.options[0] = moc_option("dash", RECOMP_MOD_OPTION_BINDING, "pad:9,key:999,none");
    text = probe.shown();
    EXPECT_TRUE(moc_has(text, "pad:9") && moc_has(text, "key:999")) << text;
    probe.click(slot(2));
    s_mod_binding_capture.token = "wheel:up";
    probe.frame();
    EXPECT_EQ(probe.fake.writes.back(), "brindle.tweaks/vault/dash=pad:9,key:999,wheel:up");
}

}  // namespace
