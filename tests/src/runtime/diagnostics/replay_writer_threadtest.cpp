// The replay writer's ring between the producer and the worker: its exact
// capacity, records that cross the ring end, a worker that falls behind, and
// a long mixed stream. Built also with ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/platform/env.h"
#include "tests/src/runtime/diagnostics/replay_writer_support.h"
#include "tests/support/test_support.h"

namespace {

using korvane::debug::replay_hash;
using korvane::debug::ReplayWriter;
using namespace replay_test;
using Part = ReplayWriter::Part;

constexpr u64 kRingMask = ReplayWriter::kRingMask;
constexpr u64 kMaxPayload = ReplayWriter::kMaxRecordBytes - kHeader;

std::vector<u8> pattern(size_t n, u32 seed) {
    std::vector<u8> v(n);
    u32 x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<u8>(x >> 16);
    }
    return v;
}

// A writer without a worker: nothing leaves the ring, so the tail stays at 0.
TEST(ReplayWriterRing, CapacityOfAnEmptyRing) {
    std::vector<u8> big(kMaxPayload + 1);
    {
        ReplayWriter w;
        EXPECT_EQ(w.free_bytes(), kRingMask);
        const Part whole{big.data(), kMaxPayload, false};
        EXPECT_TRUE(w.frame(1, &whole, 1));
        EXPECT_EQ(w.free_bytes(), 0u);
        EXPECT_FALSE(w.end());
        EXPECT_EQ(w.status(), 1);
        EXPECT_STREQ(w.error(), "replay disk writer fell behind; bounded queue full");
        EXPECT_EQ(w.shutdown(), nullptr) << "falling behind is not a failure of the recording";
    }
    {
        ReplayWriter w;
        EXPECT_FALSE(w.snapshot(big.data(), kMaxPayload + 1, 'C'));
        EXPECT_EQ(w.status(), 2);
        EXPECT_EQ(w.free_bytes(), kRingMask);
    }
    {
        // Small records until one does not fit; then the exact rest fits and
        // the producer head stands at the last ring byte.
        ReplayWriter w;
        const std::string text(64 * 1024, 'l');
        u64 queued = 0;
        while (w.line(text)) queued += kHeader + text.size();
        EXPECT_EQ(w.status(), 1);
        EXPECT_EQ(w.free_bytes(), kRingMask - queued);
        ASSERT_LT(w.free_bytes(), kHeader + text.size());
        ASSERT_GE(w.free_bytes(), kHeader);
        EXPECT_TRUE(w.line(std::string(w.free_bytes() - kHeader, 'r')));
        EXPECT_EQ(w.status(), 0) << "a push that fits clears the behind flag";
        EXPECT_EQ(w.free_bytes(), 0u);
        EXPECT_FALSE(w.end());
    }
}

// Bytes to fill the ring with, and the hash of any prefix of them without
// hashing it whole: the hash state is kept at every MiB.
struct Fill {
    static constexpr u64 kStep = u64{1} << 20;
    std::vector<u8> bytes = std::vector<u8>(kMaxPayload);
    std::vector<korvane::debug::ReplayHash> at_step;

    Fill() {
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const u64 word = (i + 1) * 0x9E3779B97F4A7C15ull;
            std::memcpy(bytes.data() + i, &word, 8);
        }
        korvane::debug::ReplayHash h;
        for (u64 at = 0; at <= bytes.size(); at += kStep) {
            at_step.push_back(h);
            h.update(bytes.data() + at, std::min<u64>(kStep, bytes.size() - at));
        }
    }
    u64 hash(u64 size) const {
        korvane::debug::ReplayHash h = at_step[size / kStep];
        h.update(bytes.data() + size / kStep * kStep, size % kStep);
        return h.finish();
    }
};

// The files a writer should produce, kept beside it as records are pushed,
// with the producer head the records have reached.
struct Expected {
    explicit Expected(ReplayWriter& writer) : w(writer) {}

    ReplayWriter& w;
    u64 head = 0;
    u64 frame_number = 0;
    u64 checkpoint_offset = 0;
    u64 part_hashes[ReplayWriter::kMaxParts] = {};
    std::string text;
    std::string state;

