// What lies beside a chosen disc image: its subchannel (SBI) file, and for a
// cue sheet the tracks the sheet lists and whether the files it names are
// there. Only the small files are read; the disc image itself never is.
#pragma once

#include "launcher/core/launcher_model.h"

// Cue sheets larger than this are not read.
inline constexpr unsigned long kCueSheetMaxBytes = 65536;

// LAUNCHER_SBI_FOUND when "<stem>.sbi" (or ".SBI") lies beside the image at
// `image_path`; otherwise LAUNCHER_SBI_MISSING when the host takes SBI files
// (`needed`), else LAUNCHER_SBI_NOT_NEEDED.
int launcher_disc_sbi_state(const char* image_path, bool needed);

// Fills the track fields of `info` (tracks_known, track_count, tracks_ok,
// track_note) for the image at `image_path`: all clear unless the image is
// a cue sheet (".cue" in any case). A track file named relative to the sheet
// is looked for in the sheet's folder.
void launcher_disc_read_tracks(const char* image_path, LauncherDiscInfo* info);
