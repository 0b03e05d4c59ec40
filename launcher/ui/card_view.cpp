#include "launcher/ui/card_view.h"

#include <string.h>

#include <cstring>
#include <stdexcept>

namespace cardview {

namespace {

// The length of one UTF-8 sequence at `s[i]`, or 0 when it is malformed
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t card_utf8_sequence_length(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// A service text read within kMaxServiceText bytes; false when it does not
// end there. Null reads as "".
bool read_card_service_text(const char* text, std::string* out) {
    out->clear();
    if (text == nullptr) return true;
    const std::size_t length = ::strnlen(text, kMaxServiceText);
    if (length == kMaxServiceText) {
        // The last byte counts as the end: what fits is kept, the view says why.
        out->assign(text, kMaxServiceText - 1);
        return false;
    }
    out->assign(text, length);
    return true;
}

}  // namespace

std::string utf8_bytes(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = card_utf8_sequence_length(bytes, i);
        if (length == 0) throw std::runtime_error("The path is not valid UTF-8.");
        i += length;
    }
    return bytes;
}

void rebuild(View& view, const RecompCardInfo& info) {
    std::string fault;
    const auto note_fault = [&](const char* what) {
        if (fault.empty()) fault = what;
    };

    std::string text;
    if (!read_card_service_text(info.path, &text)) note_fault("a path without an end");
    view.path = std::filesystem::path(text);
    view.read_only = info.writable == 0;
    if (!read_card_service_text(info.error, &view.error)) note_fault("an error text without an end");
    view.loaded = info.loaded != 0;
    view.dirty = info.dirty != 0;
    view.writable = info.writable != 0;
    view.revision = info.revision;

    Card& card = view.card;
    card.saves.clear();
    card.messages.clear();
    card.free_blocks = info.free_blocks;
    card.valid = info.valid != 0;
    card.structure_ok = info.structure_ok != 0;
    if (!read_card_service_text(info.note, &text)) note_fault("a note without an end");
    if (!text.empty()) card.messages.push_back(text);
    for (std::size_t i = 0; i < card.used.size(); ++i) card.used[i] = ((info.used_blocks >> i) & 1u) != 0;

    std::uint64_t count = info.entry_count;
    if (count > RECOMP_CARD_BLOCKS) {
        note_fault("more saves than a card holds");
        count = RECOMP_CARD_BLOCKS;
    }
    if (count > 0 && info.entries == nullptr) {
        note_fault("saves without a list");
        count = 0;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        const RecompCardEntry& entry = info.entries[i];
        Save save;
        const bool texts_ok = read_card_service_text(entry.file_name, &save.file_name) &&
                              read_card_service_text(entry.title, &save.title) &&
                              read_card_service_text(entry.region, &save.region) &&
                              read_card_service_text(entry.game_id, &save.game_id) &&
                              read_card_service_text(entry.raw_title, &save.raw_title);
        if (!texts_ok) note_fault("a save text without an end");
        if (entry.file_name == nullptr || entry.title == nullptr || entry.region == nullptr ||
            entry.game_id == nullptr || entry.raw_title == nullptr) {
            note_fault("a save without its texts");
        }
        save.size = entry.size;
        std::uint32_t blocks = entry.block_count;
        if (blocks > RECOMP_CARD_BLOCKS) {
            note_fault("a save larger than a card");
            blocks = RECOMP_CARD_BLOCKS;
        }
        save.blocks.assign(blocks, 0);
        std::uint32_t frames = entry.icon_frame_count;
        if (frames > RECOMP_CARD_ICON_FRAMES) {
            note_fault("more icon frames than a save has");
            frames = RECOMP_CARD_ICON_FRAMES;
        }
        save.icon_frames.resize(frames);
        for (std::uint32_t f = 0; f < frames; ++f) {
            std::memcpy(save.icon_frames[f].data(), entry.icon_frames[f], RECOMP_CARD_ICON_FRAME_BYTES);
        }
        card.saves.push_back(std::move(save));
    }

    if (!fault.empty()) view.error = "Service error: the card service sent " + fault + ".";
    if (view.selected < -1 || static_cast<std::uint64_t>(view.selected + 1) > card.saves.size()) view.selected = -1;
}

}  // namespace cardview
