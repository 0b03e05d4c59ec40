// Emoji sequences in UTF-8 text: elements (keycaps, regional indicators,
// emoji- and text-presentation bases with their selectors, skin tones and
// tag runs) joined by zero-width joiners.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "launcher/core/recomp_emoji.h"

namespace {

struct ScanRange {
    std::uint32_t first, last;
};

// Code points drawn as emoji by themselves.
constexpr ScanRange kEmojiPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Code points drawn as emoji only when U+FE0F follows.
constexpr ScanRange kTextPresentation[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

constexpr std::uint32_t kVariation16 = 0xFE0F;
constexpr std::uint32_t kJoiner = 0x200D;
constexpr std::uint32_t kKeycap = 0x20E3;
constexpr std::uint32_t kCancelTag = 0xE007F;

template <std::size_t N>
bool scan_in(const ScanRange (&table)[N], std::uint32_t cp) {
    const ScanRange* it = std::upper_bound(std::begin(table), std::end(table), cp,
                                           [](std::uint32_t v, const ScanRange& r) { return v < r.first; });
    return it != std::begin(table) && cp <= std::prev(it)->last;
}

bool scan_regional(std::uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool scan_skin_tone(std::uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool scan_tag(std::uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }

// One code point at `at` (< len), read leniently: anything that is not a
// complete sequence is U+FFFD of one byte.
struct ScanCp {
    std::uint32_t cp;
    std::size_t len;  // 0 at the end of the text
};

ScanCp scan_decode(const unsigned char* s, std::size_t len, std::size_t at) {
    if (at >= len) return {0, 0};
    const unsigned char b = s[at];
    if (b < 0x80) return {b, 1};
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        cp = b & 0x07;
    } else {
        return {0xFFFD, 1};
    }
    if (len - at <= extra) return {0xFFFD, 1};
    for (std::size_t i = 1; i <= extra; ++i) {
        const unsigned char c = s[at + i];
        if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, extra + 1};
}

// The length in bytes of the element that starts at `at`, 0 for none.
std::size_t scan_element(const unsigned char* s, std::size_t len, std::size_t at) {
    const ScanCp base = scan_decode(s, len, at);
    if (base.len == 0) return 0;
    std::size_t end = at + base.len;
    const std::uint32_t b = base.cp;

    if (b == '#' || b == '*' || (b >= '0' && b <= '9')) {
        ScanCp next = scan_decode(s, len, end);
        if (next.cp == kVariation16 && next.len != 0) {
            end += next.len;
            next = scan_decode(s, len, end);
        }
        return next.len != 0 && next.cp == kKeycap ? end + next.len - at : 0;
    }
    if (scan_regional(b)) {
        const ScanCp next = scan_decode(s, len, end);
        return next.len != 0 && scan_regional(next.cp) ? end + next.len - at : end - at;
    }
    if (scan_in(kEmojiPresentation, b)) {
        ScanCp next = scan_decode(s, len, end);
        if (next.len != 0 && next.cp == kVariation16) {
            end += next.len;
            next = scan_decode(s, len, end);
        }
        if (next.len != 0 && scan_skin_tone(next.cp) && !scan_skin_tone(b)) {
            end += next.len;
            next = scan_decode(s, len, end);
        }
        // A tag run counts only when its cancel tag closes it.
        std::size_t tags = end;
        while (next.len != 0 && scan_tag(next.cp)) {
            tags += next.len;
            next = scan_decode(s, len, tags);
        }
        if (tags > end && next.len != 0 && next.cp == kCancelTag) end = tags + next.len;
        return end - at;
    }
    if (scan_in(kTextPresentation, b)) {
        const ScanCp sel = scan_decode(s, len, end);
        if (sel.len == 0 || sel.cp != kVariation16) return 0;
        end += sel.len;
        const ScanCp tone = scan_decode(s, len, end);
        if (tone.len != 0 && scan_skin_tone(tone.cp)) end += tone.len;
        return end - at;
    }
    return 0;
}

}  // namespace

extern "C" int recomp_emoji_scan(const char* text, size_t len, size_t start, size_t* out_start, size_t* out_len) {
    if (text == nullptr || out_start == nullptr || out_len == nullptr) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t at = start;
    while (at < len) {
        // Most of a text is letters, spaces and punctuation: no element
        // starts at a byte below U+00A9 but a keycap's base.
        const unsigned char b = s[at];
        if (b < 0x80 && b != '#' && b != '*' && (b < '0' || b > '9')) {
            ++at;
            continue;
        }
        std::size_t end = at + scan_element(s, len, at);
        if (end > at) {
            for (;;) {
                const ScanCp joiner = scan_decode(s, len, end);
                if (joiner.len == 0 || joiner.cp != kJoiner) break;
                const std::size_t next = scan_element(s, len, end + joiner.len);
                if (next == 0) break;
                end += joiner.len + next;
            }
            *out_start = at;
            *out_len = end - at;
            return 1;
        }
        at += scan_decode(s, len, at).len;
    }
    return 0;
}
