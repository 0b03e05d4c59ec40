// A memory-card service for the tests: a real RecompCardService table whose
// instances keep each slot's draft in memory and carry out OPEN, SAVE,
// SAVE_AS, IMPORT and EXPORT as file reads and writes; a COPY also writes
// the save's name into the receiving draft's bytes. It does not parse the
// card format: a card file is any file of 131,072 bytes, and the saves an
// opened card lists are the ones the test gives. Uses no test framework, so
// the launcher test host links it too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/launcher_card_service.h"

namespace kvtest {

struct CardTestSave {
    using IconFrame = std::array<std::uint8_t, RECOMP_CARD_ICON_FRAME_BYTES>;
    CardTestSave() = default;
    CardTestSave(std::string name, std::string save_title, std::uint32_t block_count = 1,
                 std::vector<IconFrame> icons = {})
        : file_name(std::move(name)), title(std::move(save_title)), blocks(block_count), icon_frames(std::move(icons)) {}

    std::string file_name;
    std::string title;
    std::uint32_t blocks = 1;
    // Its icon: 16 x 16 pixels a frame, red in the low byte, alpha in the
    // high byte. The description counts every frame given, even past the
    // three a save can have, and holds the first three.
    std::vector<IconFrame> icon_frames;
};

// An icon frame of one colour (0xAABBGGRR) on every pixel.
inline std::array<std::uint8_t, RECOMP_CARD_ICON_FRAME_BYTES> card_test_icon(std::uint32_t colour) {
    std::array<std::uint8_t, RECOMP_CARD_ICON_FRAME_BYTES> frame{};
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(colour >> (8 * (i % 4)));
    return frame;
}

struct CardTestDraft {
    bool loaded = false;
    bool dirty = false;
    bool writable = true;
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::vector<CardTestSave> saves;
    std::uint64_t revision = 0;
};

struct CardTestService {
    CardTestDraft slots[2];
    std::vector<CardTestSave> saves_on_open;  // what every opened card lists
    // Set per slot: what a card opened into that slot lists instead.
    std::optional<std::vector<CardTestSave>> saves_on_open_in[2];
    std::string backups[2];

    // The next run of `fail_op` (-1: none) fails once, writing `fail_reason`
    // unless `fail_silently`.
    int fail_op = -1;
    std::string fail_reason;
    bool fail_silently = false;

    // Set per slot: info answers null, or this record in place of the draft's.
    bool null_info[2] = {false, false};
    const RecompCardInfo* info_override[2] = {nullptr, nullptr};

    // Every request run, with its path copied.
    struct Seen {
        RecompCardRequest request;
        std::string path;
    };
    std::vector<Seen> requests;

    // The description info() hands out, kept until the next call.
    RecompCardInfo info_record[2] = {};
    std::vector<RecompCardEntry> entry_records[2];
    std::string path_text[2];
};

// The table (version 1); create() makes a CardTestService.
const RecompCardService* card_test_service_table();

// The instance behind a handle the table created.
inline CardTestService* card_test_service(void* handle) { return static_cast<CardTestService*>(handle); }

// Writes a blank card file of 131,072 bytes; false when that fails.
bool card_test_make_card_file(const std::string& path);

}  // namespace kvtest
