// Playing a recording back: segments read in sequence, checkpoints verified
// and loaded where the machine cannot arrive at them by itself, the recorded
// input applied, and every fingerprint compared.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "src/platform/files.h"
#include "src/runtime/diagnostics/diagnostic_replay.h"
#include "src/runtime/diagnostics/replay_format.h"
#include "src/runtime/diagnostics/replay_hash.h"
#include "src/platform/log.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPlaybackTag = "[korvane:diagnostics] ";
constexpr const char* kDivergenceFile = "replay-divergence.state";
// Frames whose host bookkeeping differs get a note, the first few of them.
constexpr u64 kBookkeepingNotes = 3;

std::string or_unknown(const std::string& s) { return s.empty() ? "unknown" : s; }

const char* boundary_name(char boundary) { return boundary == 'h' ? "present hook" : "runner loop"; }

bool segment_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

// "<stem>-NNNNNN.replay": a hyphen, exactly six digits and ".replay" at the end.
bool split_segment_path(const std::string& path, std::string* stem, u32* segment) {
    constexpr std::string_view kSuffix = ".replay";
    constexpr size_t kDigits = 6;
    const size_t tail = kSuffix.size() + kDigits + 1;
    if (path.size() < tail || path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) return false;
    const size_t hyphen = path.size() - tail;
    if (path[hyphen] != '-') return false;
    u32 n = 0;
    for (size_t i = hyphen + 1; i < hyphen + 1 + kDigits; ++i) {
        if (path[i] < '0' || path[i] > '9') return false;
        n = n * 10 + static_cast<u32>(path[i] - '0');
    }
    *stem = path.substr(0, hyphen);
    *segment = n;
    return true;
}

unsigned long long as_ull(u64 v) { return static_cast<unsigned long long>(v); }

}  // namespace

bool DiagnosticReplay::Playback::next_line() {
    if (holding) {
        holding = false;
        line.swap(held);
        return true;
    }
    return replay_file && replay_next_line(replay_file, &line);
}

void DiagnosticReplay::Playback::close() {
    if (replay_file) std::fclose(replay_file);
    if (state_file) std::fclose(state_file);
    replay_file = nullptr;
    state_file = nullptr;
    holding = false;
}

bool DiagnosticReplay::start_playback(const std::string& path, const DiagnosticReplayConfig& config,
                                      DiagnosticReplayHost host) {
    config_ = config;
    host_ = std::move(host);
    playback_ = std::make_unique<Playback>();
    playing_ = true;

    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    const std::string full = ec ? path : absolute.lexically_normal().string();
    u32 first = 0;
    if (!split_segment_path(full, &playback_->stem, &first)) {
        fail_playback("replay path must name a <stem>-NNNNNN.replay segment");
        playing_ = false;
        return false;
    }
    stem_ = playback_->stem;
    if (!playback_open_segment(first)) {
        // Nothing to play: later frame boundaries leave the machine alone.
        playing_ = false;
        return false;
    }
    korvane::platform::log_line(korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kInfo,
                                "replaying %s\n", full.c_str());
    return true;
}

bool DiagnosticReplay::playback_open_segment(u32 n) {
    Playback& p = *playback_;
    const std::string path = segment_path(p.stem, n);
    if (!segment_exists(path)) return false;

    p.close();
    // Neither file is waited on: a pipe or a folder in a segment's place
    // is a damaged segment.
    std::string why;
    platform::ReadResult result = platform::ReadResult::kRead;
    p.replay_file = platform::open_regular_stream(path, &result, &why);
    if (p.replay_file != nullptr) p.state_file = platform::open_regular_stream(segment_state_path(path), &result, &why);
    if (!p.replay_file || !p.state_file) {
        damaged_playback(result == platform::ReadResult::kNotRegular
                          ? "cannot read " + why
                          : "cannot open " + path + " and its .state checkpoint file");
        return false;
    }
    p.segment = n;

    ReplaySegmentHeader header;
    std::string error;
    if (!read_replay_header(p.replay_file, path, &header, &error)) {
        damaged_playback(error);
        return false;
    }
    if (!config_.rom_id.empty() && header.rom != config_.rom_id) {
        fail_playback("recorded ROM " + replay_line_for_message(header.rom) + " differs from the loaded ROM " +
                      config_.rom_id);
        return false;
    }
    const std::string build = or_unknown(config_.engine_revision) + " " + or_unknown(config_.executable_hash);
    if (header.build.compare(0, build.size() + 1, build + " ") != 0) {
        korvane::platform::log_line(
            korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kWarning,
            "WARNING: recorded BUILD %s; replaying with BUILD %s %s. A divergence may be a build "
            "difference.\n",
            replay_line_for_message(header.build).c_str(), or_unknown(config_.engine_revision).c_str(),
            or_unknown(config_.executable_hash).c_str());
    }
    return true;
}

