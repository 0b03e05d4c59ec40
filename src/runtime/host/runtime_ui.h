// The in-game settings menu: a toolkit-free state machine over a flat table of
// items. It knows nothing of drawing or of where the values live; the caller
// hands it the items and a record of callbacks, and renderers read it through
// the functions below and the menu's fields.
//
// Items are grouped by a '/'-separated section path: the first component is a
// section (a tab), further components are nested folders. The rows of a page
// are the items placed directly on it plus one folder row per subfolder, in
// table order. Every function accepts a null menu and then does nothing and
// answers 0 (or null).
#pragma once

#include <cstddef>
#include <cstdint>

struct RecompRuntimeUiItem {
    const char* key;      // names the item to the callbacks; null reads as ""
    const char* section;  // '/'-separated path; null or "" is "Settings"
    const char* label;    // row text; null reads as ""
    const char* hint;     // one line of help for the selected row
    int kind;             // a RecompRuntimeUiKind; any other value is a range
    int min, max, step;   // range bounds and step; an unlabelled choice runs min..max
    const char* const* choices;  // choice labels, or null
    std::size_t choice_count;
    const int* choice_values;  // value of each choice; null: choice i is min + i
};

enum RecompRuntimeUiKind {
    RECOMP_RUNTIME_UI_TOGGLE = 0,
    RECOMP_RUNTIME_UI_RANGE = 1,
    RECOMP_RUNTIME_UI_CHOICE = 2,
    RECOMP_RUNTIME_UI_ACTION = 3,
    RECOMP_RUNTIME_UI_TEXT = 4,
};

enum RecompRuntimeUiInput {
    RECOMP_RUNTIME_UI_INPUT_TOGGLE = 0,
    RECOMP_RUNTIME_UI_INPUT_BACK = 1,
    RECOMP_RUNTIME_UI_INPUT_UP = 2,
    RECOMP_RUNTIME_UI_INPUT_DOWN = 3,
    RECOMP_RUNTIME_UI_INPUT_LEFT = 4,
    RECOMP_RUNTIME_UI_INPUT_RIGHT = 5,
    RECOMP_RUNTIME_UI_INPUT_ACCEPT = 6,
    RECOMP_RUNTIME_UI_INPUT_PREV_TAB = 7,
    RECOMP_RUNTIME_UI_INPUT_NEXT_TAB = 8,
};

// Bit of RecompRuntimeUiSpec::flags: moving the selection skips disabled items.
constexpr int RECOMP_RUNTIME_UI_SKIP_DISABLED = 1;

// What a menu is created from; copied whole into the menu. Every callback may
// be null, which makes its operation do nothing (a null item_enabled makes
// every item enabled).
struct RecompRuntimeUiSpec {
    const char* title;
    const char* subtitle;
    const RecompRuntimeUiItem* items;
    std::size_t item_count;
    void* user_data;  // first argument of every callback
    // Non-zero when the item's current value was written to out.
    int (*get_value)(void* user, const RecompRuntimeUiItem* item, int* out);
    // Non-zero when the value was applied (and saved).
    int (*set_value)(void* user, const RecompRuntimeUiItem* item, int value);
    // Non-zero when the action ran.
    int (*run_action)(void* user, const RecompRuntimeUiItem* item);
    // Zero for an item that cannot be used right now.
    int (*item_enabled)(void* user, const RecompRuntimeUiItem* item);
    // After every successful set_value or commit_text.
    void (*on_saved)(void* user);
    // 1 when the menu opens, 0 when it closes.
    void (*on_open_close)(void* user, int open);
    // Fills the current text of a text item; non-zero on success.
    int (*get_text)(void* user, const RecompRuntimeUiItem* item, char* buf, std::size_t size);
    // Stores a new text; non-zero on success.
    int (*commit_text)(void* user, const RecompRuntimeUiItem* item, const char* text);
    const char* theme;         // console family of the renderer's theme, e.g. "gba"
    const char* accept_glyph;  // hint-bar button texts; null or "" keeps the family's
    const char* back_glyph;
    int flags;  // RECOMP_RUNTIME_UI_SKIP_DISABLED
};

constexpr std::size_t RECOMP_RUNTIME_UI_MAX_FOLDER_DEPTH = 8;
constexpr std::size_t RECOMP_RUNTIME_UI_FOLDER_PATH_SIZE = 192;
constexpr std::size_t RECOMP_RUNTIME_UI_STATUS_SIZE = 48;
constexpr std::size_t RECOMP_RUNTIME_UI_TEXT_SIZE = 128;

// Status-line lifetimes in 60 Hz ticks.
constexpr int RECOMP_RUNTIME_UI_RESULT_TICKS = 90;   // "Saved", "Done"
constexpr int RECOMP_RUNTIME_UI_PROMPT_TICKS = 180;  // prompts and set_status

