// The game window: presentation of each finished frame, the host audio
// device, and event servicing while the guest runs.
#pragma once

#include "src/platform/types.h"

namespace korvane {

class HostWindow {
public:
    // Whether this build can open a window at all.
    static bool is_available();

    // Presents the native RGB888 frame at the window's current view size.
    void present(const u8* rgb888);
    // Presents an RGB888 frame of the given size (the high-resolution frame).
    void present(const u8* rgb888, u32 width, u32 height);

    // Queues `count` interleaved stereo frames at `rate` Hz for the device.
    void push_audio_stereo_block(const i16* interleaved, u64 count, u32 rate);
    // Drops queued host audio and restarts the audio path.
    void reset_audio();

    // Lets the window pump its events without handling them.
    void service_events();

    bool touch_pad_visible() const;
};

}  // namespace korvane
