// The settings menu model. Nothing is cached: every query walks the item
// table again, so the rows always follow the table and the callbacks.
#include "src/runtime/host/runtime_ui.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the state of a settings menu over a table of items and turns input into moves, folder
// changes and callback calls. The first component of an item's path is its section and the rest
// are folders; page_text joins the current section and folder_path into the page that page_walk
// matches items against. Counting, looking up and selecting rows go through page_walk, so a row
// number means the same to each of them. Presses enter through recomp_runtime_ui_handle_input and,
// on a page, reach the item through recomp_runtime_ui_adjust_current, which reads and writes
// values through the spec's callbacks. Prompts and results share one status text, and
// pending_confirm remembers which item must be pressed again. A menu is built by create, reset to
// the top of a section by open, and released by destroy.
constexpr char kDefaultSection[] = "Settings";
constexpr std::size_t kPageSize = 256;
constexpr float kInitialDim = 150.0f / 255.0f;

const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

// Copies as much of `src` as fits and terminates; nothing for a zero size.
void copy_cut(char* dst, std::size_t size, const char* src) {
    if (dst == nullptr || size == 0) {
        return;
    }
    // One byte is kept for the terminator: "Audio" into a size of 4 becomes "Aud". A null source
    // copies as an empty string.
    const std::size_t length = std::min(std::strlen(or_empty(src)), size - 1);
    std::memcpy(dst, or_empty(src), length);
    dst[length] = '\0';
}

// Compares the text rather than the pointers, so two items in different places can stand for the
// same setting. A null key compares as an empty one.
bool same_key(const RecompRuntimeUiItem* a, const RecompRuntimeUiItem* b) {
    return std::strcmp(or_empty(a->key), or_empty(b->key)) == 0;
}

// The item's path, or null when it starts with '/', holds "//" or ends with
// '/': such an item is shown nowhere.
const char* item_path(const RecompRuntimeUiItem& item) {
    const char* path = item.section;
    if (path == nullptr || path[0] == '\0') {
        return kDefaultSection;
    }
    // The empty path has already returned above, so strlen is at least 1 and the index of the last
    // character is valid. Rejecting these shapes also means that no folder taken from a path has
    // an empty name.
    if (path[0] == '/' || std::strstr(path, "//") != nullptr || path[std::strlen(path) - 1] == '/') {
        return nullptr;
    }
    return path;
}

// Length up to the first '/', or the whole rest when there is none: 5 for "Audio/Mixer" and 5 for
// "Mixer".
std::size_t component_length(const char* path) { return std::strcspn(path, "/"); }

// With no sections at all, section 0 is invalid too, so this check also covers the empty menu.
bool section_valid(const RecompRuntimeUi* ui) { return ui->section < ui->section_count; }

// The current page: the section's name, then '/' and the folder path inside
// it. Empty without a valid section.
std::size_t page_text(const RecompRuntimeUi* ui, char (&out)[kPageSize]) {
    out[0] = '\0';
    if (!section_valid(ui)) {
        return 0;
    }
    if (ui->folder_path[0] == '\0') {
        copy_cut(out, sizeof out, ui->sections[ui->section]);
    } else {
        // A page longer than the buffer is cut at 255 characters; the returned length is that of
        // the cut text.
        std::snprintf(out, sizeof out, "%s/%s", ui->sections[ui->section], ui->folder_path);
    }
    return std::strlen(out);
}

// The subfolder of `page` that holds `path`: its name and length, or false
// when the path is on the page itself or elsewhere. A page Audio does not
// hold the path AudioX.
bool subfolder_of(const char* path, const char* page, std::size_t page_length, const char** name,
                  std::size_t* length) {
    // Equal over page_length characters means the path is at least that long, so the next
    // character can be read, and the one after it is read only once a '/' was found. On page
    // "Audio", the path "Audio/Mixer/Bass" gives the name "Mixer" with length 5. The name points
    // into the path and is not terminated there, so the length must travel with it.
    if (std::strncmp(path, page, page_length) != 0 || path[page_length] != '/' || path[page_length + 1] == '\0') {
        return false;
    }
    *name = path + page_length + 1;
    *length = component_length(*name);
    return true;
}

// One row of a page: an item, or a folder (item null) named by `folder`.
struct PageRow {
    const RecompRuntimeUiItem* item = nullptr;
    // Points into the section string of the folder's first item and is valid only together with
    // folder_length.
    const char* folder = nullptr;
    std::size_t folder_length = 0;
};

