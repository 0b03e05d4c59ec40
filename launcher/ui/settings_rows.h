// The kit every launcher panel is drawn with: settings rows (an upper-case
// bold label, the highlight of the row under the mouse or the keyboard focus
// and its one-line description for the footer strip), key/value table rows
// with a tick or a cross, tracked section captions, the width rules of a
// row's control, the glowing call-to-action button and a left-elided text.
#pragma once

#include <cstddef>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_setting_rules.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/widgets.h"

// The open settings row, from row_open to the next row_open or row_flush.
struct SettingsRow {
    bool open = false;
    ImVec2 top_left{};   // screen position of the label
    float right = 0.0f;  // screen x of the content region's right edge
    char label[96] = "";
    const char* help = nullptr;  // the help table's text, null when none
};
extern SettingsRow g_row;

namespace row_help {
struct Entry {
    const char* label;
    const char* text;
};
// Descriptions of the settings rows and tooltips of the right-aligned row
// labels, by untranslated label.
extern const Entry kHelp[22];
extern const Entry kRightTips[11];
// The entry of `label` in `table`, null when it has none.
const char* find(const Entry* table, std::size_t count, const char* label);
}  // namespace row_help

// Upper case of `src` into `out` (ASCII and the Latin-1 letters).
void ui_upper(const char* src, char* out, std::size_t size);

// A settings row: flushes the open one, opens a new one and draws its label.
void row_open(const char* label, const LauncherTheme& theme);
// row_open, then the control on the same line after spacing_md.
void row_label(const char* label, const LauncherTheme& theme);
// row_open with the label's tooltip, then the cursor placed so that a
// control `w` wide ends at the right edge.
void row_label_right(const char* label, const LauncherTheme& theme, float w);
// Closes the open row: its highlight and description. Run it while the
// row's last item is still the current item.
void row_flush();

// One table row: the key upper-cased and bold, the value, and in the third
// cell a tick or a cross when `show_mark`.
void kv_row(const char* key, const char* value, const LauncherTheme& theme, bool show_mark, bool ok);
// A tick in the good colour or a cross in the warn colour, a line high.
void state_mark(bool ok, const LauncherTheme& theme);
// A section caption (drawn as given) with an accent bar and tracked letters.
void eyebrow_tracked(const char* caption);

// The translated label's size; raises *max_w to its width.
ImVec2 settings_measure_label(const char* label, float* max_w);
// The width of a row's control holding `content` pixels: what the label
// leaves, never less than 150.
float settings_fit_w(const char* label, const LauncherTheme& theme, float content, bool with_frame);
// The same rule, sized to the widest label the cycle setting can show.
float settings_cycle_w(const LauncherModel* model, const char* label, const LauncherTheme& theme, LauncherCycleFn step,
                       LauncherLabelFn label_of);

// The primary button (PLAY); true when pressed while enabled.
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow);

// A child region with a transparent background; the caller ends the child
// and pops the one colour.
bool begin_container(const char* name, ImVec2 size, bool border);

// `text` shortened from the left to "…" and its longest tail that fits in
// `max_w` (whole characters only); returns the bytes written.
std::size_t elide_left(const char* text, float max_w, char* out, std::size_t size);
