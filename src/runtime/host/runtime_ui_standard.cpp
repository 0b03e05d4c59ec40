// The standard settings items as a table, and the builder that lays the
// wanted ones out, appends the host's items and creates the menu.
#include "src/runtime/host/runtime_ui_standard.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

// The item table repeats the length of each list as `choice_count` and the last index as `max`, so
// a new label here means changing both there. The lists are static, so items may keep pointing at
// them.
constexpr const char* kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
constexpr const char* kTextureFilterChoices[] = {"Nearest", "Linear"};
constexpr const char* kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Where the top of a range comes from.
enum class Top { Fixed, WindowScale, ResolutionScale, StateSlot };

// A template for one menu row. Several rows may share a bit, as the two menu backdrop rows do, and
// then appear together.
struct StandardItem {
    // A bit position for has_bit to shift by, not a mask.
    int bit;
    const char* key;
    const char* section;
    int kind;
    // `max` counts only when `top` is Fixed. The rows with another `top` hold 0 here, which
    // range_top replaces.
    int min, max, step;
    Top top;
    const char* const* choices;  // null: none, or the view modes for the view-mode item
    std::size_t choice_count;
    const char* label;
    const char* hint;
    // Null for items without a prompt. A row that sets it needs its bit in the condition that
    // allocates `confirm_texts`.
    const char* confirm;  // prompt of a press-twice action
};

constexpr int kToggle = RECOMP_RUNTIME_UI_TOGGLE;
constexpr int kRange = RECOMP_RUNTIME_UI_RANGE;
constexpr int kChoice = RECOMP_RUNTIME_UI_CHOICE;
constexpr int kAction = RECOMP_RUNTIME_UI_ACTION;

