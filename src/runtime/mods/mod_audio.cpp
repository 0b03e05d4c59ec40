// The mod audio state, its plug-in functions and the mixers. All mod sound is
// made at 65536 Hz into blocks of at most 1024 overlay samples; the rate
// converter turns them into the sound unit's output rates and carries what a
// block left (unread samples, a held sample's repeats) into the next.
#include "src/runtime/mods/mod_audio.h"

#include <algorithm>
#include <new>
#include <vector>

#include "src/platform/random.h"

namespace {

constexpr u32 kClipSlots = 64;
constexpr u32 kVoices = 8;
constexpr u32 kRetiredTokens = 64;
constexpr u32 kBlockSamples = 1024;
constexpr u32 kClipRate = 65536;

struct Clip {
    std::vector<i16> samples;  // empty: the slot is free
    bool enabled = false;
};

struct Voice {
    u32 clip_id = 0;  // 0: free
    u32 position = 0;
    i32 volume = 100;
    bool loop = false;
};

struct Stream {
    u64 token = 0;  // 0: none registered
    GbaModAudioStreamCallback callback = nullptr;
    void* user_data = nullptr;
    u32 generation = 0;
    i32 volume = 100;
    bool enabled = false;
    bool playing = false;
};

struct ModAudio {
    Clip clips[kClipSlots];
    Voice voices[kVoices];
    u32 steal_index = 0;
    Stream stream;
    u32 depth = 0;
    u32 generation = 0;
    u32 windows_opened = 0;
    u64 retired[kRetiredTokens] = {};
    u32 retired_next = 0;
    i32 native_gain = 100;
};

// Overlay samples rendered but not yet mixed, and the sample a repeating
// conversion holds.
struct RateConverter {
    i32 samples[kBlockSamples] = {};
    u32 filled = 0;
    u32 read = 0;
    i32 held = 0;
    u32 repeats_left = 0;
};

ModAudio& audio() {
    static ModAudio state;
    return state;
}

RateConverter& converter() {
    static RateConverter state;
    return state;
}

i32 clamp_volume(int percent) { return std::clamp(percent, 0, 200); }

void next_generation(ModAudio& a) {
    if (++a.generation == 0) a.generation = 1;
}

Clip* clip_of(ModAudio& a, u32 id) {
    if (id == 0 || id > kClipSlots || a.clips[id - 1].samples.empty()) return nullptr;
    return &a.clips[id - 1];
}

void stop_voice(Voice& v) { v = Voice{}; }

void stop_everything(ModAudio& a) {
    for (Voice& v : a.voices) stop_voice(v);
    a.stream.playing = false;
    a.steal_index = 0;
    converter() = RateConverter{};
}

// The stream operations' common check: the current token, with a callback.
Stream* owned_stream(u64 token) {
    Stream& s = audio().stream;
    if (token == 0 || token != s.token || s.callback == nullptr) return nullptr;
    return &s;
}

// A token no earlier stream of the last 64 resets held, above 0xFFFF; 0 when
// the random source fails or keeps repeating itself.
u64 make_capability(const ModAudio& a) {
    for (int attempt = 0; attempt < 32; ++attempt) {
        u32 words[2];
        if (!korvane::platform::random_words(words, 2)) return 0;
        const u64 token = u64{words[0]} << 32 | words[1];
        if (token <= 0xFFFF || token == a.stream.token) continue;
        if (std::find(std::begin(a.retired), std::end(a.retired), token) != std::end(a.retired)) continue;
        return token;
    }
    return 0;
}

// Renders `n` (at most 1024) overlay samples into `out`: the voices, then
// the stream. The callback may use the mod audio functions; the voices are
// read only after it returns.
void render_overlay(i32* out, u32 n) {
    ModAudio& a = audio();
    i16 scratch[kBlockSamples] = {};
    u32 streamed = 0;
    Stream& s = a.stream;
    if (s.playing && s.enabled && s.callback != nullptr) {
        const size_t got = s.callback(s.user_data, scratch, n);
        if (got != n) a.stream.playing = false;
        streamed = got > n ? 0 : static_cast<u32>(got);
    }
    std::fill(out, out + n, 0);
    for (Voice& v : a.voices) {
        if (v.clip_id == 0) continue;
        const Clip* clip = clip_of(a, v.clip_id);
        if (clip == nullptr || !clip->enabled || v.position >= clip->samples.size()) {
            stop_voice(v);
            continue;
        }
        const i16* samples = clip->samples.data();
        const u32 length = static_cast<u32>(clip->samples.size());
        const i32 volume = v.volume;
        u32 i = 0;
        while (i < n) {
            // The run up to the block's or the clip's end, whichever comes first.
            const u32 run = std::min(n - i, length - v.position);
            const i16* from = samples + v.position;
            for (u32 k = 0; k < run; ++k) out[i + k] += from[k] * volume / 100;
            i += run;
            v.position += run;
            if (v.position < length) break;
            if (!v.loop) {
                stop_voice(v);
                break;
            }
            v.position = 0;
        }
    }
    const i32 volume = a.stream.volume;
    for (u32 i = 0; i < streamed; ++i) out[i] += scratch[i] * volume / 100;
}

i16 combine(i32 overlay, i16 game, i32 gain) {
    return static_cast<i16>(std::clamp(overlay + game * gain / 100, -32768, 32767));
}

// One 65536 Hz overlay sample per output sample or frame, whatever the rate;
// the converter is not used.
template <u32 kChannels>
void mix_legacy(i16* samples, size_t count) {
    i32 overlay[kBlockSamples];
    for (size_t done = 0; done < count;) {
        const u32 n = static_cast<u32>(std::min<size_t>(count - done, kBlockSamples));
        render_overlay(overlay, n);
        const i32 gain = audio().native_gain;
        i16* frame = samples + done * kChannels;
        for (u32 i = 0; i < n; ++i) {
            i16* sides = frame + i * kChannels;
            for (u32 c = 0; c < kChannels; ++c) sides[c] = combine(overlay[i], sides[c], gain);
        }
        done += n;
    }
}

// The converter's next sample, rendering `want` (clamped to 1..1024) first
// when it has none left.
i32 next_converted(RateConverter& rc, size_t want) {
    if (rc.read >= rc.filled) {
        const u32 n = static_cast<u32>(std::clamp<size_t>(want, 1, kBlockSamples));
        i32 rendered[kBlockSamples];
        render_overlay(rendered, n);
        std::copy(rendered, rendered + n, rc.samples);
        rc.filled = n;
        rc.read = 0;
    }
    return rc.samples[rc.read++];
}

template <u32 kChannels>
void mix_at_rate(i16* samples, size_t count, u32 rate) {
    if (samples == nullptr || count == 0) return;
    RateConverter& rc = converter();
    u32 average = 0;
    u32 repeat = 0;
    switch (rate) {
        case 32768: average = 2; break;
        case 65536:
            if (rc.read >= rc.filled && rc.repeats_left == 0) return mix_legacy<kChannels>(samples, count);
            average = 1;
            break;
        case 131072: repeat = 2; break;
        case 262144: repeat = 4; break;
        default: return mix_legacy<kChannels>(samples, count);
    }
    if (average != 0) rc.repeats_left = 0;
    size_t need = average != 0 ? count * average : count;
    for (size_t i = 0; i < count; ++i) {
        i32 overlay;
        if (average != 0) {
            overlay = next_converted(rc, need);
            if (average == 2) overlay = (overlay + next_converted(rc, need - 1)) / 2;
            need -= average;
        } else {
            if (rc.repeats_left == 0) {
                rc.held = next_converted(rc, (count - i + repeat - 1) / repeat);
                rc.repeats_left = repeat;
            }
            overlay = rc.held;
            --rc.repeats_left;
        }
        const i32 gain = audio().native_gain;
        i16* frame = samples + i * kChannels;
        for (u32 c = 0; c < kChannels; ++c) frame[c] = combine(overlay, frame[c], gain);
    }
}

}  // namespace