// Visits the rows of the current page in order until `visit` answers false.
// A folder is listed once, at the position of its first item.
template <typename Visit>
void page_walk(const RecompRuntimeUi* ui, Visit visit) {
    char page[kPageSize];
    const std::size_t page_length = page_text(ui, page);
    // Without a valid section there is no page, and the walk visits nothing.
    if (page_length == 0) {
        return;
    }
    const RecompRuntimeUiItem* items = ui->spec.items;
    for (std::size_t i = 0; i < ui->spec.item_count; ++i) {
        const char* path = item_path(items[i]);
        if (path == nullptr) {
            continue;
        }
        PageRow row;
        if (std::strcmp(path, page) == 0) {
            row.item = &items[i];
        } else if (subfolder_of(path, page, page_length, &row.folder, &row.folder_length)) {
            bool listed = false;
            // A folder counts as listed when an earlier item already lies in it, at whatever
            // depth. With the paths "Audio", "Audio/Mixer", "Audio/Mixer/Bass" and "Audio", the
            // page Audio has three rows: the first item, the folder Mixer, and the last item.
            // Looking back through the table needs no storage but makes a walk quadratic in the
            // number of items.
            for (std::size_t j = 0; j < i && !listed; ++j) {
                const char* earlier_path = item_path(items[j]);
                const char* name;
                std::size_t length;
                // The lengths are compared before the bytes, so Mix and Mixer stay two folders.
                listed = earlier_path != nullptr && subfolder_of(earlier_path, page, page_length, &name, &length) &&
                         length == row.folder_length && std::memcmp(name, row.folder, length) == 0;
            }
            if (listed) {
                continue;
            }
        } else {
            continue;
        }
        if (!visit(row)) {
            return;
        }
    }
}

std::size_t page_row_count(const RecompRuntimeUi* ui) {
    std::size_t count = 0;
    page_walk(ui, [&](const PageRow&) {
        ++count;
        return true;
    });
    return count;
}

// The row at `index`; false when there is none.
bool page_row(const RecompRuntimeUi* ui, std::size_t index, PageRow* out) {
    std::size_t n = 0;
    bool found = false;
    page_walk(ui, [&](const PageRow& row) {
        // The counter moves on for each visited row, and the walk stops as soon as the row is
        // found. On a miss `out` is left as it was.
        if (n++ == index) {
            *out = row;
            found = true;
        }
        return !found;
    });
    return found;
}

// Folders can always be selected; an item is asked for through the enabled callback on each call,
// so the answer can change between two presses.
bool row_selectable(RecompRuntimeUi* ui, const PageRow& row) {
    return row.item == nullptr || recomp_runtime_ui_item_enabled(ui, row.item) != 0;
}

// Row 0, or with the skip flag the first folder or enabled item.
void select_first_row(RecompRuntimeUi* ui) {
    // Row 0 is set before the search, so it also stands when the page has nothing selectable or no
    // rows.
    ui->row = 0;
    if ((ui->spec.flags & RECOMP_RUNTIME_UI_SKIP_DISABLED) == 0) {
        return;
    }
    std::size_t n = 0;
    page_walk(ui, [&](const PageRow& row) {
        if (row_selectable(ui, row)) {
            ui->row = n;
            return false;
        }
        ++n;
        return true;
    });
}

// The path and the depth must be cleared together: folder_rows holds one remembered row per folder
// entered, and a leftover depth would bring back rows of another page.
void clear_folders(RecompRuntimeUi* ui) {
    ui->folder_path[0] = '\0';
    ui->folder_depth = 0;
}

// Restarts the age, so a new text gets its full time even when it replaces one still showing. Zero
// ticks means nothing is showing, which confirmation_pending relies on.
void show_status(RecompRuntimeUi* ui, const char* text, int ticks) {
    copy_cut(ui->status_text, sizeof ui->status_text, text);
    ui->status_age = 0.0f;
    ui->status_ticks = ticks;
}

void clear_status(RecompRuntimeUi* ui) { show_status(ui, "", 0); }

// A pending press-twice prompt for an item with the same key, still showing.
bool confirmation_pending(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
    // Matches by key, not by pointer. Once status_ticks is no longer positive, the next press
    // counts as a first press again.
    return ui->pending_confirm != nullptr && ui->status_ticks > 0 && same_key(ui->pending_confirm, item);
}

void report_saved(RecompRuntimeUi* ui) {
    // The status is set and the prompt dropped before on_saved runs, so a callback that sets its
    // own status or prompt is not overwritten here.
    show_status(ui, "Saved", RECOMP_RUNTIME_UI_RESULT_TICKS);
    ui->pending_confirm = nullptr;
    if (ui->spec.on_saved != nullptr) {
        ui->spec.on_saved(ui->spec.user_data);
    }
}

