#include "machine/audio/mp2k_detect.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>

#include "machine/core/gba_bus_peek.h"

namespace gba {
namespace {

// The literal pool of the driver's main routine: work-area pointer, "Smsh",
// the RAM routine, the DMA 1 control address and the routine's size.
constexpr std::uint32_t kPoolSoundInfo = 0x03007FF0;
constexpr std::uint32_t kPoolMagic = 0x68736D53;  // "Smsh"
constexpr std::uint32_t kPoolDmaControl = 0x04000006;
constexpr std::uint32_t kPoolSize = 0x350;
constexpr std::uint64_t kPoolBytes = 20;
constexpr std::size_t kMaxHits = 4;

// Fallback: a 48-byte stretch of the routine's code whose CRC register is
// known; the routine's RAM address sits 116 bytes after the window's start.
constexpr std::uint32_t kFallbackCrc = 0xD8158030;
constexpr std::uint64_t kFallbackWindow = 48;
constexpr std::uint64_t kFallbackStride = 52;
constexpr std::uint64_t kFallbackAddressOffset = 116;

std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

bool in_work_ram(std::uint32_t address) {
    const std::uint32_t top = address >> 24;
    return top == 0x02 || top == 0x03;
}

bool in_ram_or_rom(std::uint32_t address) {
    const std::uint32_t top = address >> 24;
    return in_work_ram(address) || (top >= 0x08 && top <= 0x0D);
}

const std::array<std::uint32_t, 256>& crc_table() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// The driver's literal pools that start in [begin, end) (a multiple of 4),
// in ROM order: at most four, none twice.
void scan_literal_pools(const std::uint8_t* rom, std::uint64_t size, std::uint64_t begin, std::uint64_t end,
                        std::vector<Mp2kSig>& hits) {
    for (std::uint64_t o = begin; o < end && o + kPoolBytes <= size; o += 4) {
        const std::uint8_t* p = rom + o;
        if (load_le32(p) != kPoolSoundInfo || load_le32(p + 4) != kPoolMagic) continue;
        const std::uint32_t routine = load_le32(p + 8);
        // A Thumb routine has bit 0 set; an ARM one is word-aligned.
        if (!in_work_ram(routine) || (routine & 3) == 2) continue;
        if (load_le32(p + 12) != kPoolDmaControl || load_le32(p + 16) != kPoolSize) continue;
        if (hits.size() == kMaxHits) continue;
        bool known = false;
        for (const Mp2kSig& h : hits) known = known || h.sound_main_ram == routine;
        if (!known) hits.push_back({o, routine});
    }
}

// The CRC register of a window that slides along the image, two bytes a
// step: the register is affine in the bytes, so the two bytes that leave the
// window are taken out with a table of what each byte adds from the front,
// and the two that enter are stepped in together (a table of a byte followed
// by a zero byte, and the usual one). A step costs what two bytes of a plain
// CRC cost, whatever the window's length. The tables are built by the
// compiler.
struct SlidingCrc {
    std::array<std::uint32_t, 256> entering_first{};   // a byte, then one zero byte
    std::array<std::uint32_t, 256> entering_second{};  // a byte: the usual table
    std::array<std::uint32_t, 256> leaving_first{};    // a byte at the front, then 49 more
    std::array<std::uint32_t, 256> leaving_second{};   // a byte second, then 48 more
    std::uint32_t preset_change = 0;                   // the preset's part: 50 zero bytes against 48

