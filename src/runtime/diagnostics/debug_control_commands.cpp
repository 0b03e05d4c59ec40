#include <string>

#include "src/runtime/diagnostics/debug_commands.h"

namespace korvane::debug {

void command_ping(const CommandCall& call) { call.reply = "{\"ok\":true,\"who\":\"korvane_native\"}"; }

void command_frame(const CommandCall& call) {
    call.reply = "{\"ok\":true,\"frame\":" + std::to_string(frame_number(call.context)) + "}";
}

// Stops a freely running guest; the reply shows the run state after it.
void command_pause(const CommandCall& call) {
    const Context& context = call.context;
    if (context.pause) context.pause();
    call.reply = context.run_status ? context.run_status() : "{\"ok\":true,\"run\":\"paused\"}";
}

void command_quit(const CommandCall& call) {
    call.reply = "{\"ok\":true,\"bye\":true}";
    call.flags.end_connection = true;
    call.flags.end_server = true;
}

}  // namespace korvane::debug