// In the order the items are laid out.
constexpr StandardItem kStandardItems[] = {
    {RECOMP_RUNTIME_UI_STD_FULLSCREEN, "display.fullscreen", "Display", kChoice, 0, 2, 1, Top::Fixed,
     kFullscreenChoices, 3, "Fullscreen", "Choose windowed or fullscreen output.", nullptr},
    {RECOMP_RUNTIME_UI_STD_WINDOW_SCALE, "display.window_scale", "Display", kRange, 1, 0, 1, Top::WindowScale,
     nullptr, 0, "Window scale", "Resize the window in native-size steps.", nullptr},
    {RECOMP_RUNTIME_UI_STD_VIEW_MODE, "display.view_mode", "Display", kChoice, 0, 2, 1, Top::Fixed, nullptr, 0,
     "View mode", "Native, fixed widescreen, or live window aspect.", nullptr},
    {RECOMP_RUNTIME_UI_STD_WIDESCREEN_HUD, "display.widescreen_hud", "Display", kToggle, 0, 1, 1, Top::Fixed, nullptr,
     0, "Edge HUD", "Anchor status groups to widescreen edges.", nullptr},
    {RECOMP_RUNTIME_UI_STD_MENU_BACKDROP, "display.menu_dim", "Display", kRange, 0, 100, 10, Top::Fixed, nullptr, 0,
     "Game dimming", "How dark the game gets behind a menu.", nullptr},
    {RECOMP_RUNTIME_UI_STD_MENU_BACKDROP, "display.menu_opacity", "Display", kRange, 0, 100, 10, Top::Fixed, nullptr,
     0, "Menu opacity", "How solid the menus' backgrounds are.", nullptr},
    {RECOMP_RUNTIME_UI_STD_INTEGER_SCALE, "graphics.integer_scale", "Graphics", kToggle, 0, 1, 1, Top::Fixed, nullptr,
     0, "Integer scaling", "Snap output to whole native-pixel multiples.", nullptr},
    {RECOMP_RUNTIME_UI_STD_LINEAR_FILTER, "graphics.linear_filter", "Graphics", kToggle, 0, 1, 1, Top::Fixed, nullptr,
     0, "Linear filter", "Smooth the final game image.", nullptr},
    {RECOMP_RUNTIME_UI_STD_TEXTURE_FILTER, "graphics.texture_filter", "Graphics", kChoice, 0, 1, 1, Top::Fixed,
     kTextureFilterChoices, 2, "Texture filtering", "Choose nearest or linear sampling.", nullptr},
    {RECOMP_RUNTIME_UI_STD_FMV_FILTER, "graphics.fmv_filter", "Graphics", kChoice, 0, 3, 1, Top::Fixed,
     kFmvFilterChoices, 4, "FMV filtering", "Choose how full-motion video is scaled up.", nullptr},
    {RECOMP_RUNTIME_UI_STD_RESOLUTION_SCALE, "graphics.resolution_scale", "Graphics", kRange, 1, 0, 1,
     Top::ResolutionScale, nullptr, 0, "Resolution scale", "Set the internal rendering resolution.", nullptr},
    {RECOMP_RUNTIME_UI_STD_COLOR_CORRECTION, "graphics.color_correction", "Graphics", kToggle, 0, 1, 1, Top::Fixed,
     nullptr, 0, "Color correction", "Use display-aware handheld color correction.", nullptr},
    {RECOMP_RUNTIME_UI_STD_LCD_GHOSTING, "graphics.lcd_ghosting", "Graphics", kToggle, 0, 1, 1, Top::Fixed, nullptr, 0,
     "LCD ghosting", "Simulate the original LCD response.", nullptr},
    {RECOMP_RUNTIME_UI_STD_AUDIO_ENABLED, "audio.enabled", "Audio", kToggle, 0, 1, 1, Top::Fixed, nullptr, 0, "Audio",
     "Enable or mute game audio output.", nullptr},
    {RECOMP_RUNTIME_UI_STD_VOLUME, "audio.volume", "Audio", kRange, 0, 100, 5, Top::Fixed, nullptr, 0, "Volume",
     "Set the in-game mixer volume.", nullptr},
    {RECOMP_RUNTIME_UI_STD_RESUME, "system.resume", "System", kAction, 0, 0, 0, Top::Fixed, nullptr, 0, "Resume game",
     "Close settings and return to the game.", nullptr},
    {RECOMP_RUNTIME_UI_STD_STATE_SLOT, "system.state_slot", "System", kRange, 1, 0, 1, Top::StateSlot, nullptr, 0,
     "State slot", "The slot Save state and Load state use.", nullptr},
    {RECOMP_RUNTIME_UI_STD_SAVE_STATE, "system.save_state", "System", kAction, 0, 0, 0, Top::Fixed, nullptr, 0,
     "Save state", "Save the current state.", nullptr},
    {RECOMP_RUNTIME_UI_STD_LOAD_STATE, "system.load_state", "System", kAction, 0, 0, 0, Top::Fixed, nullptr, 0,
     "Load state", "Load the current state slot.", nullptr},
    {RECOMP_RUNTIME_UI_STD_PAUSE_IN_MENU, "system.pause_in_menu", "System", kToggle, 0, 1, 1, Top::Fixed, nullptr, 0,
     "Pause in menu", "Hold the game while a menu is open.", nullptr},
    {RECOMP_RUNTIME_UI_STD_RESET, "system.reset", "System", kAction, 0, 0, 0, Top::Fixed, nullptr, 0, "Reset game",
     "Reset the emulated machine.", nullptr},
    {RECOMP_RUNTIME_UI_STD_RETURN_TO_LAUNCHER, "system.return_to_launcher", "System", kAction, 0, 0, 0, Top::Fixed,
     nullptr, 0, "Return to launcher", "Close the game, open the launcher. Press twice.",
     "Press again for the launcher"},
    {RECOMP_RUNTIME_UI_STD_QUIT, "system.quit", "System", kAction, 0, 0, 0, Top::Fixed, nullptr, 0, "Quit game",
     "Close the game. Press twice.", "Press again to quit"},
};

// Shifts the 64-bit flags down rather than shifting a 1 up, so positions above 31 work too. `bit`
// must be within 0..63.
bool has_bit(std::uint64_t flags, int bit) { return ((flags >> bit) & 1u) != 0; }

