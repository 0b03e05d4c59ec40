// The rewind history's storage: every point gives back the state it was
// given, through records that wrap around their ring, make it grow, change
// the state's size, and survive a full history and a rewind's cut.
#include "src/runtime/session/rewind_history.h"

#include <gtest/gtest.h>

#include <vector>

#include "src/runtime/session/host_services.h"

namespace {

using namespace korvane;

// The state at `frame` of a machine whose memory changes a little from one
// frame to the next: a counter, a span that moves, a word now and then at the
// very end, and every few frames most of a large block. `size` grows by a
// word after frame 40.
std::vector<u8> state_at(u64 frame, size_t size = 100000) {
    if (frame > 40) size += 4;
    std::vector<u8> s(size, 0);
    for (size_t i = 0; i < 8; ++i) s[i] = static_cast<u8>(frame >> (8 * i));
    for (size_t i = 0; i < 300; ++i) s[(frame * 997 + i) % size] = static_cast<u8>(frame + i);
    if (frame % 3 == 0) s[size - 1] = static_cast<u8>(frame | 1);
    if (frame % 7 == 0) {
        for (size_t i = 20000; i < 80000; ++i) s[i] = static_cast<u8>(i * frame);
    }
    return s;
}

class RewindHistoryStorage : public testing::Test {
protected:
    void begin(u32 seconds) {
        session_rewind_begin(session, 15, seconds, 0);
        frames.clear();
    }
    void push(u64 frame) {
        std::vector<u8> state = state_at(frame);
        rewind_history_push(session.rewind, frame, state);
    }
    // Every point's frame, oldest first, each checked against its state.
    std::vector<u64> frames_checked() {
        std::vector<u64> out;
        std::vector<u8> state;
        for (size_t i = 0; i < session.rewind.points.size(); ++i) {
            const u64 frame = session.rewind.points[i].frame;
            rewind_history_state(session.rewind, i, &state);
            EXPECT_TRUE(state == state_at(frame)) << "the state of frame " << frame;
            out.push_back(frame);
        }
        return out;
    }

    SessionState session;
    std::vector<u64> frames;
};

TEST_F(RewindHistoryStorage, FullHistoryKeepsTheNewestPoints) {
    struct Case {
        u32 seconds;
        u64 pushed;
        std::vector<u64> kept;
    };
    for (const Case& c : {Case{1, 3, {0, 1, 2}}, Case{1, 60, {55, 56, 57, 58, 59}},
                          Case{2, 45, {36, 37, 38, 39, 40, 41, 42, 43, 44}},  // the size changes after 40
                          Case{2, 200, {191, 192, 193, 194, 195, 196, 197, 198, 199}}}) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s, " << c.pushed << " points");
        begin(c.seconds);
        for (u64 f = 0; f < c.pushed; ++f) push(f);
        EXPECT_EQ(frames_checked(), c.kept);
    }
}

TEST_F(RewindHistoryStorage, RecordsReuseTheirRingOnceItHoldsAFullHistory) {
    begin(2);
    for (u64 f = 0; f < 60; ++f) push(f);
    const size_t ring = session.rewind.changes_bytes;
    for (u64 f = 60; f < 400; ++f) push(f);
    EXPECT_EQ(session.rewind.changes_bytes, ring);
    EXPECT_EQ(frames_checked().back(), 399u);
    EXPECT_LT(ring, 9 * state_at(0).size()) << "the records are smaller than whole states";
}

TEST_F(RewindHistoryStorage, CutMakesTheChosenPointTheNewest) {
    begin(1);  // 5 points
    for (u64 f = 10; f < 15; ++f) push(f);
    std::vector<u8> state;
    rewind_history_state(session.rewind, 1, &state);
    rewind_history_cut(session.rewind, 1, state);
    EXPECT_EQ(frames_checked(), (std::vector<u64>{10, 11}));
    for (u64 f = 12; f < 17; ++f) push(f + 100);
    EXPECT_EQ(frames_checked(), (std::vector<u64>{112, 113, 114, 115, 116}));

    rewind_history_state(session.rewind, 0, &state);
    rewind_history_cut(session.rewind, 0, state);
    push(7);
    EXPECT_EQ(frames_checked(), (std::vector<u64>{112, 7}));
}

TEST_F(RewindHistoryStorage, OnePointHistory) {
    session_rewind_begin(session, 60, 0, 0);
    session.rewind.capacity = 1;
    for (u64 f = 0; f < 4; ++f) push(f);
    EXPECT_EQ(frames_checked(), (std::vector<u64>{3}));
}

}  // namespace
