// The settings row kit in a headless Dear ImGui frame with the built-in
// font, whose every glyph (the fallback for "…" too) is one advance wide.
#include "launcher/ui/settings_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "launcher/core/launcher_i18n.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_panels.h"
#include "tests/support/imgui_frame.h"

namespace {

// A frame whose probe window starts at the origin and has no padding, so
// its content region is exactly `width` wide.
struct RowsProbe {
    // Declared first because the constructor body already needs the ImGui context for the style
    // and for the measuring frame.
    kvtest::ImGuiFrame imgui{1200, 800};
    LauncherTheme theme{};
    // Width of one character, measured inside a frame because ImGui picks its current font when a
    // frame starts.
    float advance = 0.0f;

    // Points the global theme at this probe's own member and resets the fonts and the row state,
    // so a test does not depend on what an earlier one left. The destructor clears the theme
    // pointer again, since the theme goes away with the probe.
    RowsProbe() {
        launcher_i18n_set_language("en");
        launcher_theme_by_name(&theme, "gba");
        g_th = &theme;
        g_font_bold = g_font_title = nullptr;
        g_row = SettingsRow{};
        ImGui::GetStyle().WindowPadding = ImVec2(0, 0);
        imgui.frame([this] { advance = ImGui::CalcTextSize("a").x; });
    }
    ~RowsProbe() { g_th = nullptr; }

    // Draws `body` in the probe window without starting a frame, so it can also be handed to a
    // helper that runs frames itself, as the click test does. `frame` is the one-frame form.
    void in_window(float width, const std::function<void()>& body) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 400));
        ImGui::Begin("rows_probe", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
    }
    void frame(float width, const std::function<void()>& body) {
        imgui.frame([&] { in_window(width, body); });
    }
};

// The width is the content plus 8 of padding, and 19 more with a frame, capped by the room beside
// the label and raised to 150 at the least. For "File" in 300 the room is 300 - 28 - 16 = 256,
// less than the wanted 308, so 256 wins. The long label leaves 300 - 189 - 16 = 95, so the floor
// of 150 applies even though it exceeds the room.
TEST(SettingsRows, ControlWidthTakesWhatTheLabelLeavesButNeverLessThan150) {
    RowsProbe probe;
    ASSERT_FLOAT_EQ(probe.advance, 7.0f);  // "File" is 28 wide, the long label 189
    ASSERT_FLOAT_EQ(probe.theme.spacing_md, 16.0f);
    struct Case {
        const char* label;
        float avail, content;
        bool with_frame;
        float expected;
    };
    // Frame padding is 4, the frame 19 high.
    for (const Case& c : {Case{"File", 600, 100, false, 150},   // small content still gets 150
                          Case{"File", 600, 300, true, 327},    // 300 + 2 x 4 + 19 fits
                          Case{"File", 300, 300, false, 256},   // the room the label leaves
                          Case{"File", 195, 300, false, 151},   // just above the floor
                          Case{"File", 194, 300, false, 150},   // room of exactly 150
                          Case{"Affine background smoothing", 300, 300, false, 150}}) {
        SCOPED_TRACE(std::string(c.label) + " in " + std::to_string(c.avail));
        float got = 0.0f;
        probe.frame(c.avail, [&] { got = settings_fit_w(c.label, probe.theme, c.content, c.with_frame); });
        EXPECT_FLOAT_EQ(got, c.expected);
    }
}

TEST(SettingsRows, CallToActionAnswersOnlyWhileEnabled) {
    RowsProbe probe;
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        // Collects the answer over all the frames of the click, because the button reports the
        // press in just one of them.
        bool pressed = false;
        const auto draw = [&] {
            probe.in_window(600, [&] {
                ImGui::SetCursorPos(ImVec2(100, 100));
                // The button call must stand left of the `||`. The other way round, a press
                // already seen would short-circuit and the button would not be drawn in the
                // remaining frames.
                pressed = neon_cta("##cta", "PLAY", ImVec2(210, 46), enabled, true) || pressed;
            });
        };
        // The centre of the button: 100 + 210 / 2 and 100 + 46 / 2.
        probe.imgui.click(draw, ImVec2(205, 123));
        EXPECT_EQ(pressed, enabled);
    }
}