// Enters the folder shown at `row` of the current page, remembering the row
// for the way back.
bool enter_folder_row(RecompRuntimeUi* ui, std::size_t row, const PageRow& entry) {
    // folder_rows has room for a limited depth, and the check must come before the push below. A
    // refused folder leaves the page, the depth and the selection unchanged.
    if (entry.item != nullptr || entry.folder_length == 0 || ui->folder_depth >= RECOMP_RUNTIME_UI_MAX_FOLDER_DEPTH) {
        return false;
    }
    const std::size_t path_length = std::strlen(ui->folder_path);
    const std::size_t separator = path_length != 0 ? 1 : 0;
    // Counts the separator but keeps one byte for the terminator. Adding "Bass" to "Mixer" needs 5
    // + 1 + 4 = 10 characters. Nothing has been written yet, so a path that does not fit is
    // refused whole instead of being cut to a different folder.
    if (path_length + separator + entry.folder_length > RECOMP_RUNTIME_UI_FOLDER_PATH_SIZE - 1) {
        return false;
    }
    ui->folder_rows[ui->folder_depth++] = row;
    char* end = ui->folder_path + path_length;
    if (separator != 0) {
        *end++ = '/';
    }
    // The name lies in an item's section string, not in folder_path, so source and target do not
    // overlap. It has no terminator of its own, hence the explicit one after it.
    std::memcpy(end, entry.folder, entry.folder_length);
    end[entry.folder_length] = '\0';
    // Must come after the path is extended, since the search walks the page that folder_path
    // names.
    select_first_row(ui);
    return true;
}

void run_action(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
    // confirm_texts runs parallel to the item table, so `item` must point into spec.items, as the
    // items delivered by page_row do.
    const std::size_t position = static_cast<std::size_t>(item - ui->spec.items);
    const char* prompt = ui->confirm_texts != nullptr ? ui->confirm_texts[position] : nullptr;
    if (prompt != nullptr) {
        // The first press shows the prompt and returns without running anything. A second press on
        // an item with the same key, while the prompt still shows, falls through to the action.
        if (!confirmation_pending(ui, item)) {
            show_status(ui, prompt, prompt[0] != '\0' ? RECOMP_RUNTIME_UI_PROMPT_TICKS : 0);
            ui->pending_confirm = item;
            return;
        }
        // Cleared before the action runs, so a confirmation is used up by one press even when the
        // action answers 0.
        ui->pending_confirm = nullptr;
    }
    // On 0 the status and the pending item are left alone. An action can therefore ask through
    // recomp_runtime_ui_confirm itself, return 0 on the first press and do its work on the second.
    if (ui->spec.run_action(ui->spec.user_data, item) != 0) {
        show_status(ui, "Done", RECOMP_RUNTIME_UI_RESULT_TICKS);
        ui->pending_confirm = nullptr;
    }
}

void start_text_edit(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
    ui->text_buffer[0] = '\0';
    // A callback that answers 0 may have written part of a text, so the buffer is emptied again.
    // Without a callback the edit starts from an empty text.
    if (ui->spec.get_text != nullptr &&
        ui->spec.get_text(ui->spec.user_data, item, ui->text_buffer, sizeof ui->text_buffer) == 0) {
        ui->text_buffer[0] = '\0';
    }
    // Guarantees a terminated buffer even when the callback filled it to the last byte.
    ui->text_buffer[sizeof ui->text_buffer - 1] = '\0';
    ui->text_editing = 1;
}

// x mod n in 0..n-1, for any sign of x.
std::int64_t wrap(std::int64_t x, std::int64_t n) { return ((x % n) + n) % n; }

// The number of choices: the labels, else the values min..max.
std::int64_t choice_span(const RecompRuntimeUiItem& item) {
    if (item.choice_count != 0) {
        return static_cast<std::int64_t>(item.choice_count);
    }
    // Widened before the subtraction, so the full int range does not overflow. A range of 2..5
    // gives 4 choices; a minimum above the maximum gives 0 or less, which stepped_value treats as
    // nothing to step through.
    return static_cast<std::int64_t>(item.max) - item.min + 1;
}

// Index of `value` among the item's first n choice values, or -1.
std::int64_t choice_index(const RecompRuntimeUiItem& item, std::int64_t n, int value) {
    // The first match wins when a value occurs twice. choice_values must hold at least n entries.
    for (std::int64_t i = 0; i < n; ++i) {
        if (item.choice_values[i] == value) {
            return i;
        }
    }
    return -1;
}

