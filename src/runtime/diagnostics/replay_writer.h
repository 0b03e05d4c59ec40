// The replay writer: all disk work of a replay recording, off the frame loop.
//
// The recorder (one producer thread) pushes records into a bounded ring of
// 32 MiB; one worker thread drains it in order and writes the segment's
// ".replay" text file, the ".state" file of its checkpoints, the companion
// files beside it, and removes old files. The worker computes every
// checkpoint and fingerprint hash, so a push only copies bytes. A push never
// waits, locks or (apart from `begin`) allocates: when the ring is full or a
// write failed it returns false at once and the record is dropped whole.
//
// Threads: every producer call (the pushes, `status`, `error`, `free_bytes`,
// `shutdown`) comes from one thread. The ring needs no lock: the producer
// writes only between its head and the tail, the worker reads only between
// the tail and the published head; the head is published with a release
// store once the whole record is in the ring, and the tail given back the
// same way once the worker is done with a record's bytes.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/platform/types.h"

namespace korvane::debug {

class ReplayWriter {
public:
    static constexpr u64 kRingBytes = u64{1} << 25;
    static constexpr u64 kRingMask = kRingBytes - 1;
    // Fingerprint parts of one frame record, at most.
    static constexpr unsigned kMaxParts = 12;

    // The fixed header in front of every record in the ring.
    struct RecordHeader {
        u32 type;            // RecordType
        u32 part_count;      // frame records; 0 otherwise
        u64 payload_length;  // bytes after the header
        u64 frame;           // frame records; 0 otherwise
        u64 kind;            // snapshot records: the kind character in the low byte
        u64 part_sizes[kMaxParts];  // frame records: bytes of each part carried, 0 when unchanged
        u32 unchanged_mask;  // frame records: bit i set when part i is unchanged
    };
    static constexpr u64 kRecordHeaderBytes = sizeof(RecordHeader);
    // The largest record the ring holds (one byte always stays free).
    static constexpr u64 kMaxRecordBytes = kRingMask;

    enum RecordType : u32 { kBegin = 1, kSnapshot = 2, kLine = 3, kFrame = 4, kRemove = 5, kEnd = 6 };

    // One fingerprint region of a frame record. An unchanged part carries no
    // bytes: the worker repeats the hash it last wrote for the same index.
    struct Part {
        const void* data = nullptr;
        u64 size = 0;
        bool unchanged = false;
    };

    // A companion file of a segment: for `begin`'s copies a source and a
    // destination path, for its writes a whole content and a destination.
    using Sidecar = std::pair<std::string, std::string>;

    // A ring and its state without a worker: records are queued but never
    // written. The program obtains writers only through `create`.
    ReplayWriter();
    ~ReplayWriter();
    ReplayWriter(const ReplayWriter&) = delete;
    ReplayWriter& operator=(const ReplayWriter&) = delete;

    // A writer with its worker running; empty when the thread cannot start.
    // KORVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US (microseconds the worker waits
    // before each frame record) is read here, once per writer.
    static std::unique_ptr<ReplayWriter> create();

    // Opens a new segment: `path` and "<path>.state" are created, `header`
    // written at the start of the text file, then each copy made (a missing
    // source is skipped) and each write's content stored.
    bool begin(const std::string& path, const std::string& header, const std::vector<Sidecar>& copies,
               const std::vector<Sidecar>& writes);
    // Appends a checkpoint to the ".state" file and its "S" line.
    bool snapshot(const void* data, u64 size, char kind);
    // Appends `text` verbatim (the caller supplies the newline).
    bool line(const std::string& text);
    // Writes the "H" line of a frame: the hash of each part, in order.
    bool frame(u64 frame_number, const Part* parts, unsigned count);
    // Deletes a file; a missing one is not an error.
    bool remove(const std::string& path);
    // Closes the segment's files.
    bool end();

    // 0 ok, 1 the last push found the ring full, 2 an invalid record was
    // refused, 3 a write failed (2 and 3 stay for the writer's life).
    int status() const;
    // The text of the status, null when it is 0.
    const char* error() const;
    // Bytes a record (header included) may take now.
    u64 free_bytes() const;
    // Writes everything queued, closes the files and ends the worker; then,
    // and on every later call, returns the text of a permanent failure (or
    // null).
    const char* shutdown();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::debug
