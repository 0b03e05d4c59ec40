#include "src/runtime/diagnostics/replay_format.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <string_view>

#include "src/runtime/diagnostics/replay_hash.h"

namespace korvane {
namespace {

std::string unknown_if_empty(const std::string& s) { return s.empty() ? "unknown" : s; }

// A line as a message may quote it: one line of printable text, cut short.
std::string quoted_line(const std::string& line) {
    constexpr size_t kMostShown = 160;
    std::string out;
    for (size_t i = 0; i < line.size() && i < kMostShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    if (line.size() > kMostShown) out += "...";
    return out;
}

// The fields of a record line after its type letter, each after one space.
struct Fields {
    std::string_view rest;

    bool next(std::string_view* field) {
        if (rest.size() < 2 || rest.front() != ' ') return false;
        rest.remove_prefix(1);
        *field = rest.substr(0, rest.find(' '));
        rest.remove_prefix(field->size());
        return !field->empty();
    }
    bool done() const { return rest.empty(); }

    // A whole field as a number of type T in `base` (no sign for unsigned
    // types, no prefix, nothing after the digits).
    template <class T>
    bool number(T* out, int base = 10) {
        std::string_view f;
        if (!next(&f)) return false;
        const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), *out, base);
        return ec == std::errc() && end == f.data() + f.size();
    }
    bool character(char* out) {
        std::string_view f;
        if (!next(&f) || f.size() != 1) return false;
        *out = f.front();
        return true;
    }
};

bool parse_checkpoint(const std::string& line, ReplayRecord* r) {
    Fields in{std::string_view(line).substr(1)};
    return in.number(&r->offset) && in.number(&r->length) && in.number(&r->hash, 16) && in.character(&r->kind) &&
           in.done() && (r->kind == 'C' || r->kind == 'R') && r->length >= 1 &&
           r->length <= kReplayCheckpointMaxBytes;
}

bool parse_input(const std::string& line, ReplayRecord* r) {
    Fields in{std::string_view(line).substr(1)};
    DiagnosticFrameInput& i = r->input;
    u32 keys = 0, width = 0, height = 0, left = 0, right = 0, top = 0, bottom = 0;
    if (!(in.number(&r->frame) && in.number(&keys, 16) && in.number(&i.gyro_offset) && in.number(&i.solar_level) &&
          in.number(&i.rtc_offset) && in.number(&width) && in.number(&height) && in.number(&left) &&
          in.number(&right) && in.number(&top) && in.number(&bottom) && in.character(&r->boundary) && in.done())) {
        return false;
    }
    if (r->boundary != 'h' && r->boundary != 'l') return false;
    if (keys > 0x3ff || i.solar_level < -1 || i.solar_level > 255) return false;
    if (width < 240 || width > 65535 || height < 160 || height > 65535) return false;
    if (u64{width} != u64{left} + right + 240 || u64{height} != u64{top} + bottom + 160) return false;
    i.keys = static_cast<u16>(keys);
    i.width = static_cast<u16>(width);
    i.height = static_cast<u16>(height);
    i.left = static_cast<u16>(left);
    i.right = static_cast<u16>(right);
    i.top = static_cast<u16>(top);
    i.bottom = static_cast<u16>(bottom);
    return true;
}

bool parse_fingerprint(const std::string& line, ReplayRecord* r) {
    Fields in{std::string_view(line).substr(1)};
    if (!in.number(&r->frame)) return false;
    while (!in.done()) {
        u64 hash = 0;
        if (!in.number(&hash, 16)) return false;
        r->hashes.push_back(hash);
    }
    return true;
}

}  // namespace

std::string segment_path(const std::string& stem, u32 n) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%06u.replay", n);
    return stem + suffix;
}

std::string segment_state_path(const std::string& segment) { return segment + ".state"; }

std::string replay_segment_header(const DiagnosticReplayConfig& config, u32 segment, i64 opened_unix_seconds) {
    return "KORVANE-REPLAY 1\nBUILD " + unknown_if_empty(config.engine_revision) + " " + unknown_if_empty(config.executable_hash) +
           " " + unknown_if_empty(config.title) + "\nROM " + unknown_if_empty(config.rom_id) + "\nSEGMENT " +
           std::to_string(segment) + " " + std::to_string(opened_unix_seconds) + "\n";
}

std::string replay_scheduling_record(const std::string& scheduling_text) { return "T " + scheduling_text + "\n"; }

std::string replay_overlay_record(char type, const std::string& keys) {
    return std::string(1, type) + " " + keys + "\n";
}

