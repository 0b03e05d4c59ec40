// A test driver: the session runner with a launch record that names a game
// id and lets the mods drive the view (a fixed widened view of at most 284
// pixels), and two trusted plug-ins of its own for features to claim:
// "test.view-width" asks for a 284-pixel view, "test.entry-hook" takes over
// the Thumb routine of mod_hook_entry.s (0x08010200) with a function-entry
// hook, "test.audio-stream" registers the mod audio stream and plays it. The
// program's own plug-ins, "gba.presentation.hq2x" among them, are linked in
// as in the program. After the session it prints the pixel-smoothing scale
// the activation left, the hook's count of calls and how many samples the
// stream was asked for.
#include <cstdio>

#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/host/hqx_filter.h"
#include "src/runtime/mods/mod_audio.h"
#include "src/runtime/core/mod_function_hooks.h"
#include "src/runtime/mods/mod_plugins.h"
#include "src/runtime/mods/mod_view.h"
#include "src/runtime/session/run_game.h"
#include "src/runtime/mods/run_options.h"

namespace {

void activate_view_width() {
    if (gba_mod_set_view_width(284) != 1) std::fprintf(stderr, "driver: view width refused\n");
}

u32 g_entry_hook_calls = 0;

// The routine answers 0x7000 plus the number of earlier calls and returns to
// its caller.
int take_thumb_routine(u32, int, ArmCpuState* cpu) {
    cpu->R[0] = 0x7000 + g_entry_hook_calls++;
    cpu->R[15] = cpu->R[14] & ~1u;
    if ((cpu->R[14] & 1) == 0) cpu->cpsr &= ~CPSR_T_BIT;
    return 1;
}

void activate_entry_hook() {
    if (gba_mod_register_function_entry_plugin("test.entry-hook", 0x08010200, 1, take_thumb_routine) != 1 ||
        gba_mod_set_function_hook_enabled("test.entry-hook", 1) != 1) {
        std::fprintf(stderr, "driver: entry hook refused\n");
    }
}

unsigned long long g_stream_samples = 0;

// A quiet tone; counts what the mix asks for.
size_t stream_tone(void*, i16* buffer, size_t frames) {
    for (size_t i = 0; i < frames; ++i) buffer[i] = (g_stream_samples + i) % 64 < 32 ? 200 : -200;
    g_stream_samples += frames;
    return frames;
}

void activate_audio_stream() {
    const u64 token = gba_mod_audio_stream_register_s16_mono(stream_tone, nullptr);
    if (token == 0 || gba_mod_audio_stream_set_enabled(token, 1) != 1 || gba_mod_audio_stream_play(token, 100) != 1) {
        std::fprintf(stderr, "driver: audio stream refused\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (gba_mod_register_activation_plugin("test.view-width", activate_view_width) != 1 ||
        gba_mod_register_activation_plugin("test.entry-hook", activate_entry_hook) != 1 ||
        gba_mod_register_activation_plugin("test.audio-stream", activate_audio_stream) != 1) {
        std::fprintf(stderr, "driver: cannot register the plug-in\n");
        return 2;
    }
    korvane::RunOptions record{};
    record.title = "Mod plug-in test driver";
    record.game_id = "kv-mod-plugin-driver";
    record.gate_view_requests = true;
    record.fixed_view_max_width = 284;
    const int code = korvane::run_game(argc, argv, record);
    std::printf("hqx_scale=%u\nentry_hook_calls=%u hits=%llu\nstream_samples=%llu\n", korvane::hqx_scale(),
                g_entry_hook_calls, static_cast<unsigned long long>(gba_mod_function_hook_hits()), g_stream_samples);
    return code;
}
