// Detection of the game's sample-mixing sound driver in the ROM image, and a
// JSON picture of the driver's live work area in guest memory.
//
// The driver keeps the address of its work area (`SoundInfo`) at 0x03007FF0.
// Guest layout, little-endian, offsets from each record's start:
//   SoundInfo: 0x00 ident ("Tmsh" while live), 0x05 reverb, 0x06 max_chans,
//              0x07 master_vol, 0x0B dma_period, 0x10 samples per frame,
//              0x14 mixing rate, 0x50 twelve 64-byte channel records.
//   Channel:   0x00 status, 0x01 type, 0x02 vol_r, 0x03 vol_l, 0x04 attack,
//              0x05 decay, 0x06 sustain, 0x07 release, 0x09 env, 0x0C echo
//              level, 0x0D echo length, 0x18 count, 0x20 freq, 0x24 wave.
//   Wave:      0x02 flags (>= 0x4000 loops), 0x08 loop start, 0x0C size,
//              0x10 signed 8-bit samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gba {

class GbaBus;

// One detected sound driver.
struct Mp2kSig {
    std::uint64_t sound_main_off = 0;  // ROM offset where the match starts
    std::uint32_t sound_main_ram = 0;  // guest address of the RAM mixing routine, bit 0 = Thumb
};

// Guest addresses and values of the driver's data that more than one unit reads.
inline constexpr std::uint32_t kMp2kSoundInfoPointer = 0x03007FF0;
inline constexpr std::uint32_t kMp2kLiveIdent = 0x68736D54;  // "Tmsh"
inline constexpr std::uint32_t kMp2kChannelBase = 0x50;
inline constexpr std::uint32_t kMp2kChannelSize = 64;
inline constexpr int kMp2kChannels = 12;

// The driver's RAM mixing routines, in ROM order: at most four, none twice.
// Empty for a null image or one shorter than a literal pool (20 bytes).
std::vector<Mp2kSig> mp2k_detect(const std::uint8_t* rom, std::uint64_t size);

// The search split into stretches of the image that can be searched side by
// side. A stretch [begin, end) finds the driver's literal pools that start
// in it (in ROM order, at most four, none twice) and, when it holds none, the
// first fallback window that starts in it. Combined in ROM order, the
// stretches that cover the image find what mp2k_detect finds. A stretch
// reads no byte at or past end + kMp2kStretchReach; combining them reads the
// image anywhere.
inline constexpr std::uint64_t kMp2kStretchReach = 64;
inline constexpr std::uint64_t kMp2kNoWindow = ~std::uint64_t{0};
struct Mp2kStretchFinds {
    std::vector<Mp2kSig> pools;
    std::uint64_t first_window = kMp2kNoWindow;  // ROM offset of the first fallback window
};
Mp2kStretchFinds mp2k_search_stretch(const std::uint8_t* rom, std::uint64_t size, std::uint64_t begin,
                                     std::uint64_t end);
std::vector<Mp2kSig> mp2k_combine(const std::uint8_t* rom, std::uint64_t size,
                                  const std::vector<Mp2kStretchFinds>& stretches);

// The CRC-32 register over `length` bytes as the fallback search computes it:
// reflected polynomial 0xEDB88320, preset 0xFFFFFFFF, no final inversion.
std::uint32_t crc32_window(const std::uint8_t* data, std::size_t length);

// Appends one JSON document describing the driver's live state in guest
// memory to `out` (which it does not clear). Guest memory is only peeked:
// I/O, save memory and open bus read as 0 and no device is stepped, so the
// dump can describe a stuck machine without changing it.
void mp2k_dump_live(const GbaBus& bus, std::string& out);

}  // namespace gba