void DiagnosticReplay::playback_begin(char boundary) {
    if (ended_ || failed_) return;
    Playback& p = *playback_;
    ReplayRecord record;
    std::string error;

    // Everything up to the next input.
    for (;;) {
        if (!p.next_line()) {
            if (p.replay_file && std::ferror(p.replay_file)) {
                damaged_playback("replay read failed");
                return;
            }
            const u32 last = p.segment;
            if (playback_open_segment(last + 1)) continue;
            if (failed_) return;
            matched_or_empty(nullptr, last);
            return;
        }
        if (!parse_replay_record(p.line, &record, &error)) {
            damaged_playback(error);
            return;
        }
        switch (record.type) {
            case 'E':
                end_matched();
                return;
            case 'G': p.force_restore = true; continue;
            case 'S':
                if (!playback_checkpoint(p.line)) return;
                p.scheduling_text.clear();
                continue;
            case 'T': p.scheduling_text = record.text; continue;
            case 'N':
                p.coverage_text = record.text;
                p.coverage_full = true;
                continue;
            case 'O':
                p.coverage_text += " " + record.text;
                p.coverage_added = true;
                continue;
            case 'I': break;
            default: damaged_playback("unexpected record: " + replay_line_for_message(p.line)); return;
        }
        break;
    }

    if (!p.checkpoint_pending && record.boundary != boundary) {
        fail_playback("FIRST DIVERGENCE: frame " + std::to_string(record.frame) + " reached at the " +
                      boundary_name(boundary) + " but recorded at the " + boundary_name(record.boundary));
        return;
    }
    host_.apply_input(record.input);

    if (p.checkpoint_pending) {
        p.checkpoint_pending = false;
        p.needs_checkpoint = false;
        // A 'C' checkpoint after an unbroken recording is only verified: the
        // machine arrives at it by itself.
        if (p.checkpoint_kind == 'R' || p.force_restore) {
            if (!host_.load_checkpoint(p.checkpoint_bytes, error)) {
                fail_playback("checkpoint does not load in this build: " + error);
                return;
            }
            if (!p.scheduling_text.empty() && !host_.apply_scheduling(p.scheduling_text)) {
                fail_playback("invalid scheduling record for the checkpoint");
                return;
            }
            host_.apply_input(record.input);
            host_.request_present_unwind();
            korvane::platform::log_line(
                korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kInfo,
                "replay %s checkpoint (segment %u, frame %llu)\n",
                p.checkpoint_kind == 'R' && p.checkpoint_applied ? "restored recorded" : "synchronized to", p.segment,
                as_ull(host_.frame_number()));
        }
        p.checkpoint_applied = true;
        p.checkpoint_segment = p.segment;
        p.checkpoint_frame = host_.frame_number();
        p.force_restore = false;
    } else if (p.needs_checkpoint) {
        fail_playback("segment " + std::to_string(p.segment) + " does not begin with a machine checkpoint");
        return;
    }

    if (host_.set_active_overlays && (p.coverage_full || p.coverage_added)) {
        const std::string keys =
            p.coverage_full ? p.coverage_text
                            : (host_.active_overlays ? host_.active_overlays() : std::string()) + p.coverage_text;
        if (!host_.set_active_overlays(keys, error)) {
            korvane::platform::log_line(
                korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kWarning,
                "WARNING: %s; native-code coverage differs from the recording\n", error.c_str());
        }
    }
    p.coverage_text.clear();
    p.coverage_full = false;
    p.coverage_added = false;

    const u64 now = host_.frame_number();
    if (now != record.frame) {
        fail_playback("FIRST DIVERGENCE: recorded input for frame " + std::to_string(record.frame) +
                      " but the machine reached frame " + std::to_string(now));
        return;
    }
    // A recording whose session ended at this boundary never ran the frame
    // it took the input for: the playback ends here too, so that it leaves
    // the machine where the recording left it.
    if (p.next_line()) {
        if (p.line[0] == 'E') {
            end_matched();
            return;
        }
        p.held.swap(p.line);
        p.holding = true;
    }
    frame_open_ = true;
}

bool DiagnosticReplay::playback_checkpoint(const std::string& line) {
    Playback& p = *playback_;
    ReplayRecord record;
    std::string error;
    if (!parse_replay_record(line, &record, &error) ||
        !read_replay_checkpoint(p.state_file, record, p.segment, &p.checkpoint_bytes, &error)) {
        damaged_playback(error);
        return false;
    }
    p.checkpoint_pending = true;
    p.checkpoint_kind = record.kind;
    return true;
}

