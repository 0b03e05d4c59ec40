// The mod audio mix path allocates nothing: this executable's operator new
// counts the allocations of the thread that asks it to, around a few thousand
// blocks mixed at every output rate with 8 voices and a playing stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "src/runtime/mods/mod_audio.h"

namespace {

// Both are per thread, so allocations made by other threads never reach the count, and their
// constant initial values let operator new read them even before main runs.
thread_local bool t_count_allocations = false;
thread_local u64 t_allocations = 0;

void* counted_allocation(std::size_t size) {
    if (t_count_allocations) ++t_allocations;
    // malloc(0) may return null, which would look like exhaustion and throw, so an empty request
    // takes one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

// Returns exactly the count asked for, since a callback that answers with another count is stopped
// and would drop out of the measured path.
size_t mod_audio_alloc_stream(void*, i16* buffer, size_t frames) {
    for (size_t i = 0; i < frames; ++i) buffer[i] = static_cast<i16>(i * 7);
    return frames;
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
// Every replaced new gets its memory from malloc, so each delete form must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(ModAudioAllocations, TheMixPathAllocatesNothing) {
    gba_mod_audio_reset();
    std::vector<i16> clip(3000);
    for (size_t i = 0; i < clip.size(); ++i) clip[i] = static_cast<i16>((i * 37) % 20000 - 10000);
    const u32 id = gba_mod_audio_register_pcm_s16_mono(clip.data(), static_cast<u32>(clip.size()), 65536);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(gba_mod_audio_set_enabled(id, 1), 1);
    // Registration yields a token only inside an activation window.
    korvane::mod_audio_engine_private::begin_stream_activation();
    const u64 token = gba_mod_audio_stream_register_s16_mono(mod_audio_alloc_stream, nullptr);
    korvane::mod_audio_engine_private::end_stream_activation();
    ASSERT_NE(token, 0u);
    ASSERT_EQ(gba_mod_audio_stream_set_enabled(token, 1), 1);
    ASSERT_EQ(gba_mod_audio_stream_play(token, 80), 1);
    ASSERT_EQ(gba_mod_audio_stream_set_native_gain_percent(token, 60), 1);
    // Volumes run from 40 to 110; odd voices loop, while even ones end with the clip.
    for (int v = 0; v < 8; ++v) ASSERT_EQ(gba_mod_audio_play(id, 40 + v * 10, v % 2), 1);

    std::vector<i16> block(2048 * 2, 1000);
    const u32 rates[] = {32768, 65536, 131072, 262144, 48000};
    int started = 0;
    // Counting starts only after the clip and block vectors have made their own allocations.
    t_allocations = 0;
    t_count_allocations = true;
    for (int round = 0; round < 1000; ++round) {
        const u32 rate = rates[round % 5];
        // Lengths stay within 1 to 2048, the frames the block holds: round 0 gives 1, round 6
        // gives 335.
        const size_t frames = 1 + (round * 397) % 2048;
        gba_mod_audio_mix_stereo_at_rate(block.data(), frames, rate);
        gba_mod_audio_mix_at_rate(block.data(), frames, rate);
        if (round % 10 == 0) gba_mod_audio_mix(block.data(), frames);
        // Voices started and stopped between blocks, as a plug-in does.
        if (round % 50 == 0) started += gba_mod_audio_play(id, 100, 0);
    }
    // Switched off before the expectations, which may allocate themselves.
    t_count_allocations = false;
    EXPECT_EQ(t_allocations, 0u);
    // Rounds 0, 50, ... 950 each start one voice, which makes 20.
    EXPECT_EQ(started, 20);
    gba_mod_audio_reset();
}

}  // namespace
