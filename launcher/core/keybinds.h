// The launcher's key-binding store: keybinds.ini, the keyboard keys of up to
// eight players, sixteen buttons each. The binding pages change single keys
// and save at once; the game window reads [player1] of the same file when a
// session starts. One process-wide table, used from the main thread only.
#pragma once

#include <cstdint>

#define LATTICEUI_KEYBINDS_PLAYERS 8
#define LATTICEUI_KEYBINDS_BUTTONS 16

// SDL scancodes, 0 unbound; players in order (player 1 first).
struct LatticeKeybinds {
    std::int32_t keys[LATTICEUI_KEYBINDS_PLAYERS][LATTICEUI_KEYBINDS_BUTTONS];
};

extern "C" {

// Loads keybinds.ini from the folder of `path` (the text up to its last '/'
// or '\'; the working folder when there is none, when `path` is null, or when
// the folder does not fit 512 bytes) over the current table. A missing file
// is written with the current table. A file that exists but cannot be read
// leaves the table as it is, with one line on standard error saying why.
void latticeui_keybinds_init(const char* path);

// Writes the whole file from the table through a temporary file ("keybinds.ini"
// in the working folder when no path is set yet). False, with the old file
// untouched and one line on standard error, when it cannot be written.
bool latticeui_keybinds_save(void);

const LatticeKeybinds* latticeui_keybinds_get(void);
int latticeui_keybinds_button_count(void);
// "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left",
// "right", "l2", "r2", "l3", "r3"; "?" outside 0..15.
const char* latticeui_keybinds_button_name(int button);

// Players are 1..8; any other number means player 1. Buttons outside 0..15
// read 0 and are not stored.
int latticeui_keybinds_get_button(int player, int button);
void latticeui_keybinds_set_button(int player, int button, std::int32_t scancode);
void latticeui_keybinds_reset_player(int player);

// The player's held buttons from SDL's keyboard state array (indexed by
// scancode): bit 11 b, 10 y, 9 select, 8 start, 7 up, 6 down, 5 left, 4 right,
// 3 a, 2 x, 1 l, 0 r. 0 for a null array.
std::uint32_t latticeui_keybinds_read_player(const std::uint8_t* keys, int player);

}  // extern "C"