// Zero and negative values mean that the host set no limit, so a zero-filled spec gets the
// defaults.
int top_or(int top, int fallback) { return top > 0 ? top : fallback; }

// Finds the upper end of an item's range. With `state_slot_max` at 0 the state slot runs from 1 to
// 10; with 4 it runs from 1 to 4.
int range_top(const StandardItem& item, const RecompRuntimeUiStandardSpec& spec) {
    switch (item.top) {
        case Top::WindowScale:
            return top_or(spec.window_scale_max, 8);
        case Top::ResolutionScale:
            return top_or(spec.resolution_scale_max, 8);
        case Top::StateSlot:
            return top_or(spec.state_slot_max, 10);
        case Top::Fixed:
            break;
    }
    return item.max;
}

// The heap tables a standard menu owns; whatever is still held here when the
// builder gives up is freed.
struct OwnedTables {
    // All four tables must come from malloc or calloc, because they are released with std::free.
    RecompRuntimeUiItem* items = nullptr;
    const char** view_labels = nullptr;
    int* view_values = nullptr;
    // Runs parallel to `items`: the entry at an index belongs to the item at that index, and null
    // means no prompt.
    const char** confirm_texts = nullptr;

    // std::free accepts null, so this also works when only some tables were allocated and after
    // give_to has emptied them all.
    ~OwnedTables() {
        std::free(items);
        std::free(view_labels);
        std::free(view_values);
        std::free(confirm_texts);
    }

    // Hands the tables over to `ui`, which frees them with itself.
    void give_to(RecompRuntimeUi* ui) {
        // Exchanging with null leaves each table with a single owner. A plain copy would have the
        // destructor free memory that `ui` still uses.
        ui->owned_items = std::exchange(items, nullptr);
        ui->owned_view_labels = std::exchange(view_labels, nullptr);
        ui->owned_view_values = std::exchange(view_values, nullptr);
        ui->confirm_texts = std::exchange(confirm_texts, nullptr);
    }
};

// The offered view modes in order: Native, then 16:9 fixed and Adaptive when
// `view_modes` asks for them. Returns how many.
std::size_t fill_view_modes(const RecompRuntimeUiStandardSpec& spec, const char** labels, int* values) {
    // Both arrays need room for three entries, the most this can write.
    std::size_t n = 0;
    // Native is offered regardless of `view_modes`; its bit 0 is not looked at.
    labels[n] = spec.native_label != nullptr ? spec.native_label : "Native";
    values[n++] = 0;
    // The values keep their meaning when a mode is left out, so index and value can differ:
    // `view_modes` = 4 gives Native and Adaptive with the values 0 and 2.
    if ((spec.view_modes & 2u) != 0) {
        labels[n] = spec.fixed_label != nullptr ? spec.fixed_label : "16:9 fixed";
        values[n++] = 1;
    }
    if ((spec.view_modes & 4u) != 0) {
        labels[n] = spec.adaptive_label != nullptr ? spec.adaptive_label : "Adaptive";
        values[n++] = 2;
    }
    return n;
}

}  // namespace

