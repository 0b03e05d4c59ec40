// The launcher's own copies of the two memory cards, rebuilt from the card
// service's description of each slot after every operation; the memory-card
// manager draws from them. Ordinary values: copying a View copies it whole.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_card_service.h"

namespace cardview {

struct Save {
    std::string file_name;
    std::string title;
    std::string region;
    std::string game_id;
    std::string raw_title;  // the stored Shift-JIS bytes
    std::uint64_t size = 0;
    std::vector<int> blocks;  // one per occupied block; only the length counts
    std::vector<std::array<std::uint8_t, RECOMP_CARD_ICON_FRAME_BYTES>> icon_frames;
};

struct Card {
    std::vector<Save> saves;  // in the service's order
    std::vector<std::string> messages;
    std::array<bool, RECOMP_CARD_BLOCKS> used{};  // block 1 to 15
    std::int32_t free_blocks = 0;
    bool valid = false;
    bool structure_ok = false;
};

struct View {
    std::filesystem::path path;  // empty: no card file
    bool read_only = false;
    Card card;
    std::string error;  // non-empty: shown in place of the card body
    std::int32_t selected = -1;
    std::uint64_t revision = 0;
    bool loaded = false;
    bool dirty = false;
    bool writable = false;
};

// One save named by a copy or a drag; its first three fields, 24 bytes, are
// the "PS1_CARD_SAVE" drag payload.
struct Drag {
    std::int32_t slot = 0;
    std::uint64_t index = 0;
    std::uint64_t revision = 0;
    std::int32_t target = 0;
};
static_assert(offsetof(Drag, index) == 8 && offsetof(Drag, revision) == 16, "drag payload layout");

// The longest text read from the service's description (path, error, note
// and each save's texts); a longer one is a malformed description.
inline constexpr std::size_t kMaxServiceText = 4096;

// `path`'s own bytes; throws std::runtime_error when they are not UTF-8.
std::string utf8_bytes(const std::filesystem::path& path);

// Rebuilds `view` from the service's description of its slot. Everything in
// `info` is outside input: counts are clamped to the record's capacity and
// texts read within kMaxServiceText, and a description that breaks those
// limits (or lists saves without a list) leaves the view with a service
// error in place of the card body.
void rebuild(View& view, const RecompCardInfo& info);

}  // namespace cardview