// The value after one step of `direction` from `value`.
int stepped_value(const RecompRuntimeUiItem& item, int value, int direction) {
    // Only the sign counts, and 0 steps forward.
    const int d = direction < 0 ? -1 : 1;
    if (item.kind == RECOMP_RUNTIME_UI_TOGGLE) {
        return value == 0 ? 1 : 0;
    }
    if (item.kind == RECOMP_RUNTIME_UI_CHOICE) {
        const std::int64_t n = choice_span(item);
        if (n < 1) {
            return value;
        }
        if (item.choice_values != nullptr) {
            // A value that is not in the list is treated as the first entry. With the values 30,
            // 60, 120, a step forward from 120 wraps to 30; from an unlisted 50 it goes to 60, and
            // a step back goes to 120.
            const std::int64_t i = std::max<std::int64_t>(choice_index(item, n, value), 0);
            return item.choice_values[wrap(i + d, n)];
        }
        // Works on the offset from min. For 2..5, a step forward from 5 gives offset 4, which
        // wraps to 0 and so to 2; a step back from 2 gives offset -1, which wraps to 3 and so to
        // 5.
        return static_cast<int>(item.min + wrap(static_cast<std::int64_t>(value) - item.min + d, n));
    }
    // A step of zero or less counts as 1, so the value still moves and the direction is not
    // reversed.
    const std::int64_t step = std::max(item.step, 1);
    // Computed in 64 bits so that the sum cannot overflow before it is clamped. Numbers stop at
    // their limits instead of wrapping: 95 with a step of 10 and a maximum of 100 becomes 100.
    std::int64_t next = static_cast<std::int64_t>(value) + (d < 0 ? -step : step);
    next = std::max<std::int64_t>(next, item.min);
    next = std::min<std::int64_t>(next, item.max);
    return static_cast<int>(next);
}

void adjust_value(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, int direction, int repeat) {
    int value = 0;
    // The current value is fetched afresh for each step; when it cannot be read there is nothing
    // to step from, and nothing is written.
    if (ui->spec.set_value == nullptr || recomp_runtime_ui_current_value(ui, item, &value) == 0) {
        return;
    }
    // A held key would otherwise flip the toggle back and forth with each repeat. Choices and
    // numbers do follow repeats.
    if (item->kind == RECOMP_RUNTIME_UI_TOGGLE && repeat != 0) {
        return;
    }
    const int next = stepped_value(*item, value, direction);
    // At a limit, or with a single choice, the value does not change, so neither set_value nor the
    // "Saved" status is triggered. A refused write also leaves the status alone.
    if (next != value && ui->spec.set_value(ui->spec.user_data, item, next) != 0) {
        report_saved(ui);
    }
}

// The value text of an item row.
void item_value(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* out, std::size_t size) {
    if (item->kind == RECOMP_RUNTIME_UI_ACTION) {
        copy_cut(out, size, ">");
        return;
    }
    if (item->kind == RECOMP_RUNTIME_UI_TEXT) {
        recomp_runtime_ui_current_text(ui, item, out, size);
        return;
    }
    int value = 0;
    if (recomp_runtime_ui_current_value(ui, item, &value) == 0) {
        copy_cut(out, size, "?");
        return;
    }
    if (item->kind == RECOMP_RUNTIME_UI_TOGGLE) {
        copy_cut(out, size, value != 0 ? "On" : "Off");
        return;
    }
    if (item->kind == RECOMP_RUNTIME_UI_CHOICE && item->choices != nullptr && item->choice_count != 0) {
        const std::int64_t n = static_cast<std::int64_t>(item->choice_count);
        // With choice_values the label index is the position of the value in that list; otherwise
        // it is the offset from min, so a value of 3 with a minimum of 1 shows the third label.
        const std::int64_t index = item->choice_values != nullptr ? choice_index(*item, n, value)
                                                                  : static_cast<std::int64_t>(value) - item->min;
        // A value outside the labels shows "?" rather than reading past the array. This also
        // covers the -1 of a value that is not listed.
        copy_cut(out, size, index >= 0 && index < n ? or_empty(item->choices[index]) : "?");
        return;
    }
    // Reached by plain numbers and by choices that have no labels.
    std::snprintf(out, size, "%d", value);
}

void move_section(RecompRuntimeUi* ui, int delta) {
    const std::size_t n = ui->section_count;
    // The indices are unsigned, so n is added before 1 is taken away: from section 0 of 3, up
    // gives (0 + 2) % 3 = 2. Callers must make sure that there is at least one section.
    ui->section = delta < 0 ? (ui->section + n - 1) % n : (ui->section + 1) % n;
}

// Up or down on the current page; with the skip flag the selection passes
// over disabled items and stays put when every other row is disabled.
void move_row(RecompRuntimeUi* ui, int delta) {
    const std::size_t n = page_row_count(ui);
    if (n == 0) {
        return;
    }
    const bool skip = (ui->spec.flags & RECOMP_RUNTIME_UI_SKIP_DISABLED) != 0;
    std::size_t row = ui->row;
    // At most n steps, the last of which comes back to the starting row, so the loop ends even
    // when nothing can be selected.
    for (std::size_t steps = 0; steps < n; ++steps) {
        row = delta < 0 ? (row + n - 1) % n : (row + 1) % n;
        PageRow entry;
        // Without the skip flag the first neighbour is taken and page_row is not called at all.
        if (!skip || (page_row(ui, row, &entry) && row_selectable(ui, entry))) {
            ui->row = row;
            return;
        }
    }
}