// Builds the item table, creates the menu from it and passes the table on to the menu. Returns
// null when there is no spec, when nothing is requested, when memory runs out or when the menu
// cannot be created; the tables made so far are freed then.
extern "C" RecompRuntimeUi* recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardSpec* spec) {
    if (spec == nullptr) {
        return nullptr;
    }
    const std::uint64_t flags = spec->flags;
    // A count that comes without a table appends nothing.
    const std::size_t extras = spec->extra_items != nullptr ? spec->extra_count : 0;
    // Halving the limit leaves ample room for the at most 65 standard slots, so the sum below
    // cannot wrap around to a small capacity.
    if (spec->extra_count > SIZE_MAX / 2) {
        return nullptr;  // no table of that size can exist
    }
    // Bits that name no item only enlarge the table.
    const std::size_t capacity = static_cast<std::size_t>(std::popcount(flags)) +
                                 (has_bit(flags, RECOMP_RUNTIME_UI_STD_MENU_BACKDROP) ? 1 : 0) + spec->extra_count;
    // The backdrop bit stands for two rows, hence the extra slot in the sum. Backdrop, volume and
    // two host items need 2 + 1 + 2 = 5. At zero there is nothing to show.
    if (capacity == 0) {
        return nullptr;
    }
    // From here on a plain return is enough to clean up, as the destructor frees whatever has been
    // allocated.
    OwnedTables owned;
    // The zero fill matters: fields not set below, such as `choice_values` of most items, stay
    // null or 0.
    owned.items = static_cast<RecompRuntimeUiItem*>(std::calloc(capacity, sizeof(RecompRuntimeUiItem)));
    if (owned.items == nullptr) {
        return nullptr;
    }
    // These two bits belong to the rows with a `confirm` text. Without either the table stays
    // null, and the loop below never touches it.
    if (has_bit(flags, RECOMP_RUNTIME_UI_STD_RETURN_TO_LAUNCHER) || has_bit(flags, RECOMP_RUNTIME_UI_STD_QUIT)) {
        owned.confirm_texts = static_cast<const char**>(std::calloc(capacity, sizeof(const char*)));
        if (owned.confirm_texts == nullptr) {
            return nullptr;
        }
    }
    std::size_t view_count = 0;
    if (has_bit(flags, RECOMP_RUNTIME_UI_STD_VIEW_MODE)) {
        // Three entries match the most that fill_view_modes can write.
        owned.view_labels = static_cast<const char**>(std::calloc(3, sizeof(const char*)));
        owned.view_values = static_cast<int*>(std::calloc(3, sizeof(int)));
        // One check covers both tables, since the one that did succeed is freed by `owned`.
        if (owned.view_labels == nullptr || owned.view_values == nullptr) {
            return nullptr;
        }
        view_count = fill_view_modes(*spec, owned.view_labels, owned.view_values);
    }

    std::size_t count = 0;
    // The order of the table decides the order in the menu, whatever the bit numbers are.
    for (const StandardItem& standard : kStandardItems) {
        if (!has_bit(flags, standard.bit)) {
            continue;
        }
        // Stays within the capacity because a slot was reserved for each set bit plus one for the
        // second backdrop row. Another bit with two rows would need the same allowance.
        RecompRuntimeUiItem& item = owned.items[count];
        item.key = standard.key;
        item.section = standard.section;
        item.label = standard.label;
        item.hint = standard.hint;
        item.kind = standard.kind;
        item.min = standard.min;
        item.max = range_top(standard, *spec);
        item.step = standard.step;
        item.choices = standard.choices;
        item.choice_count = standard.choice_count;
        // The table cannot hold these lists because they depend on the spec. `max` stays 2, the
        // highest mode value, even when fewer modes are offered.
        if (standard.bit == RECOMP_RUNTIME_UI_STD_VIEW_MODE) {
            item.choices = owned.view_labels;
            item.choice_count = view_count;
            item.choice_values = owned.view_values;
        }
        if (standard.confirm != nullptr) {
            // Must run before `count` moves on, so that the prompt lands at the same index as its
            // item.
            owned.confirm_texts[count] = standard.confirm;
        }
        ++count;
    }
    // Host items follow the standard ones, and their prompt entries, if that table exists, stay
    // null.
    for (std::size_t i = 0; i < extras; ++i) {
        // Copies the struct only. Strings and choice lists it points at still belong to the host.
        owned.items[count++] = spec->extra_items[i];
    }

    // Works on a copy because the caller's spec is const. Any items the host put into `base` are
    // replaced by the table built here.
    RecompRuntimeUiSpec base = spec->base;
    base.items = owned.items;
    base.item_count = count;
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&base);
    if (ui == nullptr) {
        return nullptr;
    }
    // Ownership moves only once the menu exists. If creation fails, the tables are still held by
    // `owned` and are freed on return.
    owned.give_to(ui);
    return ui;
}
