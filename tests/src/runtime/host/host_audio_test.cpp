// The direct-queue converter's drain over SDL audio streams that hold a known
// number of bytes.
#include <gtest/gtest.h>

#include <vector>

#include "src/runtime/host/host_audio.h"

namespace {

TEST(StereoAudioStream, DrainTakesWholeStereoFramesOnly) {
    struct Case {
        const char* name;
        std::vector<i16> held;  // samples put into a pass-through mono stream
        bool result;
        std::vector<i16> out;  // the vector afterwards, starting as {9}
        u64 drained;
    };
    const Case cases[] = {
        {"nothing held", {}, true, {9}, 5},
        {"two frames", {1, -2, 3, -4}, true, {9, 1, -2, 3, -4}, 7},
        {"six bytes: a frame and a half", {1, 2, 3}, false, {9}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvane::StereoAudioStream s;
        s.stream = SDL_NewAudioStream(AUDIO_S16LSB, 1, 48000, AUDIO_S16LSB, 1, 48000);
        ASSERT_NE(s.stream, nullptr) << SDL_GetError();
        s.frames_drained = 5;
        if (!c.held.empty()) {
            ASSERT_EQ(SDL_AudioStreamPut(s.stream, c.held.data(), static_cast<int>(c.held.size() * 2)), 0);
        }
        std::vector<i16> out = {9};
        EXPECT_EQ(s.drain(out), c.result);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(s.frames_drained, c.drained);
        SDL_FreeAudioStream(s.stream);
    }
}

}  // namespace
