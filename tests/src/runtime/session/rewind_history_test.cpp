// The rewind history's slots: a full history reuses the oldest point's slot,
// a rewind's cut keeps the ring in order, and a state larger than the slots
// moves every point into larger ones with its bytes intact.
#include "src/runtime/session/rewind_history.h"

#include <gtest/gtest.h>

#include <vector>

#include "src/runtime/session/host_services.h"

namespace {

using namespace korvane;

// A state whose bytes tell which frame it was taken at.
std::vector<u8> state_of(u64 frame, size_t size) {
    std::vector<u8> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<u8>(frame * 31 + i);
    return bytes;
}

void push(RewindHistory& h, u64 frame, size_t size) {
    const std::vector<u8> bytes = state_of(frame, size);
    ASSERT_TRUE(rewind_history_push(h, frame, bytes.data(), bytes.size()));
}

// Every point's frame in order, each checked against the bytes it holds.
std::vector<u64> frames_checked(const RewindHistory& h) {
    std::vector<u64> frames;
    for (const RewindPoint& p : h.points) {
        const std::vector<u8> expected = state_of(p.frame, p.size);
        EXPECT_EQ(std::vector<u8>(h.state(p), h.state(p) + p.size), expected) << "frame " << p.frame;
        frames.push_back(p.frame);
    }
    return frames;
}

TEST(RewindHistoryStorage, FullHistoryReusesTheOldestSlot) {
    SessionState s;
    session_rewind_begin(s, 15, 1, 0);  // 5 points
    RewindHistory& h = s.rewind;
    ASSERT_EQ(h.capacity, 5u);
    for (u64 f = 0; f < 5; ++f) push(h, f * 15, 3000);
    const u8* buffer = h.storage.data();
    for (u64 f = 5; f < 12; ++f) push(h, f * 15, 3000);
    EXPECT_EQ(frames_checked(h), (std::vector<u64>{105, 120, 135, 150, 165}));
    EXPECT_EQ(h.storage.data(), buffer) << "a full history writes into the slots it has";

    // A rewind keeps the points up to the one it loaded; the next ones
    // follow it.
    h.points.erase(h.points.begin() + 2, h.points.end());
    push(h, 140, 3000);
    push(h, 155, 3000);
    push(h, 170, 3000);
    push(h, 185, 3000);
    EXPECT_EQ(frames_checked(h), (std::vector<u64>{120, 140, 155, 170, 185}));
}

TEST(RewindHistoryStorage, LargerStateMovesThePointsIntoLargerSlots) {
    SessionState s;
    session_rewind_begin(s, 15, 1, 0);
    RewindHistory& h = s.rewind;
    push(h, 0, 5000);
    push(h, 15, 5100);  // within the first slots' room to grow
    const size_t slot_bytes = h.slot_bytes;
    EXPECT_GE(slot_bytes, 5100u);
    push(h, 30, slot_bytes + 1);
    EXPECT_GT(h.slot_bytes, slot_bytes);
    push(h, 45, 100);
    EXPECT_EQ(frames_checked(h), (std::vector<u64>{0, 15, 30, 45}));
}

TEST(RewindHistoryStorage, NewCapacityDropsTheBuffer) {
    SessionState s;
    session_rewind_begin(s, 15, 1, 0);
    push(s.rewind, 0, 4000);
    session_rewind_begin(s, 15, 2, 0);  // 9 points: the old slots are too few
    EXPECT_EQ(s.rewind.storage.data(), nullptr);
    for (u64 f = 0; f < 9; ++f) push(s.rewind, f, 4000);
    EXPECT_EQ(frames_checked(s.rewind), (std::vector<u64>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
