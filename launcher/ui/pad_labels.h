// Controller names as the binding screens print them: SDL's game-controller
// tokens turned into the names on the user's controller (Xbox, PlayStation or
// Nintendo style), the texts of the controller codes kept in the settings
// block (button, axis half, chord of buttons), and the assist shortcuts'
// controller labels and hint. Every binding screen shares them.
#pragma once

#include <cstddef>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"

// Controller families: how the buttons of the user's controller are named.
enum LauncherPadFamily { kPadFamilyXbox = 0, kPadFamilyPlayStation = 1, kPadFamilyNintendo = 2 };

namespace pad_token_name {
struct Row {
    const char* token;  // SDL's game-controller name, matched ignoring case
    const char* xbox;
    const char* playstation;
    const char* nintendo;
};
extern const Row kNames[38];
}  // namespace pad_token_name

// SDL's name of game-controller button `button`, in the launcher's words
// ("back" is "select", the sticks "l3"/"r3", the shoulders "l1"/"r1");
// "button" when SDL has none.
const char* settings_pad_button_label(int button);

// The text of a controller code: 1..99 a button (code - 1), 100..999 an axis
// ((code >> 1) - 50) with "+" for an odd code and "-" for an even one, 1000
// and above the buttons of the mask code - 1000 joined by " + ";
// "(unbound)" for 0, an empty chord and anything else. Cut to `size`.
void settings_pad_label(int code, char* out, std::size_t size);

// Whether `word` occurs in `text` ignoring ASCII case; false for a null or
// empty text, true for an empty word.
bool name_has(const char* text, const char* word);

// The family a controller's name suggests; Xbox style when it says nothing.
int pad_family_from_name(const char* name);

// The family the screens use: RECOMP_UI_PAD_FAMILY when set and not empty,
// else that of player 1's connected controller (the first connected one when
// none is player 1's), Xbox style with none connected.
int launcher_pad_family(const LauncherModel* model);

// `text` with each " + "-separated token named for `family` and translated;
// an empty text or one that begins with "(" or "[" is copied unchanged.
// Cut to `size` at a whole character.
void pad_pretty(const char* text, int family, char* out, std::size_t size);

// Whether the assist shortcuts show a controller column: always but for the
// PlayStation profile, where player 1 must be on a connected controller.
bool assist_pad_column_available(const LauncherModel* model);

// The label of an assist controller code in a buffer of at least 112 bytes:
// the code's text, held behind Select for the PlayStation profile's single
// inputs, named for the screens' family.
inline constexpr std::size_t kAssistPadLabelSize = 112;
void assist_pad_label(const LauncherModel* model, int code, char* out);

// PlayStation profile: the note that single-input shortcuts need Select held,
// when any assist controller code is one. Nothing otherwise.
void draw_assist_pad_chord_hint(const LauncherModel* model, const LauncherTheme* theme);