void DiagnosticReplay::playback_end() {
    if (!frame_open_ || ended_ || failed_) return;
    frame_open_ = false;
    Playback& p = *playback_;

    if (!p.next_line()) {
        if (p.replay_file && std::ferror(p.replay_file)) {
            damaged_playback("replay read failed");
            return;
        }
        // Storage failed after this input was recorded; the next segment
        // continues from a checkpoint.
        if (segment_exists(segment_path(p.stem, p.segment + 1))) {
            p.force_restore = true;
            return;
        }
        fail_playback(
            "INCOMPLETE: the final recorded input has no fingerprint, so the recorded frame never completed (hang, "
            "crash or kill). The replay executed that input; this frame is where to look");
        return;
    }
    switch (p.line[0]) {
        case 'X': return;
        case 'G': p.force_restore = true; return;
        case 'E':
            end_matched();
            return;
        default: break;
    }
    fingerprint_record_.type = 0;
    std::string error;
    if (p.line[0] != 'H' || !parse_replay_record(p.line, &fingerprint_record_, &error)) {
        damaged_playback("invalid fingerprint record: " + replay_line_for_message(p.line));
        return;
    }
    const std::vector<u64>& recorded = fingerprint_record_.hashes;

    host_.fingerprint_regions(regions_);
    if (regions_.size() > kMaxHostRegions) regions_.resize(kMaxHostRegions);
    host_.save_memory(save_buffer_);
    regions_.push_back({"save", save_buffer_.data(), save_buffer_.size(), false});
    if (regions_.size() != recorded.size()) {
        fail_playback("fingerprint layout differs from this build (" + std::to_string(recorded.size()) +
                      " recorded regions, " + std::to_string(regions_.size()) + " here)");
        return;
    }

    const u64 now = host_.frame_number();
    bool matches = now == fingerprint_record_.frame;
    p.report.clear();
    p.bookkeeping.clear();
    for (size_t i = 0; i < regions_.size(); ++i) {
        const DiagnosticRegion& r = regions_[i];
        const bool same = debug::replay_hash(r.data, r.size) == recorded[i];
        p.report += ' ';
        p.report += r.name;
        p.report += same ? "=match" : "=DIFFERS";
        if (same) continue;
        if (!r.host_bookkeeping) {
            matches = false;
        } else {
            if (!p.bookkeeping.empty()) p.bookkeeping += ',';
            p.bookkeeping += r.name;
        }
    }

    if (!matches) {
        korvane::platform::log_line(
            korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kInfo,
            "FIRST DIVERGENCE after recorded frame %llu (machine frame %llu, %llu frames matched; last "
            "checkpoint segment %u frame %llu):%s\n",
            as_ull(fingerprint_record_.frame), as_ull(now), as_ull(frames_matched_), p.checkpoint_segment,
            as_ull(p.checkpoint_frame), p.report.c_str());
        std::vector<u8> state;
        if (host_.serialize(state, error) &&
            platform::write_file_atomic(kDivergenceFile, state.data(), state.size(), &error)) {
            korvane::platform::log_line(korvane::platform::LogCategory::kDiagnostics,
                                        korvane::platform::LogLevel::kInfo, "saved the divergent machine to %s\n",
                                        kDivergenceFile);
        }
        fail_playback("checkpoint mismatch");
        return;
    }
    ++frames_matched_;
    if (!p.bookkeeping.empty()) {
        ++bookkeeping_notes_;
        if (bookkeeping_notes_ <= kBookkeepingNotes) {
            korvane::platform::log_line(
                korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kInfo,
                "note: frame %llu matches; host bookkeeping differs (%s), as expected after a resync\n",
                as_ull(fingerprint_record_.frame), p.bookkeeping.c_str());
        }
    }
}

void DiagnosticReplay::end_matched() { matched_or_empty("; the session ended normally", 0); }

void DiagnosticReplay::matched_or_empty(const char* how, u32 last_segment) {
    frame_open_ = false;
    // A segment cut after its header has no frame to compare; records out of
    // their order reach the end before any checkpoint. Neither reproduced
    // anything. (A session that ended at its first boundary recorded its
    // checkpoint and input, then the end.)
    const bool checkpoint_seen = playback_ && (playback_->checkpoint_applied || playback_->checkpoint_pending);
    if (how != nullptr ? !checkpoint_seen : frames_matched_ == 0) {
        damaged_playback("the recording holds no complete frame to compare");
        return;
    }
    ended_ = true;
    if (playback_) playback_->close();
    if (how != nullptr) {
        korvane::platform::log_line(korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kInfo,
                                    "replay MATCHED: all %llu recorded frames reproduced bit-identically%s\n",
                                    as_ull(frames_matched_), how);
    } else {
        korvane::platform::log_line(
            korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kInfo,
            "replay MATCHED: all %llu recorded frames reproduced bit-identically (last segment %u)\n",
            as_ull(frames_matched_), last_segment);
    }
}

void DiagnosticReplay::damaged_playback(const std::string& reason) {
    if (!failed_) damaged_ = true;
    fail_playback(reason);
}

void DiagnosticReplay::fail_playback(const std::string& reason) {
    if (failed_) return;
    failed_ = true;
    frame_open_ = false;
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kError,
                                "%sreplay FAILED at frame %llu: %s\n", kPlaybackTag, as_ull(host_.frame_number()),
                                reason.c_str());
    if (playback_) playback_->close();
}

}  // namespace korvane