void add_section(RecompRuntimeUi* ui, const char* path) {
    const std::size_t length = component_length(path);
    for (std::size_t i = 0; i < ui->section_count; ++i) {
        // Comparing the lengths first keeps Audio and AudioX apart, since `path` may go on with a
        // '/' after the component.
        if (std::strlen(ui->sections[i]) == length && std::memcmp(ui->sections[i], path, length) == 0) {
            return;
        }
    }
    char* name = static_cast<char*>(std::malloc(length + 1));
    if (name == nullptr) {
        return;
    }
    std::memcpy(name, path, length);
    name[length] = '\0';
    // Needs no bounds check: create allocates one slot per item, and each item adds at most one
    // section.
    ui->sections[ui->section_count++] = name;
}

}  // namespace

extern "C" {

RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiSpec* spec) {
    if (spec == nullptr || spec->items == nullptr || spec->item_count == 0) {
        return nullptr;
    }
    // Zeroed memory is the starting state: closed, section 0, no folder, no status and no pending
    // prompt.
    auto* ui = static_cast<RecompRuntimeUi*>(std::calloc(1, sizeof(RecompRuntimeUi)));
    if (ui == nullptr) {
        return nullptr;
    }
    ui->sections = static_cast<char**>(std::calloc(spec->item_count, sizeof(char*)));
    if (ui->sections == nullptr) {
        std::free(ui);
        return nullptr;
    }
    // Only the struct is copied. The item table, its strings and user_data are still the caller's
    // and must outlive their use by the menu.
    ui->spec = *spec;
    ui->backdrop_dim = kInitialDim;
    ui->backdrop_opacity = 1.0f;
    // Sections appear in the order of their first items. An item with a malformed path adds none.
    for (std::size_t i = 0; i < spec->item_count; ++i) {
        if (const char* path = item_path(spec->items[i])) {
            add_section(ui, path);
        }
    }
    return ui;
}

void recomp_runtime_ui_destroy(RecompRuntimeUi* ui) {
    if (ui == nullptr) {
        return;
    }
    // The closing callback comes before anything is freed, so it can still query the menu.
    if (ui->open != 0 && ui->spec.on_open_close != nullptr) {
        ui->spec.on_open_close(ui->spec.user_data, 0);
    }
    for (std::size_t i = 0; i < ui->section_count; ++i) {
        std::free(ui->sections[i]);
    }
    std::free(ui->sections);
    std::free(ui->owned_items);
    std::free(ui->owned_view_labels);
    std::free(ui->owned_view_values);
    std::free(ui->confirm_texts);
    std::free(ui);
}

int recomp_runtime_ui_is_open(RecompRuntimeUi* ui) { return ui != nullptr && ui->open != 0 ? 1 : 0; }

void recomp_runtime_ui_open(RecompRuntimeUi* ui) {
    if (ui == nullptr) {
        return;
    }
    // Done even when the menu is already open, so opening again returns to the top of the section
    // and out of its folders. The section itself is kept from last time.
    recomp_runtime_ui_leave_section(ui);
    // The callback reports only the change from closed to open, not a repeated call.
    if (ui->open == 0) {
        ui->open = 1;
        if (ui->spec.on_open_close != nullptr) {
            ui->spec.on_open_close(ui->spec.user_data, 1);
        }
    }
    // Opens straight on the section's page; the list of sections is shown only when there is no
    // valid section.
    if (section_valid(ui)) {
        ui->in_section = 1;
        select_first_row(ui);
    }
}

void recomp_runtime_ui_close(RecompRuntimeUi* ui) {
    if (ui == nullptr) {
        return;
    }
    ui->text_editing = 0;
    // Only a waiting prompt is wiped, because its second press can no longer follow. Another
    // status, such as "Saved", is kept.
    if (ui->pending_confirm != nullptr) {
        clear_status(ui);
        ui->pending_confirm = nullptr;
    }
    if (ui->open != 0) {
        // The state is reset before the callback runs, so the callback already sees a closed menu.
        ui->open = 0;
        ui->in_section = 0;
        clear_folders(ui);
        if (ui->spec.on_open_close != nullptr) {
            ui->spec.on_open_close(ui->spec.user_data, 0);
        }
    }
}

void recomp_runtime_ui_set_input_family(RecompRuntimeUi* ui, int family) {
    if (ui != nullptr) {
        ui->input_family = family;
    }
}

int recomp_runtime_ui_input_family(RecompRuntimeUi* ui) { return ui != nullptr ? ui->input_family : 0; }

int recomp_runtime_ui_wants_text_input(RecompRuntimeUi* ui) {
    return ui != nullptr && ui->open != 0 && ui->text_editing != 0 ? 1 : 0;
}

