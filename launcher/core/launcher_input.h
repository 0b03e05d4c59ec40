// The launcher's game controllers: SDL game controllers kept open while they
// are connected (at most eight), listed for the launcher screens, the
// controller a player chose found again, and whether one is at rest and
// which of its buttons are held. The caller initialises SDL's game
// controller subsystem. Main thread only.
#pragma once

#include <cstdint>

struct LauncherGamepadInfo {
    std::int32_t instance_id;  // SDL joystick instance id
    char name[64];             // "Gamepad" when SDL has none
    char guid[40];             // SDL's GUID text of the device
    std::int32_t gyro_valid;   // 1: a gyro reading was taken in this poll
    float gyro_z;              // its third component, radians per second
};

extern "C" {

// Lists up to `count` (at most 8) connected game controllers into `pads` in
// SDL's device order, opening each one not yet open (and logging it), and
// closes every open controller that is no longer listed. With `sensors`
// each listed controller's gyro is switched on and read; without, off.
// Returns the number written (0 for a null array or a count below 1).
int launcher_input_poll(LauncherGamepadInfo* pads, int count, bool sensors);

// Closes every open controller.
void launcher_input_shutdown(void);

// The index in `pads` of the controller a player saved: with a GUID, the
// first entry with both that id and that GUID, else the first with the GUID;
// without one, the first with the id. -1 when none matches.
int launcher_input_find_selected_pad(const LauncherGamepadInfo* pads, int count, std::int32_t instance_id,
                                     const char* guid);

// True when no open controller has that id, or when none of its buttons is
// held and every axis lies within -7999..7999.
bool launcher_input_gamepad_at_rest(std::int32_t instance_id);

// Bit n for each held button n (0..20) of the open controller with that id;
// 0 when none is open.
std::uint32_t launcher_input_gamepad_button_mask(std::int32_t instance_id);

}  // extern "C"