struct RecompRuntimeUi {
    RecompRuntimeUiSpec spec;
    char** sections;  // owned names, in order of their first item
    std::size_t section_count;
    std::size_t section;  // current section (tab)
    std::size_t row;      // selected row of the current page
    int open;
    int in_section;    // 1: rows are the section's page; 0: rows are the sections
    int input_family;  // hint-bar glyphs: 0 keyboard, 1 Xbox, 2 PlayStation, 3 Nintendo
    char folder_path[RECOMP_RUNTIME_UI_FOLDER_PATH_SIZE];  // inside the section; "" at its top
    std::size_t folder_depth;
    std::size_t folder_rows[RECOMP_RUNTIME_UI_MAX_FOLDER_DEPTH];  // rows to restore on leaving
    int status_ticks;  // remaining life of the status line; 0 = none
    float status_age;  // fraction of a tick carried between frames
    char status_text[RECOMP_RUNTIME_UI_STATUS_SIZE];
    // Tables of a menu built by recomp_runtime_ui_create_standard, freed with it.
    RecompRuntimeUiItem* owned_items;
    const char** owned_view_labels;
    int* owned_view_values;
    const char** confirm_texts;  // by item position: prompt of a press-twice action, or null
    const RecompRuntimeUiItem* pending_confirm;
    int text_editing;
    char text_buffer[RECOMP_RUNTIME_UI_TEXT_SIZE];
    float backdrop_dim;      // 0..1 opacity of the black layer over the game
    float backdrop_opacity;  // 0..1 multiplier of panel and toast opacity
    float viewport_x, viewport_y, viewport_w, viewport_h;  // game picture; 0 size = whole display
    char toast_title[96];
    char toast_body[320];
};

// One row as a renderer draws it.
struct RecompRuntimeUiRow {
    const RecompRuntimeUiItem* item;  // null for a section or folder row
    char label[96];
    char value[96];
    int enabled;
};

extern "C" {

// Creation and lifetime.
RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiSpec* spec);
void recomp_runtime_ui_destroy(RecompRuntimeUi* ui);

// Opening, closing, state.
int recomp_runtime_ui_is_open(RecompRuntimeUi* ui);
void recomp_runtime_ui_open(RecompRuntimeUi* ui);
void recomp_runtime_ui_close(RecompRuntimeUi* ui);
void recomp_runtime_ui_set_input_family(RecompRuntimeUi* ui, int family);
int recomp_runtime_ui_input_family(RecompRuntimeUi* ui);
int recomp_runtime_ui_wants_text_input(RecompRuntimeUi* ui);

// Input: a RecompRuntimeUiInput; a release is ignored. Answers 1 when the menu
// consumed it.
int recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, int input, int pressed, int repeat);
// Left (-1), right (+1) or accept (+1, accept set) on the selected row.
void recomp_runtime_ui_adjust_current(RecompRuntimeUi* ui, int direction, int accept, int repeat);

// Items and values.
int recomp_runtime_ui_item_enabled(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item);
int recomp_runtime_ui_current_value(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, int* out);
void recomp_runtime_ui_current_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* buf,
                                    std::size_t size);
int recomp_runtime_ui_commit_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* text);

// Status line, press-twice confirmation, toast, backdrop.
void recomp_runtime_ui_set_status(RecompRuntimeUi* ui, const char* text);
int recomp_runtime_ui_confirm(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* text);
void recomp_runtime_ui_set_toast(RecompRuntimeUi* ui, const char* title, const char* body);
int recomp_runtime_ui_toast_visible(RecompRuntimeUi* ui);
void recomp_runtime_ui_set_backdrop(RecompRuntimeUi* ui, float dim, float opacity);

// Renderers. The game picture's rectangle in the renderer's display units
// (four zeros: no picture); the Dear ImGui menu, drawn between ImGui's
// NewFrame and Render.
void recomp_runtime_ui_set_viewport(RecompRuntimeUi* ui, float x, float y, float w, float h);
void recomp_runtime_ui_render_imgui(RecompRuntimeUi* ui);
// The menu (or, while it is closed, only its toast) drawn with a built-in
// 5 x 7 font over 0xAARRGGBB pixels whose rows lie `stride` bytes apart.
// Nothing is drawn for bad buffer arguments or a stride below 4 x width.
void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, std::uint32_t* pixels, int width, int height, int stride);

// Sections.
void recomp_runtime_ui_enter_section(RecompRuntimeUi* ui, std::size_t index);
int recomp_runtime_ui_open_section(RecompRuntimeUi* ui, const char* name);
void recomp_runtime_ui_leave_section(RecompRuntimeUi* ui);
std::size_t recomp_runtime_ui_section_item_count(RecompRuntimeUi* ui, std::size_t index);
const RecompRuntimeUiItem* recomp_runtime_ui_section_item(RecompRuntimeUi* ui, std::size_t index, std::size_t n);

// Pages and folders.
std::size_t recomp_runtime_ui_page_entry_count(RecompRuntimeUi* ui);
const RecompRuntimeUiItem* recomp_runtime_ui_page_entry(RecompRuntimeUi* ui, std::size_t index, char* name,
                                                        std::size_t size);
int recomp_runtime_ui_enter_folder(RecompRuntimeUi* ui, std::size_t row);
int recomp_runtime_ui_leave_folder(RecompRuntimeUi* ui);
void recomp_runtime_ui_page_title(RecompRuntimeUi* ui, char* buf, std::size_t size);

// The view a renderer draws: the sections as rows in section-list mode, the
// page rows in page mode.
std::size_t recomp_runtime_ui_view_row_count(RecompRuntimeUi* ui);
std::size_t recomp_runtime_ui_view_selected_row(RecompRuntimeUi* ui);
int recomp_runtime_ui_view_row(RecompRuntimeUi* ui, std::size_t index, RecompRuntimeUiRow* out);

}  // extern "C"
