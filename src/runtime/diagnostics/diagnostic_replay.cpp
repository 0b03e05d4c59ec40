#include "src/runtime/diagnostics/diagnostic_replay.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/platform/log.h"
#include "src/platform/process.h"
#include "src/runtime/diagnostics/replay_format.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using debug::ReplayWriter;

constexpr const char* kTag = "[korvane:diagnostics] ";

// Writes, if it can, a file inside `dir` (created with its parents first).
bool probe_directory(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path probe = dir / (".probe-" + std::to_string(platform::current_pid()));
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) return false;
    std::fclose(f);
    platform::remove_file(probe.string());
    return true;
}

// "%Y%m%d-%H%M%S" of the local time now.
std::string local_time_text() {
    const platform::LocalDateTime t = platform::local_time_now();
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                                t.minute, t.second);
    return n > 0 && static_cast<size_t>(n) < sizeof text ? std::string(text) : std::string("session");
}

bool is_power_of_two(u64 v) { return v != 0 && (v & (v - 1)) == 0; }

// "FIRST-LAST", both decimal, FIRST <= LAST, nothing else.
bool parse_frame_range(std::string_view text, u64* first, u64* last) {
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) return false;
    auto whole_number = [](std::string_view digits, u64* out) {
        if (digits.empty() || digits.front() < '0' || digits.front() > '9') return false;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *out);
        return ec == std::errc() && end == digits.data() + digits.size();
    };
    return whole_number(text.substr(0, dash), first) && whole_number(text.substr(dash + 1), last) && *first <= *last;
}

}  // namespace

DiagnosticReplay::DiagnosticReplay() = default;

DiagnosticReplay::~DiagnosticReplay() { shutdown(); }

