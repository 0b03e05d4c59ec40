// The sound-driver search over a whole image, as start-up runs it: a large
// image is split into stretches searched side by side.
#pragma once

#include <vector>

#include "machine/audio/mp2k_detect.h"
#include "machine/core/image_arrival.h"
#include "src/platform/types.h"

namespace korvane {

// What gba::mp2k_detect finds in the image, in a time that stays near that of
// a few MiB whatever the image's size while the machine has cores to spare.
// With `arrival`, each stretch begins once the read has passed it; an image
// whose read fails gets nothing.
std::vector<gba::Mp2kSig> search_sound_drivers(const u8* rom, u64 size, const gba::ImageArrival& arrival = {});

}  // namespace korvane