TEST(SettingsRows, HighlightedRowPublishesItsLabelAndHelp) {
    RowsProbe probe;
    struct Case {
        const char* label;
        ImVec2 mouse;
        bool focused;       // the row's control has the keyboard focus
        const char* title;  // null: nothing published
        const char* help;
    };
    // The expected help is the table's own pointer. The check further down compares pointers, not
    // text, so the row has to publish this very entry.
    const char* volume_help = row_help::find(row_help::kHelp, std::size(row_help::kHelp), "Volume");
    ASSERT_NE(volume_help, nullptr);
    for (const Case& c : {Case{"Volume", ImVec2(300, 10), false, "VOLUME", volume_help},
                          Case{"Sample rat\xC3\xA9", ImVec2(590, 5), false, "SAMPLE RAT\xC3\x89", nullptr},  // not in the table
                          Case{"Volume", ImVec2(300, 200), false, nullptr, nullptr},
                          Case{"Volume", ImVec2(300, 200), true, "VOLUME", volume_help}}) {
        SCOPED_TRACE(c.label);
        ImGui::GetIO().MousePos = c.mouse;
        // Marker values: an untouched title shows that nothing was published, and a non-null help
        // shows that a label missing from the table really resets it to null.
        std::strcpy(g_desc_title, "EARLIER");
        g_desc_help = "earlier";
        // Drops any keyboard focus, so that one case cannot make the next case's row count as
        // focused.
        ImGui::GetCurrentContext()->NavId = 0;
        probe.frame(600, [&] {
            row_label(c.label, probe.theme);
            ImGui::Button("Change");
            // The focus is set after the label and before the flush, in the same single frame, so
            // the row has to look at focus when it is flushed. GetItemID refers to the last item,
            // hence the place right after the button.
            if (c.focused) ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
            row_flush();
        });
        EXPECT_FALSE(g_row.open);
        if (c.title == nullptr) {
            EXPECT_STREQ(g_desc_title, "EARLIER") << "a row without the mouse or focus publishes nothing";
            continue;
        }
        EXPECT_STREQ(g_desc_title, c.title);
        EXPECT_EQ(g_desc_help, c.help);
    }
}

// With an advance of 7, "AUDIO" is 10 + 5 x 9.2 = 56 wide. The accented caption has five bytes but
// counts three characters, and an empty caption still takes the 10 of the bar and a full line of
// height.
TEST(SettingsRows, CaptionLettersAreTrackedOneCharacterAtATime) {
    RowsProbe probe;
    struct Case {
        const char* caption;
        int characters;
    };
    // 10 for the bar, then each character's advance and 2.2.
    for (const Case& c : {Case{"AUDIO", 5}, Case{"", 0}, Case{"\xC3\x89T\xC3\x89", 3}, Case{"A\xE2\x80\xA6", 2}}) {
        SCOPED_TRACE(c.caption);
        ImVec2 size{};
        probe.frame(600, [&] {
            eyebrow_tracked(c.caption);
            // Reads the rectangle of the last item, so nothing may be submitted between the
            // caption and this line.
            size = ImGui::GetItemRectSize();
        });
        EXPECT_NEAR(size.x, 10.0f + static_cast<float>(c.characters) * (probe.advance + 2.2f), 0.01f);
        EXPECT_FLOAT_EQ(size.y, ImGui::GetTextLineHeight());
    }
}