    // The register of the window one step (two bytes) further on.
    std::uint32_t slide(std::uint32_t crc, const std::uint8_t* window) const {
        const std::uint32_t x = crc ^ window[kFallbackWindow] ^ (std::uint32_t{window[kFallbackWindow + 1]} << 8);
        return (crc >> 16) ^ entering_first[x & 0xFF] ^ entering_second[(x >> 8) & 0xFF] ^
               leaving_first[window[0]] ^ leaving_second[window[1]] ^ preset_change;
    }
};

constexpr SlidingCrc make_sliding_crc() {
    SlidingCrc s;
    std::array<std::uint32_t, 256>& table = s.entering_second;
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    const auto zero_byte = [&](std::uint32_t c) { return table[c & 0xFF] ^ (c >> 8); };
    // From the preset, 48 zero bytes, then two more.
    std::uint32_t preset = 0xFFFFFFFFu;
    for (std::uint64_t k = 0; k < kFallbackWindow; ++k) preset = zero_byte(preset);
    s.preset_change = preset ^ zero_byte(zero_byte(preset));
    for (std::uint32_t b = 0; b < 256; ++b) {
        s.entering_first[b] = zero_byte(table[b]);
        // From a zero preset: the byte, then the zeros after it.
        std::uint32_t c = table[b];
        for (std::uint64_t k = 0; k < kFallbackWindow; ++k) c = zero_byte(c);
        s.leaving_second[b] = c;
        s.leaving_first[b] = zero_byte(c);
    }
    return s;
}

constexpr SlidingCrc kSliding = make_sliding_crc();

// The first window (at an even offset, with the stride's room after it)
// among windows [first_window, end_window) whose register is the driver's:
// its number (its offset halved), or kNoWindow. The windows are split into
// lanes of consecutive windows that slide side by side, so that the
// processor works on several independent registers at once; the earliest
// match wins. The few windows past the last whole lane are tried one by one
// at the end.
constexpr std::uint64_t kNoWindow = ~std::uint64_t{0};

std::uint64_t scan_crc_windows(const std::uint8_t* rom, std::uint64_t first_window, std::uint64_t end_window) {
    constexpr std::uint64_t kLanes = 8;
    const std::uint64_t windows = end_window > first_window ? end_window - first_window : 0;
    const std::uint64_t per_lane = windows / kLanes;
    std::uint64_t first = kNoWindow;  // the first matching window's number from first_window
    if (per_lane != 0) {
        const std::uint8_t* at[kLanes];
        std::uint32_t crc[kLanes];
        std::uint64_t found[kLanes];
        for (std::uint64_t l = 0; l < kLanes; ++l) {
            at[l] = rom + 2 * (first_window + l * per_lane);
            crc[l] = crc32_window(at[l], kFallbackWindow);
            found[l] = kNoWindow;
        }
        for (std::uint64_t step = 0;; ++step) {
            bool match = false;
            for (std::uint64_t l = 0; l < kLanes; ++l) match |= crc[l] == kFallbackCrc;
            if (match) {
                for (std::uint64_t l = 0; l < kLanes; ++l) {
                    if (crc[l] == kFallbackCrc && found[l] == kNoWindow) found[l] = l * per_lane + step;
                }
                if (found[0] != kNoWindow) break;
            }
            if (step + 1 == per_lane) break;
            for (std::uint64_t l = 0; l < kLanes; ++l) {
                crc[l] = kSliding.slide(crc[l], at[l]);
                at[l] += 2;
            }
        }
        for (std::uint64_t l = 0; l < kLanes && first == kNoWindow; ++l) first = found[l];
    }
    for (std::uint64_t w = kLanes * per_lane; first == kNoWindow && w < windows; ++w) {
        if (crc32_window(rom + 2 * (first_window + w), kFallbackWindow) == kFallbackCrc) first = w;
    }
    return first == kNoWindow ? kNoWindow : first_window + first;
}

// Formats one piece of the document; no piece comes near the buffer's size.
void append(std::string& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) out.append(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
}

const char* boolean(bool b) { return b ? "true" : "false"; }

}  // namespace

std::uint32_t crc32_window(const std::uint8_t* data, std::size_t length) {
    const std::array<std::uint32_t, 256>& table = crc_table();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

Mp2kStretchFinds mp2k_search_stretch(const std::uint8_t* rom, std::uint64_t size, std::uint64_t begin,
                                     std::uint64_t end) {
    Mp2kStretchFinds finds;
    if (rom == nullptr || size < kPoolBytes) return finds;
    end = std::min(end, size);
    scan_literal_pools(rom, size, (begin + 3) & ~std::uint64_t{3}, end, finds.pools);
    // The fallback is asked for only when no pool is found: a stretch with
    // pools of its own has no need of it.
    if (finds.pools.empty() && size >= kFallbackStride) {
        const std::uint64_t windows = (size - kFallbackStride) / 2 + 1;  // starts 0, 2, ...
        const std::uint64_t window =
            scan_crc_windows(rom, std::min((begin + 1) / 2, windows), std::min((end + 1) / 2, windows));
        if (window != kNoWindow) finds.first_window = 2 * window;
    }
    return finds;
}

std::vector<Mp2kSig> mp2k_combine(const std::uint8_t* rom, std::uint64_t size,
                                  const std::vector<Mp2kStretchFinds>& stretches) {
    std::vector<Mp2kSig> hits;
    for (const Mp2kStretchFinds& finds : stretches) {
        for (const Mp2kSig& pool : finds.pools) {
            if (hits.size() == kMaxHits) break;
            bool known = false;
            for (const Mp2kSig& h : hits) known = known || h.sound_main_ram == pool.sound_main_ram;
            if (!known) hits.push_back(pool);
        }
    }
    if (!hits.empty()) return hits;
    for (const Mp2kStretchFinds& finds : stretches) {
        if (finds.first_window == kMp2kNoWindow) continue;
        // The earliest window decides: its routine's address lies after it.
        const std::uint64_t i = finds.first_window;
        if (i + kFallbackAddressOffset + 4 > size) return hits;
        const std::uint32_t routine = load_le32(rom + i + kFallbackAddressOffset);
        if (in_work_ram(routine)) hits.push_back({i, routine});
        return hits;
    }
    return hits;
}

std::vector<Mp2kSig> mp2k_detect(const std::uint8_t* rom, std::uint64_t size) {
    return mp2k_combine(rom, size, {mp2k_search_stretch(rom, size, 0, size)});
}

void mp2k_dump_live(const GbaBus& bus, std::string& out) {
    const std::uint32_t p = peek_guest_u32(bus, kMp2kSoundInfoPointer);
    if (!in_work_ram(p)) {
        append(out, "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x%08x out of RAM\",\"sound_info\":%u}", p, p);
        return;
    }
    const std::uint32_t ident = peek_guest_u32(bus, p);
    unsigned max_chans = peek_guest_u8(bus, p + 6);
    if (max_chans == 0) max_chans = 1;
    if (max_chans > 12) max_chans = 12;
    append(out,
           "{\"ok\":true,\"sound_info\":%u,\"ident\":%u,\"live\":%s,\"master_vol\":%u,\"reverb\":%u,"
           "\"max_chans\":%u,\"pcm_freq\":%u,\"spv\":%u,\"channels\":[",
           p, ident, boolean(ident == kMp2kLiveIdent), peek_guest_u8(bus, p + 7) & 0x0Fu,
           peek_guest_u8(bus, p + 5) & 0x7Fu, max_chans, peek_guest_u32(bus, p + 0x14),
           peek_guest_u32(bus, p + 0x10));

    bool any_corrupt = false;
    for (int i = 0; i < kMp2kChannels; ++i) {
        const std::uint32_t c = p + kMp2kChannelBase + kMp2kChannelSize * static_cast<std::uint32_t>(i);
        const unsigned status = peek_guest_u8(bus, c);
        const unsigned type = peek_guest_u8(bus, c + 1);
        const std::uint32_t count = peek_guest_u32(bus, c + 0x18);
        const std::uint32_t wav = peek_guest_u32(bus, c + 0x24);
        const bool active = (status & 0xC7) != 0;
        const bool region_ok = in_ram_or_rom(wav);
        std::uint32_t wav_size = 0;
        std::uint32_t wav_loop = 0;
        bool header_ok = false;
        bool loop = false;
        if (region_ok) {
            wav_loop = peek_guest_u32(bus, wav + 8);
            wav_size = peek_guest_u32(bus, wav + 12);
            header_ok = wav_size >= 1 && wav_size <= 0x1000000 && wav_size >= wav_loop;
            loop = peek_guest_u16(bus, wav + 2) >= 0x4000;
        }
        const bool corrupt = active && (type & 7) == 0 && (!region_ok || !header_ok || !in_ram_or_rom(wav + count));
        any_corrupt = any_corrupt || corrupt;
        append(out,
               "%s{\"ch\":%d,\"active\":%s,\"status\":%u,\"type\":%u,\"vol_r\":%u,\"vol_l\":%u,\"env\":%u,"
               "\"count\":%u,\"freq\":%u,\"wav\":%u,\"wav_region_ok\":%s,\"wav_hdr_ok\":%s,\"wav_size\":%u,"
               "\"wav_loop\":%u,\"loop\":%s,\"corrupt\":%s}",
               i == 0 ? "" : ",", i, boolean(active), status, type, unsigned{peek_guest_u8(bus, c + 2)},
               unsigned{peek_guest_u8(bus, c + 3)}, unsigned{peek_guest_u8(bus, c + 9)}, count,
               peek_guest_u32(bus, c + 0x20), wav, boolean(region_ok), boolean(header_ok), wav_size, wav_loop,
               boolean(loop), boolean(corrupt));
    }
    append(out, "],\"any_corrupt\":%s}", boolean(any_corrupt));
}

}  // namespace gba
