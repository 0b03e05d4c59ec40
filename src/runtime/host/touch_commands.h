// The touch command family of the debug protocol: one JSON object per
// request line whose "cmd" names a touch command ("touch_..." or
// "key_synth"). The commands read the touch hub's reports, inject pointer
// events and a back gesture at once, or queue scripted touches that the hub
// replays frame by frame. Request lines come from the network: coordinates
// must be finite and are clamped to +-1e6, frame counts must not be negative
// and are clamped to 3600.
#pragma once

#include <string>

namespace korvane {

// True when the line is a touch command; the reply (a JSON object without a
// line end) is then set, errors included. False leaves the reply untouched
// and the line to the protocol's other handlers.
bool touch_tcp_command(const std::string& line, std::string& reply);

}  // namespace korvane