// The ellipsis takes one advance of the room and three bytes of the buffer, and the terminator one
// more byte. With 6 bytes, 3 + 2 + 1 leaves place for one "é" although the room would hold two;
// with 3 bytes not even the ellipsis fits and the result is empty. A room of 0 still yields the
// ellipsis.
TEST(SettingsRows, ElideLeftKeepsTheLongestTailOfWholeCharacters) {
    RowsProbe probe;
    struct Case {
        const char* text;
        int room;  // in advances
        std::size_t size;
        const char* expected;
    };
    const char* e = "\xC3\xA9";
    const std::string accents = std::string(e) + e + e + e;  // four advances, eight bytes
    for (const Case& c : {Case{"abcdefghij", 10, 64, "abcdefghij"},                       // fits: copied
                          Case{"abcdefghij", 9, 64, "\xE2\x80\xA6" "cdefghij"},           // "…" and eight
                          Case{accents.c_str(), 3, 64, "\xE2\x80\xA6\xC3\xA9\xC3\xA9"},   // never half an "é"
                          Case{"a\xE2\x80\xA6" "bcd", 3, 64, "\xE2\x80\xA6" "cd"},        // a "…" of the text
                          Case{"abcdefghij", 0, 64, "\xE2\x80\xA6"},                      // nothing fits
                          Case{accents.c_str(), 3, 6, "\xE2\x80\xA6\xC3\xA9"},            // the buffer cuts whole
                          Case{accents.c_str(), 3, 3, ""}}) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.room));
        char out[64];
        // A non-zero fill, so the terminator found below must have been written by the call.
        std::memset(out, 'x', sizeof out);
        std::size_t n = 0;
        probe.frame(600, [&] {
            // The rooms are counted in advances, which holds only if the ellipsis is exactly one
            // advance wide.
            ASSERT_FLOAT_EQ(ImGui::CalcTextSize("\xE2\x80\xA6").x, probe.advance);
            n = elide_left(c.text, static_cast<float>(c.room) * probe.advance, out, c.size);
        });
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(n, std::strlen(c.expected));
    }
}

// A cycle setting whose three labels are told apart by the model's view.
void rows_cycle_step(LauncherModel* m) { m->view = (m->view + 1) % 3; }
// The view indexes the table directly and must stay in 0..2, which the step's modulo keeps.
const char* rows_cycle_label(const LauncherModel* m) {
    static const char* const kLabels[] = {"Nearest", "Sharp bilinear with a long name", "Linear"};
    return kLabels[m->view];
}

// In 300 the label leaves 300 - 114 = 186, below the wanted 225. In 200 it leaves 86, so the floor
// of 150 applies.
TEST(SettingsRows, CycleWidthFitsTheWidestLabelOfTheWholeCycle) {
    RowsProbe probe;
    ASSERT_FLOAT_EQ(probe.advance, 7.0f);
    LauncherModel model{};
    struct Case {
        int start_view;
        float avail;
        float expected;
    };
    // The widest label is 31 x 7 = 217, plus 2 x 4 of frame padding, from
    // whichever label the cycle starts at; "Scaling filter" takes 98 + 16.
    for (const Case& c : {Case{0, 600, 225}, Case{2, 600, 225}, Case{0, 300, 186}, Case{1, 200, 150}}) {
        SCOPED_TRACE(std::to_string(c.start_view) + " in " + std::to_string(c.avail));
        // Starting at 2, the longest label is reached only after wrapping through 0 to 1, so
        // stopping at the end of the table would give too small a width.
        model.view = c.start_view;
        float got = 0.0f;
        probe.frame(c.avail, [&] {
            got = settings_cycle_w(&model, "Scaling filter", probe.theme, rows_cycle_step, rows_cycle_label);
        });
        EXPECT_FLOAT_EQ(got, c.expected);
        EXPECT_EQ(model.view, c.start_view) << "the cycle runs on a copy";
    }
}

TEST(SettingsRows, KeyValueRowDescribesItsKeyWhenHovered) {
    RowsProbe probe;
    struct Case {
        const char* key;
        ImVec2 mouse;
        const char* title;
        bool help;
    };
    for (const Case& c : {Case{"Region", ImVec2(10, 5), "REGION", true}, Case{"Checksum", ImVec2(10, 5), "CHECKSUM", false},
                          Case{"Region", ImVec2(10, 300), "EARLIER", false}}) {
        SCOPED_TRACE(c.key);
        std::strcpy(g_desc_title, "EARLIER");
        g_desc_help = nullptr;
        ImGui::GetIO().MousePos = c.mouse;
        const auto table = [&] {
            // EndTable may be called only when BeginTable returned true.
            if (ImGui::BeginTable("kv", 2)) {
                kv_row(c.key, "Europe", probe.theme, true, true);
                ImGui::EndTable();
            }
        };
        probe.frame(600, table);  // the table sizes its columns
        // The markers are set again because the sizing frame may already have published the row;
        // only the second frame is judged.
        std::strcpy(g_desc_title, "EARLIER");
        g_desc_help = nullptr;
        probe.frame(600, table);
        EXPECT_STREQ(g_desc_title, c.title);
        EXPECT_EQ(g_desc_help != nullptr, c.help);
    }
}

}  // namespace
