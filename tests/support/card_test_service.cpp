#include "tests/support/card_test_service.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <system_error>

#include "launcher/core/memcard_format.h"

namespace kvtest {

namespace {

namespace fs = std::filesystem;

bool card_fail_with(char* reason, std::uint32_t size, const std::string& text) {
    if (reason != nullptr && size > 0) std::snprintf(reason, size, "%s", text.c_str());
    return false;
}

bool card_read_whole(const std::string& path, std::vector<std::uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A new file at `path`; an existing one is never replaced.
bool card_write_new(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    if (fs::exists(path, ec)) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool card_write_over(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    return !ec;
}

void* card_service_create() { return new (std::nothrow) CardTestService(); }

void card_service_destroy(void* handle) { delete card_test_service(handle); }

const RecompCardInfo* card_service_info(void* handle, std::int32_t slot) {
    CardTestService& s = *card_test_service(handle);
    if (slot < 0 || slot > 1 || s.null_info[slot]) return nullptr;
    if (s.info_override[slot] != nullptr) return s.info_override[slot];
    const CardTestDraft& d = s.slots[slot];
    RecompCardInfo& info = s.info_record[slot];
    std::vector<RecompCardEntry>& entries = s.entry_records[slot];
    info = RecompCardInfo{};
    entries.assign(d.saves.size(), RecompCardEntry{});
    std::uint32_t block = 0;
    for (std::size_t i = 0; i < d.saves.size(); ++i) {
        RecompCardEntry& e = entries[i];
        e.file_name = d.saves[i].file_name.c_str();
        e.title = d.saves[i].title.c_str();
        e.region = "";
        e.game_id = "";
        e.raw_title = d.saves[i].title.c_str();
        e.block_count = d.saves[i].blocks;
        e.size = std::uint64_t{d.saves[i].blocks} * 8192;
        const auto& icons = d.saves[i].icon_frames;
        e.icon_frame_count = static_cast<std::uint32_t>(icons.size());
        for (std::size_t f = 0; f < icons.size() && f < RECOMP_CARD_ICON_FRAMES; ++f) {
            std::memcpy(e.icon_frames[f], icons[f].data(), RECOMP_CARD_ICON_FRAME_BYTES);
        }
        for (std::uint32_t b = 0; b < d.saves[i].blocks && block < 15; ++b) info.used_blocks |= 1u << block++;
    }
    s.path_text[slot] = d.path;
    info.path = d.path.empty() ? nullptr : s.path_text[slot].c_str();
    info.loaded = d.loaded ? 1 : 0;
    info.valid = d.loaded ? 1 : 0;
    info.structure_ok = d.loaded ? 1 : 0;
    info.writable = d.writable ? 1 : 0;
    info.dirty = d.dirty ? 1 : 0;
    info.free_blocks = static_cast<std::int32_t>(15 - block);
    info.revision = d.revision;
    info.entry_count = entries.size();
    info.entries = entries.empty() ? nullptr : entries.data();
    return &info;
}

bool card_carry_out(CardTestService& s, const RecompCardRequest& r, char* reason, std::uint32_t size) {
    if (r.slot < 0 || r.slot > 1) return card_fail_with(reason, size, "No such card");
    CardTestDraft& d = s.slots[r.slot];
    if (r.revision != d.revision) return card_fail_with(reason, size, "The card changed since the request was made");
    const std::string path = r.path;
    const bool keeps_path = r.op == RECOMP_CARD_OP_OPEN || r.op == RECOMP_CARD_OP_IMPORT ||
                            r.op == RECOMP_CARD_OP_EXPORT || r.op == RECOMP_CARD_OP_SAVE_AS;
    if (keeps_path && path.empty()) return card_fail_with(reason, size, "No file named");
    switch (r.op) {
        case RECOMP_CARD_OP_OPEN: {
            std::vector<std::uint8_t> bytes;
            if (!card_read_whole(path, &bytes)) return card_fail_with(reason, size, "Cannot read " + path);
            if (bytes.size() != LATTICEUI_MEMCARD_BYTES) return card_fail_with(reason, size, "Not a memory card: " + path);
            d.bytes = std::move(bytes);
            d.path = path;
            d.loaded = true;
            d.dirty = false;
            d.saves = s.saves_on_open_in[r.slot] ? *s.saves_on_open_in[r.slot] : s.saves_on_open;
            ++d.revision;
            return true;
        }
        case RECOMP_CARD_OP_DISCARD:
            d.dirty = false;
            ++d.revision;
            return true;
        case RECOMP_CARD_OP_COPY: {
            if (r.target < 0 || r.target > 1 || r.entry >= d.saves.size()) return card_fail_with(reason, size, "No such save");
            CardTestDraft& to = s.slots[r.target];
            to.saves.push_back(d.saves[r.entry]);
            // The copy lands in the draft's bytes too, so a saved card file
            // differs from the one opened.
            const std::string& name = to.saves.back().file_name;
            const std::size_t at = 8192 * to.saves.size();
            if (at + name.size() <= to.bytes.size()) std::memcpy(to.bytes.data() + at, name.data(), name.size());
            to.dirty = true;
            ++to.revision;
            return true;
        }
        case RECOMP_CARD_OP_DELETE:
            if (r.entry >= d.saves.size()) return card_fail_with(reason, size, "No such save");
            d.saves.erase(d.saves.begin() + static_cast<std::ptrdiff_t>(r.entry));
            d.dirty = true;
            ++d.revision;
            return true;
        case RECOMP_CARD_OP_IMPORT: {
            std::vector<std::uint8_t> bytes;
            if (!card_read_whole(path, &bytes)) return card_fail_with(reason, size, "Cannot read " + path);
            d.saves.push_back({fs::path(path).filename().string(), std::string(bytes.begin(), bytes.end()), 1});
            d.dirty = true;
            ++d.revision;
            return true;
        }
        case RECOMP_CARD_OP_EXPORT: {
            if (r.entry >= d.saves.size()) return card_fail_with(reason, size, "No such save");
            const std::string& title = d.saves[r.entry].title;
            if (!card_write_new(path, std::vector<std::uint8_t>(title.begin(), title.end()))) {
                return card_fail_with(reason, size, "Cannot write " + path);
            }
            return true;
        }
        case RECOMP_CARD_OP_SAVE:
            if (!d.loaded || d.path.empty()) return card_fail_with(reason, size, "No card file to save to");
            if (!card_write_over(d.path, d.bytes)) return card_fail_with(reason, size, "Cannot write " + d.path);
            d.dirty = false;
            return true;
        case RECOMP_CARD_OP_SAVE_AS:
            if (!d.loaded) return card_fail_with(reason, size, "No card to save");
            if (!card_write_new(path, d.bytes)) return card_fail_with(reason, size, "A file is already there or cannot be written: " + path);
            d.path = path;
            d.dirty = false;
            ++d.revision;
            return true;
        case RECOMP_CARD_OP_SET_PRIMARY_BACKUP:
        case RECOMP_CARD_OP_SET_SECONDARY_BACKUP:
            s.backups[r.op == RECOMP_CARD_OP_SET_PRIMARY_BACKUP ? 0 : 1] = path;
            return true;
        default:
            return card_fail_with(reason, size, "Unknown operation");
    }
}

std::int32_t card_service_run(void* handle, const RecompCardRequest* request, char* reason, std::uint32_t size) {
    CardTestService& s = *card_test_service(handle);
    s.requests.push_back({*request, request->path != nullptr ? request->path : ""});
    if (request->op == s.fail_op) {
        s.fail_op = -1;
        if (!s.fail_silently) card_fail_with(reason, size, s.fail_reason);
        return 0;
    }
    if (request->path == nullptr) return card_fail_with(reason, size, "No path text") ? 1 : 0;
    return card_carry_out(s, *request, reason, size) ? 1 : 0;
}

const char* card_service_backup_folder(void* handle, std::int32_t which) {
    CardTestService& s = *card_test_service(handle);
    return which == 0 || which == 1 ? s.backups[which].c_str() : nullptr;
}

constexpr RecompCardService kCardTestTable{RECOMP_CARD_SERVICE_VERSION, card_service_create,  card_service_destroy,
                                   card_service_info,                card_service_run,     card_service_backup_folder};

}  // namespace

const RecompCardService* card_test_service_table() { return &kCardTestTable; }

bool card_test_make_card_file(const std::string& path) { return latticeui_memcard_format_file(path.c_str()) == 0; }

}  // namespace kvtest
