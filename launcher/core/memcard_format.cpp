#include "launcher/core/memcard_format.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "src/platform/files.h"

namespace {

constexpr std::size_t kFrame = 128;
constexpr std::size_t kBlock = 8192;

// Byte 127 of a frame: the XOR of bytes 0..126.
void seal(std::uint8_t* frame) {
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < kFrame - 1; ++i) x ^= frame[i];
    frame[kFrame - 1] = x;
}

std::vector<std::uint8_t> blank_card() {
    std::vector<std::uint8_t> card(LATTICEUI_MEMCARD_BYTES, 0x00);
    std::uint8_t* const block0 = card.data();
    block0[0] = 'M';
    block0[1] = 'C';
    seal(block0);
    for (int f = 1; f <= 15; ++f) {  // directory: every entry free
        std::uint8_t* frame = block0 + f * kFrame;
        frame[0] = 0xA0;
        frame[8] = 0xFF;
        frame[9] = 0xFF;
        seal(frame);
    }
    for (int f = 16; f <= 35; ++f) {  // spare-sector list: unused
        std::uint8_t* frame = block0 + f * kFrame;
        std::memset(frame, 0xFF, 4);
        frame[8] = 0xFF;
        frame[9] = 0xFF;
        seal(frame);
    }
    std::memcpy(block0 + 63 * kFrame, block0, kFrame);
    std::memset(card.data() + kBlock, 0xFF, card.size() - kBlock);  // blocks 1..15
    return card;
}

}  // namespace

extern "C" int latticeui_memcard_format_file(const char* path) {
    if (path == nullptr || path[0] == '\0') return -1;
    const std::vector<std::uint8_t> card = blank_card();
    const bool written = korvane::platform::write_file_synced(path, card.data(), card.size(), nullptr, nullptr,
                                                              korvane::platform::CreateMode::kExclusive);
    return written ? 0 : -1;
}