// Returns 1 when the menu has used the input. While closed it takes only a fresh press of the
// toggle input; while open it takes everything, releases and unknown inputs included, so they can
// be kept from the game.
int recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, int input, int pressed, int repeat) {
    if (ui == nullptr) {
        return 0;
    }
    if (ui->open == 0) {
        if (input != RECOMP_RUNTIME_UI_INPUT_TOGGLE || pressed == 0 || repeat != 0) {
            return 0;
        }
        recomp_runtime_ui_open(ui);
        return 1;
    }
    if (pressed == 0) {
        return 1;
    }
    const bool page_mode = ui->in_section != 0;
    switch (input) {
        case RECOMP_RUNTIME_UI_INPUT_TOGGLE:
            if (repeat == 0) {
                recomp_runtime_ui_close(ui);
            }
            break;
        case RECOMP_RUNTIME_UI_INPUT_BACK:
            // Back climbs one folder at a time and closes the menu from a section's top page.
            // Repeats are ignored, so holding the key does not run through several levels.
            if (repeat == 0 && recomp_runtime_ui_leave_folder(ui) == 0) {
                recomp_runtime_ui_close(ui);
            }
            break;
        case RECOMP_RUNTIME_UI_INPUT_UP:
        case RECOMP_RUNTIME_UI_INPUT_DOWN: {
            const int delta = input == RECOMP_RUNTIME_UI_INPUT_UP ? -1 : 1;
            if (!page_mode) {
                if (ui->section_count != 0) {
                    move_section(ui, delta);
                }
            } else if (section_valid(ui)) {
                move_row(ui, delta);
            }
            break;
        }
        case RECOMP_RUNTIME_UI_INPUT_LEFT:
        case RECOMP_RUNTIME_UI_INPUT_RIGHT:
            if (page_mode) {
                // The repeat flag is passed on rather than filtered here, because whether a held
                // key counts depends on the kind of the item.
                recomp_runtime_ui_adjust_current(ui, input == RECOMP_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
            }
            break;
        case RECOMP_RUNTIME_UI_INPUT_ACCEPT:
            if (page_mode) {
                // Accept is a step forward with the accept flag set, so it also flips toggles and
                // advances choices and numbers.
                recomp_runtime_ui_adjust_current(ui, 1, 1, repeat);
            } else if (repeat == 0) {
                recomp_runtime_ui_enter_section(ui, ui->section);
            }
            break;
        case RECOMP_RUNTIME_UI_INPUT_PREV_TAB:
        case RECOMP_RUNTIME_UI_INPUT_NEXT_TAB:
            // The count is checked because move_section divides by it. Changing tabs also leaves
            // the section list and lands on the new section's page.
            if (repeat == 0 && ui->section_count != 0) {
                move_section(ui, input == RECOMP_RUNTIME_UI_INPUT_PREV_TAB ? -1 : 1);
                recomp_runtime_ui_enter_section(ui, ui->section);
            }
            break;
        default:
            break;
    }
    return 1;
}

void recomp_runtime_ui_adjust_current(RecompRuntimeUi* ui, int direction, int accept, int repeat) {
    PageRow entry;
    // Fails on an empty page and on a row past its end, so nothing below sees a missing row.
    if (ui == nullptr || !page_row(ui, ui->row, &entry)) {
        return;
    }
    const RecompRuntimeUiItem* item = entry.item;
    if (item == nullptr) {
        // A folder opens only on accept; left and right do nothing on it.
        if (accept != 0 && repeat == 0) {
            enter_folder_row(ui, ui->row, entry);
        }
        return;
    }
    if (recomp_runtime_ui_item_enabled(ui, item) == 0) {
        return;
    }
    switch (item->kind) {
        case RECOMP_RUNTIME_UI_ACTION:
            if (accept != 0 && repeat == 0 && ui->spec.run_action != nullptr) {
                run_action(ui, item);
            }
            break;
        case RECOMP_RUNTIME_UI_TEXT:
            if (accept != 0 && repeat == 0) {
                start_text_edit(ui, item);
            }
            break;
        // Toggles, choices and numbers, which react to left and right as well as to accept.
        default:
            adjust_value(ui, item, direction, repeat);
            break;
    }
}

int recomp_runtime_ui_item_enabled(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
    if (ui == nullptr || item == nullptr) {
        return 0;
    }
    // Without a callback every item is enabled. Other nonzero answers are reduced to 1.
    return ui->spec.item_enabled == nullptr || ui->spec.item_enabled(ui->spec.user_data, item) != 0 ? 1 : 0;
}

int recomp_runtime_ui_current_value(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, int* out) {
    if (ui == nullptr || item == nullptr || out == nullptr || ui->spec.get_value == nullptr) {
        return 0;
    }
    return ui->spec.get_value(ui->spec.user_data, item, out) != 0 ? 1 : 0;
}

void recomp_runtime_ui_current_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* buf,
                                    std::size_t size) {
    if (ui == nullptr || buf == nullptr || size == 0) {
        return;
    }
    buf[0] = '\0';
    // A failed read gives an empty text, even when the callback had already written part of one.
    if (item != nullptr && ui->spec.get_text != nullptr && ui->spec.get_text(ui->spec.user_data, item, buf, size) == 0) {
        buf[0] = '\0';
    }
    buf[size - 1] = '\0';
}