    void begin(const std::string& path, const std::string& header) {
        const u64 payload = 4 + path.size() + 4 + header.size() + 4 + 4;
        push_with_room(w, payload, [&] { return w.begin(path, header, {}, {}); });
        head = (head + kHeader + payload) & kRingMask;
        text += header;
    }
    void line(const std::string& t) {
        push_with_room(w, t.size(), [&] { return w.line(t); });
        head = (head + kHeader + t.size()) & kRingMask;
        text += t;
    }
    void snapshot(const u8* data, u64 size, char kind) {
        push_with_room(w, size, [&] { return w.snapshot(data, size, kind); });
        head = (head + kHeader + size) & kRingMask;
        text += s_line(checkpoint_offset, size, replay_hash(data, size), kind);
        state.append(reinterpret_cast<const char*>(data), size);
        checkpoint_offset += size;
    }
    void frame(const std::vector<Part>& parts) {
        u64 payload = 0;
        std::string line = "H " + std::to_string(frame_number);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (!parts[i].unchanged) {
                payload += parts[i].size;
                part_hashes[i] = replay_hash(parts[i].data, parts[i].size);
            }
            line += " " + hex16(part_hashes[i]);
        }
        push_with_room(w, payload, [&] { return w.frame(frame_number, parts.data(), unsigned(parts.size())); });
        head = (head + kHeader + payload) & kRingMask;
        text += line + "\n";
        ++frame_number;
    }
    // Pushes an end record and starts the expected files of the next segment.
    void end_segment() {
        push_with_room(w, 0, [&] { return w.end(); });
        head = (head + kHeader) & kRingMask;
        text.clear();
        state.clear();
        checkpoint_offset = 0;
        std::fill(std::begin(part_hashes), std::end(part_hashes), 0);
    }
    // Frames of one part from the start of `fill` until the next record
    // starts at `target`.
    void advance_to(u64 target, const Fill& fill) {
        for (u64 dist = (target - head) & kRingMask; dist != 0; dist = (target - head) & kRingMask) {
            const u64 size = dist >= kHeader ? dist - kHeader : (u64{1} << 24);
            push_with_room(w, size, [&] {
                const Part part{fill.bytes.data(), size, false};
                return w.frame(frame_number, &part, 1);
            });
            head = (head + kHeader + size) & kRingMask;
            part_hashes[0] = fill.hash(size);
            text += "H " + std::to_string(frame_number++) + " " + hex16(part_hashes[0]) + "\n";
        }
    }
};

// Records whose header, payload or one part crosses the ring end are written
// and hashed as if they were contiguous. Each case needs a trip around the
// 32 MiB ring, seven in all: about a second in the sanitizer builds.
TEST(ReplayWriterRing, RecordsAcrossTheRingEnd) {
    kvtest::TempDir dir;
    const std::string seg = dir.file("wrap-000001.replay");
    const Fill fill;
    const std::vector<u8> data = pattern(70000, 2);
    auto writer = ReplayWriter::create();
    ASSERT_NE(writer, nullptr);
    Expected e(*writer);
    e.begin(seg, "KORVANE-REPLAY 1\n");
    const u64 end = ReplayWriter::kRingBytes;
    const std::vector<Part> parts = {
        {data.data() + 1, 5, false}, {nullptr, 0, true}, {data.data() + 9, 1000, false}, {data.data(), 0, false}};
    // The header starts 1, 8 and H-1 bytes before the end.
    for (u64 before : {u64{1}, u64{8}, kHeader - 1}) {
        SCOPED_TRACE(before);
        e.advance_to(end - before, fill);
        e.frame(parts);
    }
    // The header ends just at the end; the payload starts at 0.
    e.advance_to(end - kHeader, fill);
    e.snapshot(data.data() + 3, 4097, 'R');
    // A checkpoint and a line whose payloads cross the end.
    e.advance_to(end - kHeader - 10, fill);
    e.snapshot(data.data() + 17, 65537, 'C');
    e.advance_to(end - kHeader - 3, fill);
    e.line("I 12 03ff 0 -1 -9223372036854775808 240 160 0 0 0 0 h\n");
    // A frame whose second part crosses the end.
    e.advance_to(end - kHeader - 100, fill);
    e.frame({{data.data() + 100, 60, false}, {data.data() + 200, 500, false}, {data.data() + 5, 7, false}});
    ASSERT_TRUE(writer->end());
    EXPECT_EQ(writer->shutdown(), nullptr);
    EXPECT_EQ(kvtest::read_text(seg), e.text);
    EXPECT_EQ(kvtest::read_text(seg + ".state"), e.state);
}