namespace korvane::mod_audio_engine_private {

void begin_stream_activation() {
    ModAudio& a = audio();
    if (a.depth++ == 0) next_generation(a);
    ++a.windows_opened;
}

void end_stream_activation() {
    ModAudio& a = audio();
    if (a.depth != 0) --a.depth;
}

u32 stream_activation_depth() { return audio().depth; }

u32 stream_activations_opened() { return audio().windows_opened; }

}  // namespace korvane::mod_audio_engine_private

extern "C" {

u32 gba_mod_audio_register_pcm_s16_mono(const i16* samples, u32 count, u32 sample_rate) {
    if (samples == nullptr || count == 0 || sample_rate != kClipRate) return 0;
    ModAudio& a = audio();
    for (u32 slot = 0; slot < kClipSlots; ++slot) {
        Clip& clip = a.clips[slot];
        if (!clip.samples.empty()) continue;
        try {
            clip.samples.assign(samples, samples + count);
        } catch (const std::bad_alloc&) {
            clip.samples = {};
            return 0;
        }
        return slot + 1;
    }
    return 0;
}

int gba_mod_audio_set_enabled(u32 clip_id, int enabled) {
    ModAudio& a = audio();
    Clip* clip = clip_of(a, clip_id);
    if (clip == nullptr) return 0;
    clip->enabled = enabled != 0;
    if (!clip->enabled) gba_mod_audio_stop(clip_id);
    return 1;
}

int gba_mod_audio_play(u32 clip_id, int volume_percent, int loop) {
    ModAudio& a = audio();
    const Clip* clip = clip_of(a, clip_id);
    if (clip == nullptr || !clip->enabled) return 0;
    Voice* voice =
        std::find_if(std::begin(a.voices), std::end(a.voices), [](const Voice& v) { return v.clip_id == 0; });
    if (voice == std::end(a.voices)) {
        voice = &a.voices[a.steal_index];
        a.steal_index = (a.steal_index + 1) % kVoices;
    }
    *voice = Voice{clip_id, 0, clamp_volume(volume_percent), loop != 0};
    return 1;
}

void gba_mod_audio_stop(u32 clip_id) {
    for (Voice& v : audio().voices) {
        if (v.clip_id == clip_id) stop_voice(v);
    }
}

void gba_mod_audio_stop_all() { stop_everything(audio()); }

u64 gba_mod_audio_stream_register_s16_mono(GbaModAudioStreamCallback callback, void* user_data) {
    ModAudio& a = audio();
    if (callback == nullptr || a.depth == 0) return 0;
    Stream& s = a.stream;
    if (s.token != 0) {
        if (s.generation != a.generation) return 0;
        s.callback = callback;
        s.user_data = user_data;
        s.enabled = false;
        s.playing = false;
        s.volume = 100;
        return s.token;
    }
    s = Stream{};
    a.native_gain = 100;
    const u64 token = make_capability(a);
    if (token == 0) return 0;
    s.token = token;
    s.generation = a.generation;
    s.callback = callback;
    s.user_data = user_data;
    return token;
}

int gba_mod_audio_stream_set_enabled(u64 token, int enabled) {
    Stream* s = owned_stream(token);
    if (s == nullptr) return 0;
    s->enabled = enabled != 0;
    if (!s->enabled) s->playing = false;
    return 1;
}

int gba_mod_audio_stream_play(u64 token, int volume_percent) {
    Stream* s = owned_stream(token);
    if (s == nullptr || !s->enabled) return 0;
    s->volume = clamp_volume(volume_percent);
    s->playing = true;
    return 1;
}

int gba_mod_audio_stream_stop(u64 token) {
    Stream* s = owned_stream(token);
    if (s == nullptr) return 0;
    s->playing = false;
    return 1;
}

int gba_mod_audio_stream_set_native_gain_percent(u64 token, u32 percent) {
    if (owned_stream(token) == nullptr || percent > 100) return 0;
    audio().native_gain = static_cast<i32>(percent);
    return 1;
}

void gba_mod_audio_mix(i16* samples, size_t count) { mix_at_rate<1>(samples, count, kClipRate); }

void gba_mod_audio_mix_at_rate(i16* samples, size_t count, u32 rate) { mix_at_rate<1>(samples, count, rate); }

void gba_mod_audio_mix_stereo_at_rate(i16* interleaved, size_t frames, u32 rate) {
    mix_at_rate<2>(interleaved, frames, rate);
}

void gba_mod_audio_on_savestate_load() {
    ModAudio& a = audio();
    stop_everything(a);
    a.native_gain = 100;
}

void gba_mod_audio_reset() {
    ModAudio& a = audio();
    stop_everything(a);
    for (Clip& clip : a.clips) clip.enabled = false;
    if (a.stream.token != 0) {
        a.retired[a.retired_next] = a.stream.token;
        a.retired_next = (a.retired_next + 1) % kRetiredTokens;
    }
    a.stream = Stream{};
    a.native_gain = 100;
    a.depth = 0;
    next_generation(a);
}

}  // extern "C"
