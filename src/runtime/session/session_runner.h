// The parts of one run of korvane::run_game, as its stages share them: the
// resolved options, the images, the machine, the session record of the
// runner services and the loop's bookkeeping. Every stage answers kContinue
// or the exit code that ends the session.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "machine/core/gba_bios.h"
#include "machine/audio/mp2k_detect.h"
#include "machine/core/gba_rom_header.h"
#include "src/platform/file_bytes.h"
#include "src/platform/types.h"
#include "src/runtime/diagnostics/diagnostic_replay.h"
#include "src/runtime/mods/mod_runtime.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/session/debug_callbacks.h"
#include "src/runtime/session/input_record.h"
#include "src/runtime/session/session_state.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace korvane {

class FramePacer;
class HostWindow;
struct RunOptions;
struct RuntimeUiContext;

inline constexpr int kContinue = -1;

// The wide-view globals the session fills from the resolved view.
extern "C" {
extern u32 g_ws_view_width;
extern u32 g_ws_extra_left;
extern u32 g_ws_extra_right;
extern u32 g_ws_extra;
extern int g_ws_active;
}

struct SessionRun {
    SessionRun(const RunOptions& record, int count, char** values);
    ~SessionRun();
    SessionRun(const SessionRun&) = delete;
    SessionRun& operator=(const SessionRun&) = delete;

    const RunOptions& options;
    int argc;
    char** argv;
    std::string program_path;    // argv[0], or empty
    std::string program_folder;  // the base folder: its parent, else the executable's folder

    // ---- Resolved options and images ----
    Args args;
    bool windowed = false;
    u32 fast_boot_frames = 0;  // turbo frames at start; 0: no fast boot
    bool mods_initialized = false;
    bool mod_view_driven = false;
    bool mod_cheats_enabled = false;
    gba::GbaBios bios;
    platform::FileBytes rom;
    std::string rom_sha1;
    // The ROM file as read and hashed, when it had settled before the read;
    // an empty digest otherwise. The mod commit checks it instead of
    // reading the file again.
    KnownRomFile rom_file;
    gba::RomHeader header;
    // The sound-driver search over the image, started as soon as the image
    // is read so that it runs beside the rest of the start-up; taken when
    // the cartridge is connected. Invalid when not started.
    std::future<std::vector<gba::Mp2kSig>> sound_driver_search;

    // ---- The machine ----
    std::unique_ptr<gba::GbaBus> bus;
    std::unique_ptr<gba::GbaPpu> ppu;
    bool runtime_bound = false;  // registered with the runtime: unbind before the machine goes
    bool hooks_installed = false;
    SessionState state;
    // Records or plays back from the loop preparations on; ended at teardown.
    DiagnosticReplay replay;
    InputRecord input_record;
    int requested_view_width = 240;

    // ---- The window (windowed sessions) ----
    std::unique_ptr<HostWindow> window;
    std::unique_ptr<RuntimeUiContext> ui_context;  // the settings menu's record
    std::unique_ptr<FramePacer> pacer;
    std::string window_title;
    ObserveServer observer;  // the observing debug server beside the window; stopped before it closes

    // ---- Loop ----
    bool present_in_place = true;
    bool join_forced_slices = true;  // KORVANE_JOIN_FORCED_SLICES=0 runs each forced step as its own slice
    bool demo_input = false;
    std::string demo_mode;
    std::string boss_strategy;
    i64 step_limit = -1;  // -1: unlimited
    u64 slice_count = 0;
    i64 loop_start_ns = 0;
    i64 loop_end_ns = 0;
    u64 end_frame = 0;
};

// Stages, in the order run_game calls them.
int session_resolve_options(SessionRun& run);     // option layers and derived defaults
int session_resolve_images(SessionRun& run);      // mods, BIOS, ROM, header, mode choice
int session_commit_mods(SessionRun& run);         // status lines, mod commit, cheats switch
int session_build_machine(SessionRun& run);       // machine, back-ends, view, cartridge, save, boot
int session_prepare_loop(SessionRun& run);        // hooks, mode set-up, input trace, present-in-place
int session_restore_state(SessionRun& run);       // --load-state or a pending suspend state
void session_run_loop(SessionRun& run);           // the frame loop
int session_shutdown(SessionRun& run);            // teardown; the exit code

// The window of a windowed session: opened and configured with its settings
// menu and pacer (kContinue, or 1 after stopping the services when no window
// can be had), closed with its menu detached and destroyed (safe without
// one).
int session_open_window(SessionRun& run);
void session_close_window(SessionRun& run);

// Stops the overlay service and the runtime: the end of every path that
// registered the machine.
void session_stop_services();

// The key word of the headless demo input for `frame` (active low).
u16 session_demo_keys(const std::string& mode, const std::string& strategy, u64 frame);

}  // namespace korvane
