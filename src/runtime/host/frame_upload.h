// A frame's way into the window's streaming texture: corrected by the colour
// table and packed in the texture's format in one pass.
#pragma once

#include "src/runtime/host/host_window.h"

namespace korvane {

// Uploads w x h RGB pixels (3 bytes each) into `frame_texture`, which is
// that size. A 32-bit texture (ARGB8888 or ABGR8888) gets pixels packed
// through the window's colour table, or the uncorrected one when it has
// none; an RGB24 texture gets the corrected bytes.
void upload_frame(HostWindow::Backend& b, const u8* rgb, i32 w, i32 h);

}  // namespace korvane
