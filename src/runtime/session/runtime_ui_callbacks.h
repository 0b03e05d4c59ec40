// The session's side of the in-game settings menu: the record the menu is
// handed as its user data, the six callbacks that map every item key to a
// window setting, a session option, a request for the frame loop or the
// game's own settings hooks, and the menu the session builds over them.
//
// Requests that need the machine (save or load a state slot, rewind one
// step, change the view mode, fast-forward) are only recorded here; the frame
// loop's host services and the resize-driven view carry them out and clear
// them. Main thread only: the menu runs inside the window's present and event
// pump, on the thread of the frame loop, and the record takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/runtime/host/runtime_ui.h"

namespace gba {
class GbaAudio;
}  // namespace gba

namespace korvane {

class HostWindow;
struct Args;
struct RunOptions;

struct RuntimeUiContext {
    HostWindow* window = nullptr;     // the game window; never null while the menu exists
    gba::GbaAudio* audio = nullptr;   // the sound unit, for the enhanced-mix switch
    RecompRuntimeUi* menu = nullptr;  // the menu itself, for closing it from an action
    float* gyro_sensitivity = nullptr;  // the option record's, 0.25..4.0
    // The option record's internal resolution; only when the game supplies an
    // internal-resolution predicate, else null.
    int* internal_resolution = nullptr;
    int view_mode = 0;                // 0 native 240x160, 1 wide fixed, 2 resize-driven
    bool view_mode_pending = false;   // view_mode changed and not yet applied
    int state_slot = 1;               // 1..slot_count
    int slot_count = 9;               // 1..10
    int save_request = 0;             // slot to save at the next host-service pass; 0 = none
    int load_request = 0;             // slot to load at the next host-service pass; 0 = none
    bool rewind_request = false;      // rewind one step at the next host-service pass
    bool quit_request = false;        // end the session at the next host-service pass
    bool save_states_offered = false;  // the assist switch gates the state and assist items
    bool assist_enabled = false;      // the assist group is on
    bool fast_forward = false;        // fast-forward switched on from the menu
    int fast_forward_speed = 4;       // multiplier 2..10
    const RunOptions* options = nullptr;  // the game's settings hooks
    // The config.ini a change made in the menu is written to; known before
    // the menu exists.
    std::string settings_path;
};

// The menu's footer after a change that could not be written, and after a
// change the session keeps only until it ends.
inline constexpr const char* kSettingsNotSaved = "Settings could not be saved";
inline constexpr const char* kSettingForThisSession = "Changed for this session";

// The launch record's state-slot count as the menu offers it: 0 means 9,
// more than 10 means 10.
int runtime_ui_slot_count(const RunOptions& options);

// A context over the session's window, sound unit and option record: the
// slot count and assist offer from the launch record, the assist switch and
// fast-forward speed from the window, slot 1, the native view and no
// requests; changes are written to `settings_path`. The menu pointer stays
// null until the menu exists.
RuntimeUiContext runtime_ui_context(HostWindow& window, gba::GbaAudio* audio, Args& args, const RunOptions& options,
                                    const std::string& settings_path);

// The six callbacks; `context` is a RuntimeUiContext. A null context or item
// makes every one answer 0, except runtime_ui_enabled, which answers 1.
// 1 with *out set when the key has a value here or in the game's hooks.
int runtime_ui_get(void* context, const RecompRuntimeUiItem* item, int* out);
// Applies the value and writes the settings the item shows (the rows of
// settings_table.h that name it) to config.ini, or the game's own file
// through its hook. 1 when the key was handled and written, so the menu says
// "Saved"; 0 otherwise: for a change that could not be written the footer
// says kSettingsNotSaved, for one the session keeps only until it ends
// kSettingForThisSession, and for a key nobody handles nothing.
int runtime_ui_set(void* context, const RecompRuntimeUiItem* item, int value);
// The game has no text items: 0.
int runtime_ui_get_text(void* context, const RecompRuntimeUiItem* item, char* buffer, std::size_t size);
int runtime_ui_set_text(void* context, const RecompRuntimeUiItem* item, const char* text);
// 1 when the action was recorded (the menu then closes).
int runtime_ui_action(void* context, const RecompRuntimeUiItem* item);
// Non-zero when the item can be used now.
int runtime_ui_enabled(void* context, const RecompRuntimeUiItem* item);

// The session's own items in menu order, each only where the launch record
// (and, for "audio.enhanced", the sound unit) offers it, followed by the
// game's settings items. Every text is static or borrowed from the record.
std::vector<RecompRuntimeUiItem> runtime_ui_session_items(const RunOptions& options, const gba::GbaAudio* audio,
                                                          int slot_count);

// The standard items the session asks for: a RecompRuntimeUiStandardSpec
// flag mask, and the view modes offered besides native (bit 1 wide fixed,
// bit 2 resize-driven).
std::uint64_t runtime_ui_standard_flags(const RunOptions& options);
std::uint32_t runtime_ui_view_modes(const RunOptions& options);

// Creates the closed settings menu over `context` (its options must be set),
// titled `title` ("korvane" when null or empty), and stores it in
// context.menu; null when the menu cannot be made. The caller destroys it
// with recomp_runtime_ui_destroy.
RecompRuntimeUi* runtime_ui_create_session_menu(RuntimeUiContext& context, const char* title = nullptr);

}  // namespace korvane