bool DiagnosticReplay::start_recording(const DiagnosticReplayConfig& config, DiagnosticReplayHost host) {
    config_ = config;
    host_ = std::move(host);
    writer_ = ReplayWriter::create();
    if (!writer_) {
        korvane::platform::log_line(korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kError,
                                    "replay capture unavailable on this host (no worker thread)\n");
        return false;
    }

    const std::string name = config_.name.empty() ? "korvane" : config_.name;
    fs::path dir = config_.directory.empty() ? fs::path("diagnostics") / "replays" : fs::path(config_.directory);
    if (!probe_directory(dir)) {
        std::error_code ec;
        const fs::path temp = fs::temp_directory_path(ec);
        dir = ec || temp.empty() ? fs::path() : temp / name / "replays";
        if (dir.empty() || !probe_directory(dir)) {
            korvane::platform::log_line(korvane::platform::LogCategory::kDiagnostics,
                                        korvane::platform::LogLevel::kWarning,
                                        "replay capture disabled: no writable diagnostics directory\n");
            writer_.reset();
            return false;
        }
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(dir, ec);
    if (!ec) dir = absolute;

    stem_ = (dir / (name + "-" + local_time_text() + "-" + std::to_string(platform::current_pid()))).string();
    segment_bytes_.fill(0);
    recording_ = true;
    return true;
}

void DiagnosticReplay::frame_begin(char boundary) {
    if (!recording_ && !playing_) return;
    if (skip_next_begin_) {
        skip_next_begin_ = false;
        return;
    }
    if (recording_) {
        record_begin(boundary);
    } else {
        playback_begin(boundary);
    }
    last_boundary_frame_ = host_.frame_number();
    boundary_seen_ = true;
}

void DiagnosticReplay::frame_end() {
    if (!recording_ && !playing_) return;
    if (boundary_seen_ && host_.frame_number() == last_boundary_frame_) {
        skip_next_begin_ = true;
        return;
    }
    skip_next_begin_ = false;
    dump_frame_state();
    if (recording_) {
        record_end();
    } else {
        playback_end();
    }
}

bool DiagnosticReplay::repeated_boundary() const {
    return (recording_ || playing_) && boundary_seen_ && host_.frame_number() == last_boundary_frame_;
}

void DiagnosticReplay::record_begin(char boundary) {
    const int status = writer_->status();
    if (status == 2 || status == 3) {
        stop_recording(writer_->error());
        return;
    }
    const u64 frame = host_.frame_number();
    const u64 epoch = host_.state_epoch();

    if (gap_pending_) {
        if (writer_->free_bytes() < kQueueReserveBytes) return;
        if (gap_line_owed_) {
            if (!writer_->line(replay_gap_record())) return;
            gap_line_owed_ = false;
        }
        gap_pending_ = false;
    }

    // A new segment every kFramesPerSegment frames; after an outside change
    // of the state a resync checkpoint, in a new segment when the current one
    // cannot take it.
    bool new_segment = false;
    bool resync = false;
    char kind = 'C';
    if (!segment_open_) {
        new_segment = true;
    } else if (epoch == last_epoch_) {
        new_segment = frames_in_segment_ >= kFramesPerSegment;
    } else {
        const u64 limit = std::min(config_.checkpoint_budget, kQueueReserveBytes);
        kind = 'R';
        new_segment = frames_in_segment_ >= kFramesPerSegment ||
                      limit < checkpoint_buffer_.size() + segment_checkpoint_bytes_;
        resync = !new_segment;
    }

    const std::string adopted = host_.adopt_parked_overlays ? host_.adopt_parked_overlays() : std::string();

    if (new_segment) {
        if (!start_segment() || !write_checkpoint(kind)) return;
        if (host_.active_overlays && !queue_line(replay_overlay_record('N', host_.active_overlays()))) return;
    } else if (resync) {
        if (!write_checkpoint('R')) return;
    }
    if (!adopted.empty() && !new_segment && !queue_line(replay_overlay_record('O', adopted))) return;

    last_epoch_ = epoch;
    DiagnosticFrameInput input;
    host_.sample_input(input);
    char text[kReplayInputRecordBytes];
    line_.assign(text, format_replay_input_record(text, sizeof text, frame, input, boundary));
    if (writer_->line(line_)) {
        frame_open_ = true;
    } else {
        note_writer_failure();
    }
}

void DiagnosticReplay::record_end() {
    if (!frame_open_) return;
    frame_open_ = false;
    if (!recording_ || !segment_open_) return;

    const u64 frame = host_.frame_number();
    if (host_.state_epoch() != last_epoch_) {
        // The state was replaced during the frame: nothing to compare it with.
        if (writer_->line(replay_unfingerprinted_record(frame))) {
            ++frames_in_segment_;
        } else {
            note_writer_failure();
        }
        return;
    }

    host_.fingerprint_regions(regions_);
    ReplayWriter::Part parts[ReplayWriter::kMaxParts];
    const unsigned count = static_cast<unsigned>(std::min<size_t>(regions_.size(), kMaxHostRegions));
    for (unsigned i = 0; i < count; ++i) parts[i] = {regions_[i].data, regions_[i].size, false};

    // The save memory is copied only when it changed, or when a checkpoint
    // started a new hash cache in the writer.
    const u64 save_counter = host_.save_counter();
    if (checkpoint_since_fingerprint_ || save_counter != last_save_counter_) {
        host_.save_memory(save_buffer_);
        parts[count] = {save_buffer_.data(), save_buffer_.size(), false};
    } else {
        parts[count] = {nullptr, 0, true};
    }

    if (writer_->frame(frame, parts, count + 1)) {
        ++frames_in_segment_;
        last_save_counter_ = save_counter;
        checkpoint_since_fingerprint_ = false;
    } else {
        note_writer_failure();
    }
}

bool DiagnosticReplay::queue_line(const std::string& text) {
    if (writer_->line(text)) return true;
    note_writer_failure();
    return false;
}

bool DiagnosticReplay::start_segment() {
    // The writer closes the open segment when it begins the next one. Until
    // that is queued the old segment stays open here, so that a refusal
    // leaves its "G" there; and a refused segment's number is used again,
    // so that the chain of segments a player follows has no hole.
    ++segment_;
    while (segment_ - oldest_segment_ > kMaxSegments - 1) {
        if (!evict_oldest()) {
            --segment_;
            return false;
        }
    }

    segment_checkpoint_bytes_ = 0;
    const std::string path = segment_path(stem_, segment_);
    const i64 now = platform::wall_unix_ns() / 1'000'000'000;
    std::vector<ReplayWriter::Sidecar> copies;
    std::vector<ReplayWriter::Sidecar> writes;
    for (const auto& [source, suffix] : config_.copies) copies.emplace_back(source, path + suffix);
    for (const auto& [text, suffix] : config_.writes) writes.emplace_back(text, path + suffix);
    if (!writer_->begin(path, replay_segment_header(config_, segment_, now), copies, writes)) {
        --segment_;
        note_writer_failure();
        return false;
    }
    segment_open_ = true;
    frames_in_segment_ = 0;
    if (segment_ == 1) {
        korvane::platform::log_line(
            korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kInfo,
            "recording %s (background writer; up to one hour, %zu MiB checkpoint budget; attach every "
            "file of this session; KORVANE_DIAGNOSTICS=0 opts out)\n",
            path.c_str(), static_cast<size_t>(config_.checkpoint_budget / 1048576));
    }
    return true;
}

bool DiagnosticReplay::evict_oldest() {
    const std::string path = segment_path(stem_, oldest_segment_);
    bool queued = writer_->remove(path) && writer_->remove(segment_state_path(path));
    for (const auto& copy : config_.copies) queued = queued && writer_->remove(path + copy.second);
    for (const auto& write : config_.writes) queued = queued && writer_->remove(path + write.second);
    if (!queued) {
        note_writer_failure();
        return false;
    }
    u64& bytes = segment_bytes_[oldest_segment_ % kMaxSegments];
    live_checkpoint_bytes_ -= std::min(bytes, live_checkpoint_bytes_);
    bytes = 0;
    ++oldest_segment_;
    return true;
}

bool DiagnosticReplay::write_checkpoint(char kind) {
    std::string error;
    if (!host_.serialize(checkpoint_buffer_, error)) {
        stop_recording(("cannot serialize machine checkpoint: " + error).c_str());
        return false;
    }
    const u64 size = checkpoint_buffer_.size();
    if (size >= kQueueReserveBytes) {
        stop_recording("machine checkpoint exceeds the replay queue");
        return false;
    }
    // Old segments go first; the current one stays even when its own
    // checkpoints exceed the budget.
    while (oldest_segment_ < segment_ && live_checkpoint_bytes_ + size > config_.checkpoint_budget) {
        if (!evict_oldest()) return false;
    }
    if (!writer_->snapshot(checkpoint_buffer_.data(), size, kind)) {
        note_writer_failure();
        return false;
    }
    // The payload is in the segment now, whether or not its timing line follows.
    segment_checkpoint_bytes_ += size;
    live_checkpoint_bytes_ += size;
    segment_bytes_[segment_ % kMaxSegments] += size;
    checkpoint_since_fingerprint_ = true;
    if (host_.request_present_unwind) host_.request_present_unwind();
    return queue_line(replay_scheduling_record(host_.scheduling_text()));
}

void DiagnosticReplay::note_writer_failure() {
    if (writer_ && writer_->status() == 1) {
        ++gaps_;
        if (is_power_of_two(gaps_)) {
            korvane::platform::log_line(
                korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kWarning,
                "storage fell behind at frame %llu; replay resumes with a new checkpoint (gaps=%llu)\n",
                static_cast<unsigned long long>(host_.frame_number()), static_cast<unsigned long long>(gaps_));
        }
        gap_pending_ = true;
        if (segment_open_) gap_line_owed_ = true;
        segment_open_ = false;
        frame_open_ = false;
        return;
    }
    stop_recording(writer_ ? writer_->error() : "no writer");
}

void DiagnosticReplay::stop_recording(const char* reason) {
    if (!recording_) return;
    korvane::platform::log_line(korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kWarning,
                                "replay capture stopped: %s\n", reason ? reason : "unknown error");
    recording_ = false;
    segment_open_ = false;
    frame_open_ = false;
    if (writer_) writer_->end();
    if (host_.end_overlay_control) host_.end_overlay_control();
}

void DiagnosticReplay::shutdown() {
    // Queues a closing line, waiting a while for room when the writer is behind.
    auto queue_waiting = [this](const std::string& text) {
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (writer_->line(text)) return true;
            if (writer_->status() != 1) return false;
            platform::sleep_ns(10'000'000);
        }
        return false;
    };

    const bool was_recording = recording_;
    if (writer_ && recording_ && segment_ > 0) {
        if (!gap_line_owed_ || queue_waiting(replay_gap_record())) {
            queue_waiting(replay_end_record(host_.frame_number()));
        }
        gap_line_owed_ = false;
    }
    if (writer_) {
        frame_open_ = false;
        if (segment_open_) writer_->end();
        segment_open_ = false;
        const char* error = writer_->shutdown();
        if (error && recording_) {
            korvane::platform::log_line(korvane::platform::LogCategory::kDiagnostics,
                                        korvane::platform::LogLevel::kWarning, "replay capture incomplete: %s\n",
                                        error);
        } else if (!error && recording_ && segment_ > 0) {
            korvane::platform::log_line(korvane::platform::LogCategory::kDiagnostics,
                                        korvane::platform::LogLevel::kInfo,
                                        "replay saved: %s-*.replay (segments %u..%u, gaps=%llu)\n", stem_.c_str(),
                                        oldest_segment_, segment_, static_cast<unsigned long long>(gaps_));
        }
        writer_.reset();
    }
    recording_ = false;
    playing_ = false;
    if (playback_) playback_->close();
    // Overlay activation goes back to normal once, whether the recording ends
    // here or stopped before.
    if (was_recording && host_.end_overlay_control) host_.end_overlay_control();
}

void DiagnosticReplay::dump_frame_state() {
    if (!dump_range_read_) {
        dump_range_read_ = true;
        const char* text = platform::env_raw("KORVANE_DIAGNOSTICS_DUMP_FRAMES");
        if (text && *text) {
            dump_range_set_ = parse_frame_range(text, &dump_first_, &dump_last_);
            if (!dump_range_set_) {
                korvane::platform::log_line(
                    korvane::platform::LogCategory::kDiagnostics, korvane::platform::LogLevel::kWarning,
                    "ignoring KORVANE_DIAGNOSTICS_DUMP_FRAMES='%s' (expected FIRST-LAST)\n", text);
            }
        }
    }
    if (!dump_range_set_ || stem_.empty()) return;
    const u64 frame = host_.frame_number();
    if (frame < dump_first_ || frame > dump_last_) return;
    std::vector<u8> bytes;
    std::string error;
    if (!host_.serialize(bytes, error)) return;
    const std::string path =
        stem_ + "-frame-" + std::to_string(frame) + (playing_ ? ".replay.state" : ".record.state");
    platform::write_file_atomic(path, bytes.data(), bytes.size(), &error);
}

}  // namespace korvane