int recomp_runtime_ui_commit_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* text) {
    if (ui == nullptr || item == nullptr || text == nullptr || ui->spec.commit_text == nullptr ||
        ui->spec.commit_text(ui->spec.user_data, item, text) == 0) {
        return 0;
    }
    // Only an accepted text is reported as saved; a refusal leaves the status as it was.
    report_saved(ui);
    return 1;
}

void recomp_runtime_ui_set_status(RecompRuntimeUi* ui, const char* text) {
    if (ui == nullptr) {
        return;
    }
    show_status(ui, text, or_empty(text)[0] != '\0' ? RECOMP_RUNTIME_UI_PROMPT_TICKS : 0);
    // The new text replaces a prompt on screen, so the confirmation it asked for must lapse as
    // well; otherwise a single press would confirm something no longer shown.
    ui->pending_confirm = nullptr;
}

int recomp_runtime_ui_confirm(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* text) {
    if (ui == nullptr || item == nullptr) {
        return 0;
    }
    // The first call shows the prompt and returns 0. A second call for the same key while it shows
    // returns 1 and uses the confirmation up, so a third call asks again.
    if (confirmation_pending(ui, item)) {
        ui->pending_confirm = nullptr;
        return 1;
    }
    show_status(ui, text != nullptr ? text : "Press again to confirm", RECOMP_RUNTIME_UI_PROMPT_TICKS);
    ui->pending_confirm = item;
    return 0;
}

void recomp_runtime_ui_set_toast(RecompRuntimeUi* ui, const char* title, const char* body) {
    if (ui == nullptr) {
        return;
    }
    // A null title or body is stored as empty, and with both empty the toast is no longer visible.
    copy_cut(ui->toast_title, sizeof ui->toast_title, title);
    copy_cut(ui->toast_body, sizeof ui->toast_body, body);
}

int recomp_runtime_ui_toast_visible(RecompRuntimeUi* ui) {
    return ui != nullptr && (ui->toast_title[0] != '\0' || ui->toast_body[0] != '\0') ? 1 : 0;
}

void recomp_runtime_ui_set_backdrop(RecompRuntimeUi* ui, float dim, float opacity) {
    if (ui == nullptr) {
        return;
    }
    // Written so that NaN lands on 0.
    const auto unit = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
    ui->backdrop_dim = unit(dim);
    ui->backdrop_opacity = unit(opacity);
}

void recomp_runtime_ui_enter_section(RecompRuntimeUi* ui, std::size_t index) {
    if (ui == nullptr || index >= ui->section_count) {
        return;
    }
    ui->section = index;
    ui->in_section = 1;
    // folder_path belongs to the section being left, so it must be cleared before the first row of
    // the new page is looked up.
    clear_folders(ui);
    select_first_row(ui);
}

int recomp_runtime_ui_open_section(RecompRuntimeUi* ui, const char* name) {
    if (ui == nullptr || name == nullptr) {
        return 0;
    }
    for (std::size_t i = 0; i < ui->section_count; ++i) {
        // Section names never contain a '/', so a folder path such as "Audio/Mixer" is not found
        // here.
        if (std::strcmp(ui->sections[i], name) == 0) {
            // Opening lands on the section used last; the call after it then moves to the
            // requested one.
            recomp_runtime_ui_open(ui);
            recomp_runtime_ui_enter_section(ui, i);
            return 1;
        }
    }
    return 0;
}

void recomp_runtime_ui_leave_section(RecompRuntimeUi* ui) {
    if (ui == nullptr) {
        return;
    }
    ui->in_section = 0;
    ui->row = 0;
    clear_folders(ui);
}

std::size_t recomp_runtime_ui_section_item_count(RecompRuntimeUi* ui, std::size_t index) {
    std::size_t count = 0;
    // Asks for item after item until there is none, so each further item costs another scan of the
    // table.
    while (recomp_runtime_ui_section_item(ui, index, count) != nullptr) {
        ++count;
    }
    return count;
}

const RecompRuntimeUiItem* recomp_runtime_ui_section_item(RecompRuntimeUi* ui, std::size_t index, std::size_t n) {
    if (ui == nullptr || index >= ui->section_count) {
        return nullptr;
    }
    for (std::size_t i = 0; i < ui->spec.item_count; ++i) {
        const RecompRuntimeUiItem* item = &ui->spec.items[i];
        // n counts down only on a match, because the right-hand side is not evaluated otherwise.
        // The whole path must equal the section's name, so items in its folders are not included.
        if (std::strcmp(or_empty(item->section), ui->sections[index]) == 0 && n-- == 0) {
            return item;
        }
    }
    return nullptr;
}