size_t format_replay_input_record(char* out, size_t size, u64 frame, const DiagnosticFrameInput& in,
                                  char boundary) {
    const int n = std::snprintf(out, size, "I %" PRIu64 " %04x %d %d %" PRId64 " %u %u %u %u %u %u %c\n", frame,
                                unsigned{in.keys}, in.gyro_offset, in.solar_level, in.rtc_offset, unsigned{in.width},
                                unsigned{in.height}, unsigned{in.left}, unsigned{in.right}, unsigned{in.top},
                                unsigned{in.bottom}, boundary);
    if (n < 0 || size == 0) return 0;
    return std::min(static_cast<size_t>(n), size - 1);
}

std::string replay_input_record(u64 frame, const DiagnosticFrameInput& in, char boundary) {
    char text[kReplayInputRecordBytes];
    return std::string(text, format_replay_input_record(text, sizeof text, frame, in, boundary));
}

std::string replay_unfingerprinted_record(u64 frame) { return "X " + std::to_string(frame) + "\n"; }

std::string replay_gap_record() { return "G\n"; }

std::string replay_end_record(u64 frame) { return "E " + std::to_string(frame) + "\n"; }

std::string replay_overlay_keys(std::vector<u64> keys) {
    std::sort(keys.begin(), keys.end());
    std::string out;
    for (u64 key : keys) {
        char text[20];
        std::snprintf(text, sizeof text, "%" PRIx64, key);
        if (!out.empty()) out += ' ';
        out += text;
    }
    return out;
}

bool replay_next_line(std::FILE* file, std::string* line) {
    line->clear();
    int c = 0;
    while ((c = std::getc(file)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
    while (!line->empty() && (line->back() == '\r' || line->back() == '\n')) line->pop_back();
    return !line->empty();
}

bool read_replay_header(std::FILE* file, const std::string& path, ReplaySegmentHeader* out, std::string* error) {
    std::string lines[4];
    bool ok = true;
    for (std::string& l : lines) ok = ok && replay_next_line(file, &l);
    auto after = [](const std::string& l, std::string_view prefix, std::string* rest) {
        if (l.compare(0, prefix.size(), prefix) != 0) return false;
        *rest = l.substr(prefix.size());
        return true;
    };
    ok = ok && lines[0] == "KORVANE-REPLAY 1" && after(lines[1], "BUILD ", &out->build) &&
         after(lines[2], "ROM ", &out->rom) && after(lines[3], "SEGMENT ", &out->segment);
    if (!ok) *error = "invalid or truncated replay header in " + path;
    return ok;
}

std::string replay_line_for_message(const std::string& line) { return quoted_line(line); }

bool parse_replay_record(const std::string& line, ReplayRecord* out, std::string* error) {
    // A fresh record, keeping the room of its hash list for the next line.
    std::vector<u64> hashes = std::move(out->hashes);
    hashes.clear();
    *out = ReplayRecord{};
    out->hashes = std::move(hashes);
    out->type = line.empty() ? '\0' : line.front();
    switch (out->type) {
        case 'S':
            if (parse_checkpoint(line, out)) return true;
            *error = "invalid checkpoint record: " + quoted_line(line);
            return false;
        case 'I':
            if (parse_input(line, out)) return true;
            *error = "invalid input record: " + quoted_line(line);
            return false;
        case 'H':
            if (parse_fingerprint(line, out)) return true;
            *error = "invalid fingerprint record: " + quoted_line(line);
            return false;
        case 'T':
        case 'N':
        case 'O':
            out->text = line.size() > 2 ? line.substr(2) : std::string();
            return true;
        case 'X':
        case 'E': {
            // Only the letter counts; the frame is for people reading the file.
            Fields in{std::string_view(line).substr(1)};
            if (!in.number(&out->frame)) out->frame = 0;
            return true;
        }
        case 'G': return true;
        default:
            *error = "unexpected record: " + quoted_line(line);
            return false;
    }
}

bool read_replay_checkpoint(std::FILE* state_file, const ReplayRecord& record, u32 segment, std::vector<u8>* out,
                            std::string* error) {
    *error = "missing or damaged machine checkpoint in segment " + std::to_string(segment);
    if (record.length < 1 || record.length > kReplayCheckpointMaxBytes) return false;
    if (std::fseek(state_file, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(state_file);
    if (size < 0 || record.offset > static_cast<u64>(size) || record.length > static_cast<u64>(size) - record.offset) {
        return false;
    }
    if (std::fseek(state_file, static_cast<long>(record.offset), SEEK_SET) != 0) return false;
    out->resize(static_cast<size_t>(record.length));
    if (std::fread(out->data(), 1, out->size(), state_file) != out->size()) return false;
    if (debug::replay_hash(out->data(), out->size()) != record.hash) return false;
    error->clear();
    return true;
}

}  // namespace korvane