// With the test delay the worker sleeps before every frame record: frames
// pile up until a push reports the writer behind, and the first push after
// the worker made room clears it. (Three frames of 12 MiB wait out the
// delay: about half a second.)
TEST(ReplayWriterRing, SlowWorkerFallsBehindAndCatchesUp) {
    kvtest::TempDir dir;
    const std::string seg = dir.file("slow.replay");
    const char* kDelay = "KORVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US";
    ASSERT_TRUE(korvane::platform::env_set(kDelay, "150000"));
    auto w = ReplayWriter::create();
    korvane::platform::env_unset(kDelay);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->begin(seg, "h\n", {}, {}));
    const std::vector<u8> bytes = pattern(12u << 20, 3);
    const Part part{bytes.data(), bytes.size(), false};
    u64 frames = 0;
    while (w->frame(frames, &part, 1)) {
        ++frames;
        ASSERT_LT(frames, 8u) << "the worker never fell behind";
    }
    EXPECT_GE(frames, 2u);
    EXPECT_EQ(w->status(), 1);
    EXPECT_STREQ(w->error(), "replay disk writer fell behind; bounded queue full");
    ASSERT_TRUE(wait_until([&] { return w->free_bytes() >= kHeader + bytes.size(); }));
    EXPECT_EQ(w->status(), 1) << "only a push clears the flag";
    EXPECT_TRUE(w->frame(frames, &part, 1));
    ++frames;
    EXPECT_EQ(w->status(), 0);
    EXPECT_EQ(w->error(), nullptr);
    EXPECT_EQ(w->shutdown(), nullptr);
    // The refused frame left no trace: the frames are numbered without a gap.
    std::string expected = "h\n";
    const std::string hash = hash_text(bytes.data(), bytes.size());
    for (u64 f = 0; f < frames; ++f) expected += "H " + std::to_string(f) + " " + hash + "\n";
    EXPECT_EQ(kvtest::read_text(seg), expected);
}

// A long stream of mixed records, pushed as fast as the ring takes them
// (a refused push is tried again), crossing the ring end on the way.
TEST(ReplayWriterRing, MixedStreamArrivesInOrder) {
    kvtest::TempDir dir;
    const std::vector<u8> data = pattern(1u << 20, 4);
    std::mt19937 rng(132);
    auto writer = ReplayWriter::create();
    ASSERT_NE(writer, nullptr);
    Expected e(*writer);
    // Each segment's path and the text and checkpoints it should hold.
    struct Segment {
        std::string path, text, state;
    };
    std::vector<Segment> segments;
    auto close_segment = [&] {
        segments.back().text = e.text;
        segments.back().state = e.state;
        e.end_segment();
    };
    for (int i = 0; i < 6000; ++i) {
        const u32 pick = rng() % 100;
        if (segments.empty() || pick == 0) {
            if (!segments.empty()) close_segment();
            segments.push_back({dir.file("mix-" + std::to_string(segments.size()) + ".replay"), "", ""});
            e.begin(segments.back().path, "segment " + std::to_string(segments.size()) + "\n");
        } else if (pick < 40) {
            e.line("I " + std::to_string(i) + std::string(rng() % 300, 'x') + "\n");
        } else if (pick < 45) {
            e.snapshot(data.data() + rng() % 1000, rng() % 40000 + 1, pick % 2 ? 'C' : 'R');
        } else {
            std::vector<Part> parts(rng() % (ReplayWriter::kMaxParts + 1));
            for (Part& p : parts) {
                p.unchanged = rng() % 4 == 0;
                if (!p.unchanged) p = {data.data() + rng() % 4096, rng() % 6000, false};
            }
            e.frame(parts);
        }
    }
    close_segment();
    EXPECT_EQ(writer->shutdown(), nullptr);
    EXPECT_GT(segments.size(), 20u);
    for (const Segment& s : segments) {
        EXPECT_EQ(kvtest::read_text(s.path), s.text) << s.path;
        EXPECT_EQ(kvtest::read_text(s.path + ".state"), s.state) << s.path;
    }
}

}  // namespace
