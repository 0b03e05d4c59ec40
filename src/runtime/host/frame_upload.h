// A frame's way into the window's streaming texture: corrected by the colour
// table and packed in the texture's format in one pass.
#pragma once

#include "src/runtime/host/host_window.h"

struct SDL_Texture;

namespace korvane {

// Uploads w x h RGB pixels (3 bytes each) into `frame_texture`, which is
// that size. A 32-bit texture (ARGB8888 or ABGR8888) gets pixels packed
// through the window's colour table, or the uncorrected one when it has
// none; an RGB24 texture gets the corrected bytes.
void upload_frame(HostWindow::Backend& b, const u8* rgb, i32 w, i32 h);

// Uploads w x h RGB pixels into `texture`, a 32-bit streaming texture of
// (w * kx) x (h * ky) in the window's upload format, each pixel packed as
// `upload_frame` packs it and repeated over a kx x ky block: the picture at
// the size it is shown, so the renderer copies it without scaling. Only the
// rows from the first to the last that differ from the frame the texture
// holds (`enlarged_source`, which this keeps) are written; the caller empties
// `enlarged_source` whenever the texture or the colour table changes. False,
// with nothing written, when the texture cannot be locked.
bool upload_frame_enlarged(HostWindow::Backend& b, SDL_Texture* texture, const u8* rgb, i32 w, i32 h, i32 kx,
                           i32 ky);

}  // namespace korvane
