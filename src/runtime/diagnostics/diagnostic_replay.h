// The diagnostic replay of a session. The recorder writes, frame by frame,
// the input the machine received and a fingerprint of the machine at the end
// of the frame, with a full checkpoint at every segment start and after every
// outside change of the machine state. The player loads the first
// checkpoint, feeds the recorded input back, keeps the active overlays as
// recorded and compares every fingerprint, stopping at the first difference
// with a report of the regions that differ.
//
// The session runner owns one object, does either `start_recording` or
// `start_playback` once, then at every frame boundary calls `frame_end`
// followed by `frame_begin` (asking `repeated_boundary` first in its own
// loop), and `shutdown` when the session ends. Everything runs on the thread
// that takes the frame boundaries; the recorder only queues records to the
// replay writer, whose thread does the disk work and the hashing.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "src/platform/types.h"
#include "src/runtime/diagnostics/replay_format.h"
#include "src/runtime/diagnostics/replay_host.h"
#include "src/runtime/diagnostics/replay_writer.h"

namespace korvane {

class DiagnosticReplay {
public:
    // Frames with an "H" or "X" record in one segment.
    static constexpr u32 kFramesPerSegment = 600;
    // Segments of one recording that exist at a time.
    static constexpr u32 kMaxSegments = 360;
    // Fingerprint regions recorded of the host's list; the save memory follows.
    static constexpr unsigned kMaxHostRegions = 11;
    // A checkpoint must stay below this to pass the writer's queue, and a
    // capture paused by a gap resumes once this much of the queue is free.
    static constexpr u64 kQueueReserveBytes = u64{16} << 20;

    DiagnosticReplay();
    ~DiagnosticReplay();
    DiagnosticReplay(const DiagnosticReplay&) = delete;
    DiagnosticReplay& operator=(const DiagnosticReplay&) = delete;

    // Prepares a recording; no file is written before the first frame_begin.
    // False, with a message, when it cannot start.
    bool start_recording(const DiagnosticReplayConfig& config, DiagnosticReplayHost host);

    // Plays back the recording whose segment `path` names
    // ("<stem>-NNNNNN.replay"), from that segment on. False when it cannot
    // start: a message for a path of another form or a segment that cannot
    // be read, none when the segment does not exist.
    bool start_playback(const std::string& path, const DiagnosticReplayConfig& config, DiagnosticReplayHost host);

    // A frame starts: 'h' from inside the present hook, 'l' from the runner loop.
    void frame_begin(char boundary);
    // The frame has ended; called right before the next frame_begin.
    void frame_end();
    // The boundary just taken repeats the last one without a new frame.
    bool repeated_boundary() const;
    // Ends the recording (everything queued is written) or closes the
    // playback's files; the playback results stay. Safe to call again, and
    // run by the destructor.
    void shutdown();

    bool recording() const { return recording_; }
    // A playback started; it stays so after it ended or failed, until shutdown.
    bool playing() const { return playing_; }
    // Playback results: the recording was reproduced to its end; a failure
    // or divergence was reported; frames whose fingerprint matched.
    bool ended() const { return ended_; }
    bool failed() const { return failed_; }
    // The failure was a recording that cannot be read (a damaged or cut
    // segment, a bad record, a missing checkpoint), not a divergence.
    bool damaged() const { return damaged_; }
    u64 frames_matched() const { return frames_matched_; }
    // How often the writer fell behind and a gap was left.
    u64 gaps() const { return gaps_; }

    // The reading side of one playback.
    struct Playback {
        std::string stem;
        u32 segment = 0;
        std::FILE* replay_file = nullptr;
        std::FILE* state_file = nullptr;
        // The first segment must supply a checkpoint before its first input.
        bool needs_checkpoint = true;
        // The next checkpoint is loaded even if it is a 'C' (set by a gap).
        bool force_restore = true;
        // A verified checkpoint waits for the next input.
        bool checkpoint_pending = false;
        char checkpoint_kind = 'C';
        std::vector<u8> checkpoint_bytes;
        // Where the last checkpoint was applied, for the divergence report.
        u64 checkpoint_frame = 0;
        u32 checkpoint_segment = 0;
        bool checkpoint_applied = false;
        std::string scheduling_text;
        // Overlay keys read from "N" and "O" records since the last input.
        std::string coverage_text;
        bool coverage_full = false;
        bool coverage_added = false;
        // Reused for every line and every fingerprint.
        std::string line;
        // A line read ahead, handed out by the next next_line.
        std::string held;
        bool holding = false;
        std::string report;
        std::string bookkeeping;

        Playback() = default;
        ~Playback() { close(); }
        Playback(const Playback&) = delete;
        Playback& operator=(const Playback&) = delete;

        // One line of the segment file; false at its end or at an empty line.
        bool next_line();
        void close();
    };

private:
    bool start_segment();
    bool evict_oldest();
    bool write_checkpoint(char kind);
    void note_writer_failure();
    void stop_recording(const char* reason);
    void dump_frame_state();
    void record_begin(char boundary);
    void record_end();
    bool queue_line(const std::string& text);

    bool playback_open_segment(u32 n);
    void playback_begin(char boundary);
    void playback_end();
    bool playback_checkpoint(const std::string& line);
    void fail_playback(const std::string& reason);
    // fail_playback for a recording that cannot be read.
    void damaged_playback(const std::string& reason);
    // The end of the recording: MATCHED when at least one recorded frame was
    // compared, else a damaged recording.
    void matched_or_empty(const char* how, u32 last_segment);
    // The recording's "E": the session ended there, and so does the playback.
    void end_matched();

    DiagnosticReplayConfig config_;
    DiagnosticReplayHost host_;
    std::unique_ptr<debug::ReplayWriter> writer_;
    std::unique_ptr<Playback> playback_;

    bool recording_ = false;
    bool playing_ = false;
    bool ended_ = false;
    bool failed_ = false;
    bool damaged_ = false;
    bool segment_open_ = false;
    bool frame_open_ = false;
    bool gap_pending_ = false;
    bool gap_line_owed_ = false;
    bool checkpoint_since_fingerprint_ = true;
    bool boundary_seen_ = false;
    bool skip_next_begin_ = false;

    u64 last_boundary_frame_ = 0;
    std::string stem_;
    u32 segment_ = 0;
    u32 oldest_segment_ = 1;
    u32 frames_in_segment_ = 0;
    u64 last_epoch_ = 0;
    u64 last_save_counter_ = 0;
    u64 gaps_ = 0;
    u64 frames_matched_ = 0;
    u64 bookkeeping_notes_ = 0;
    u64 segment_checkpoint_bytes_ = 0;
    u64 live_checkpoint_bytes_ = 0;
    // Checkpoint bytes of each live segment, by segment number mod kMaxSegments.
    std::array<u64, kMaxSegments> segment_bytes_{};
    std::vector<u8> checkpoint_buffer_;
    std::vector<u8> save_buffer_;

    // Reused every frame, so that a frame allocates nothing.
    std::vector<DiagnosticRegion> regions_;
    std::string line_;
    ReplayRecord fingerprint_record_;

    // KORVANE_DIAGNOSTICS_DUMP_FRAMES, read at the first frame_end.
    bool dump_range_read_ = false;
    bool dump_range_set_ = false;
    u64 dump_first_ = 0;
    u64 dump_last_ = 0;
};

}  // namespace korvane