std::size_t recomp_runtime_ui_page_entry_count(RecompRuntimeUi* ui) {
    return ui != nullptr ? page_row_count(ui) : 0;
}

const RecompRuntimeUiItem* recomp_runtime_ui_page_entry(RecompRuntimeUi* ui, std::size_t index, char* name,
                                                        std::size_t size) {
    // Emptied first, because null is returned both for a folder and for a missing row: a folder
    // fills in the name, a missing row leaves it empty.
    copy_cut(name, size, "");
    PageRow entry;
    if (ui == nullptr || !page_row(ui, index, &entry)) {
        return nullptr;
    }
    if (entry.item == nullptr && name != nullptr && size != 0) {
        const std::size_t length = std::min(entry.folder_length, size - 1);
        std::memcpy(name, entry.folder, length);
        name[length] = '\0';
    }
    return entry.item;
}

int recomp_runtime_ui_enter_folder(RecompRuntimeUi* ui, std::size_t row) {
    PageRow entry;
    if (ui == nullptr || !page_row(ui, row, &entry)) {
        return 0;
    }
    return enter_folder_row(ui, row, entry) ? 1 : 0;
}

int recomp_runtime_ui_leave_folder(RecompRuntimeUi* ui) {
    if (ui == nullptr || ui->folder_path[0] == '\0') {
        return 0;
    }
    // Cuts the last component: "Mixer/Bass" becomes "Mixer", and "Mixer" becomes empty, which is
    // the section's own page.
    char* last = std::strrchr(ui->folder_path, '/');
    *(last != nullptr ? last : ui->folder_path) = '\0';
    ui->row = 0;
    if (ui->folder_depth > 0) {
        // Takes back the row stored on entering, so the selection returns to the folder just left.
        ui->row = ui->folder_rows[--ui->folder_depth];
    }
    return 1;
}

void recomp_runtime_ui_page_title(RecompRuntimeUi* ui, char* buf, std::size_t size) {
    copy_cut(buf, size, "");
    if (ui == nullptr || buf == nullptr) {
        return;
    }
    char page[kPageSize];
    page_text(ui, page);
    std::size_t at = 0;
    // A separator takes 3 bytes and the terminator 1, so going on only with more than 4 bytes left
    // means either kind of step fits. "Audio/Mixer" becomes "Audio > Mixer"; with a size of 10 it
    // stops after "Audio > ".
    for (const char* c = page; *c != '\0' && size - at > 4; ++c) {
        if (*c == '/') {
            std::memcpy(buf + at, " > ", 3);
            at += 3;
        } else {
            buf[at++] = *c;
        }
    }
    buf[at] = '\0';
}

std::size_t recomp_runtime_ui_view_row_count(RecompRuntimeUi* ui) {
    if (ui == nullptr) {
        return 0;
    }
    // Uses the same choice between page and section list as the selected row and view_row, so the
    // three agree on what a row number means.
    return ui->in_section != 0 ? page_row_count(ui) : ui->section_count;
}

std::size_t recomp_runtime_ui_view_selected_row(RecompRuntimeUi* ui) {
    if (ui == nullptr) {
        return 0;
    }
    return ui->in_section != 0 ? ui->row : ui->section;
}

int recomp_runtime_ui_view_row(RecompRuntimeUi* ui, std::size_t index, RecompRuntimeUiRow* out) {
    if (ui == nullptr || out == nullptr) {
        return 0;
    }
    PageRow entry;
    if (ui->in_section == 0) {
        if (index >= ui->section_count) {
            return 0;
        }
        *out = RecompRuntimeUiRow{};
        // Sections have no item and no value and count as enabled; the cleared row supplies the
        // rest.
        out->enabled = 1;
        copy_cut(out->label, sizeof out->label, ui->sections[index]);
        return 1;
    }
    if (!page_row(ui, index, &entry)) {
        return 0;
    }
    *out = RecompRuntimeUiRow{};
    out->enabled = 1;
    if (entry.item == nullptr) {
        // Capped one short of the label's size: the row was cleared just above, so the byte after
        // the copied name is already the terminator.
        const std::size_t length = std::min(entry.folder_length, sizeof out->label - 1);
        std::memcpy(out->label, entry.folder, length);
        return 1;
    }
    out->item = entry.item;
    copy_cut(out->label, sizeof out->label, entry.item->label);
    // The enabled state and the value are asked for on each call, so a redrawn row shows what the
    // callbacks answer at that moment.
    out->enabled = recomp_runtime_ui_item_enabled(ui, entry.item);
    item_value(ui, entry.item, out->value, sizeof out->value);
    return 1;
}

}  // extern "C"
