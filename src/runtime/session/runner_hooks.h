// The callables the session installs in the runtime and its devices, or calls
// once per presented frame: frame start (cheats and the game's hook), VBlank
// input (the game's input policy), host service, the sound driver's dispatch
// observer, the audio pump, the cheat engine's memory, the solar sensor's
// brightness and the picture presenter.
#pragma once

#include <string>
#include <vector>

#include "src/platform/types.h"

namespace gba {
class GbaBus;
}

namespace korvane {

struct Cheat;
struct SessionState;

// ---- Cheats (KORVANE_CHEATS) ----

// Parses "addr:bits:value;..." (hex address, width 8/16/32, hex value) into
// pokes of the bus's EWRAM or IWRAM. Bad entries and writes reaching outside
// those two memories are reported on stderr and skipped; the count line
// follows the list.
std::vector<Cheat> session_parse_cheats(const std::string& text, gba::GbaBus& bus);

// The cheat engine's view of guest memory: full bus accesses, I/O side
// effects included. `bus` is the session's gba::GbaBus.
u16 cheat_bus_read16(void* bus, u32 address);
void cheat_bus_write8(void* bus, u32 address, u8 value);
void cheat_bus_write16(void* bus, u32 address, u16 value);

// ---- Runtime hooks ----

// At each new frame: committed mod cheats, then every KORVANE_CHEATS poke,
// then the game's frame-start hook.
void session_frame_start_hook(SessionState& session);
// The game's frame-start hook with this frame's information, when it has one.
void session_game_frame_start(SessionState& session);

// At each VBlank start: drains the touch hub, asks the game's input policy for
// its synthesized keys (all released while the settings menu is open or an
// input replay runs), stores them and records the sample.
void session_vblank_input_hook(SessionState& session);

// Keeps the window responsive while translated code spins.
void session_host_service_hook(SessionState& session);

// g_runtime_dispatch_observer: forwards the sound driver's hook addresses to
// the enhanced mix of the bound bus.
void session_dispatch_observer(u32 pc, int thumb);

// ---- Per presented frame ----

// Hands the sound unit's output to the window, block by block, until its ring
// is empty; while fast-forwarding the blocks are dropped. A changed state
// epoch (a loaded state) first drops what the ring and the window have
// queued. Returns the frames handed on.
u64 session_audio_pump(SessionState& session);

// Presents the high-resolution frame when there is one, else the session's
// native frame buffer.
void session_present_picture(SessionState& session);

// ---- Solar sensor ----

// The nine solar override levels.
inline constexpr u8 kSolarSteps[9] = {0, 8, 16, 24, 31, 63, 95, 127, 159};
// -1: no override; else an index into kSolarSteps.
extern int g_solar_override_step;
// The game's brightness function, or null.
extern int (*g_solar_game_provider)();

// The override step's level, else the game's brightness, else 0.
u8 solar_host_brightness();

}  // namespace korvane
