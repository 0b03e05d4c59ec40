#include "machine/audio/mp2k_shadow.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace gba {
namespace {

constexpr std::uint64_t kSoundInfoBytes = kMp2kChannelBase;  // the header fields before the channels
constexpr std::uint64_t kChannelBytes = 40;                  // status .. wave pointer
constexpr std::uint64_t kWaveHeaderBytes = 16;
constexpr std::uint32_t kMaxWaveSize = 0x1000000;
constexpr std::uint32_t kBlockSamples = 64;
constexpr std::uint32_t kBlockBytes = 33;
constexpr float kSmoothing = 0.05f;                  // shadow gains move this far to their target per sample
constexpr float kReleaseFloor = 1.0f / 65536.0f;     // a releasing voice below this on both sides is freed
constexpr float kCanonicalMax = 127.0f / 128.0f;

// Channel status bits.
constexpr std::uint8_t kStatusStart = 0x80;
constexpr std::uint8_t kStatusStop = 0x40;
constexpr std::uint8_t kStatusEcho = 0x04;
constexpr std::uint8_t kStatusSounding = 0xC7;
constexpr std::uint8_t kPhaseMask = 0x03;
constexpr std::uint8_t kPhaseAttack = 3;
constexpr std::uint8_t kPhaseDecay = 2;

// Channel type bits.
constexpr std::uint8_t kTypePsg = 0x07;
constexpr std::uint8_t kTypeFixedRate = 0x08;
constexpr std::uint8_t kTypeReversed = 0x10;
constexpr std::uint8_t kTypeCompressed = 0x20;

// The word at `addr`, which the caller has checked lies in the view.
std::uint32_t word(const MemView& view, std::uint32_t addr) {
    std::uint32_t w = 0;
    view.u32(addr, w);
    return w;
}

// The fields of one channel record the re-render reads.
struct Channel {
    std::uint8_t status, type, vol_r, vol_l, attack, decay, sustain, release, env, echo_level, echo_length;
    std::uint32_t count, freq, wav;
};

// The channel record at `addr`, false when its 40 bytes are unreadable: 0x03
// maps to IWRAM, 0x04 (I/O) is unreadable and every other top byte follows
// the EWRAM rules.
bool read_channel(const MemView& view, std::uint32_t addr, Channel& out) {
    const std::uint32_t top = addr >> 24;
    if (top == 0x04) return false;
    if (top != 0x03) addr = 0x02000000u | (addr & 0x3FFFFu);
    const std::uint8_t* c = view.slice(addr, kChannelBytes);
    if (c == nullptr) return false;
    out = {c[0x00], c[0x01], c[0x02], c[0x03], c[0x04], c[0x05], c[0x06], c[0x07], c[0x09], c[0x0C], c[0x0D],
           word(view, addr + 0x18), word(view, addr + 0x20), word(view, addr + 0x24)};
    return true;
}

// The driver's envelope level this frame (k) and next (m) for a channel that
// is sounding but not starting; false when the driver will silence it.
bool running_levels(const Channel& ch, int& k, int& m) {
    const int e = ch.env;
    auto hold = [&](int level) {
        k = m = level;
        return true;
    };
    if (ch.status & kStatusEcho) return ch.echo_length > 1 && hold(e);
    if (ch.status & kStatusStop) {
        const int r = (e * ch.release) >> 8;
        if (ch.echo_level < r) {
            k = r;
            m = std::max((ch.release * r) >> 8, int{ch.echo_level});
            return true;
        }
        return ch.echo_level != 0 && hold(ch.echo_level);
    }
    switch (ch.status & kPhaseMask) {
        case kPhaseAttack: {
            const int s = e + ch.attack;
            if (s <= 254) {
                k = s;
                m = std::min(s + ch.attack, 255);
            } else {
                k = 255;
                m = std::max((ch.decay * 255) >> 8, int{ch.sustain});
            }
            return true;
        }
        case kPhaseDecay: {
            const int d = (ch.decay * e) >> 8;
            if (ch.sustain < d) {
                k = d;
                m = std::max((ch.decay * d) >> 8, int{ch.sustain});
                return true;
            }
            if (ch.sustain == 0) return ch.echo_level != 0 && hold(ch.echo_level);
            return hold(ch.sustain);
        }
        default: return hold(e);
    }
}

// The levels of a note the driver starts in this frame.
void start_levels(const Channel& ch, int& k, int& m) {
    if (ch.attack == 255) {
        k = 255;
        m = std::max((ch.decay * 255) >> 8, int{ch.sustain});
    } else {
        k = ch.attack;
        m = std::min(2 * ch.attack, 255);
    }
}

// {right, left} gain of envelope level `level` as the driver scales it.
void channel_gain(float out[2], int level, int master_plus_one, const Channel& ch) {
    const int a = (level * master_plus_one) >> 4;
    out[0] = static_cast<float>((a * ch.vol_r) >> 8) / 256.0f;
    out[1] = static_cast<float>((a * ch.vol_l) >> 8) / 256.0f;
}

// Decodes compressed block `b` into the voice's cache; false (cache kept)
// when its 33 bytes are not all in the view. The first byte is the first
// sample; each later one adds a delta, two codes a byte, low nibble first
// (byte 1's high nibble is unused).
bool decode_block(Mp2kShadow::Voice& voice, const MemView& view, std::uint32_t b) {
    const std::uint8_t* block = view.slice(voice.data + kBlockBytes * b, kBlockBytes);
    if (block == nullptr) return false;
    std::uint8_t s = block[0];
    voice.block_samples[0] = static_cast<std::int8_t>(s);
    for (std::uint32_t j = 1; j < kBlockSamples; ++j) {
        const std::uint8_t byte = block[(j >> 1) + 1];
        const std::uint8_t code = (j & 1) ? (byte & 0x0F) : (byte >> 4);
        s = static_cast<std::uint8_t>(s + kDpcmLut[code]);
        voice.block_samples[j] = static_cast<std::int8_t>(s);
    }
    voice.block = b;
    return true;
}

void deactivate(Mp2kShadow::Voice& v) {
    v.active = false;
    v.releasing = false;
}

// Lets an active voice fade out through render.
void stop(Mp2kShadow::Voice& v) {
    if (!v.active) return;
    v.releasing = true;
    v.gain_now[0] = v.gain_now[1] = 0;
    v.gain_next[0] = v.gain_next[1] = 0;
}

}  // namespace

void Mp2kShadow::init(const std::vector<Mp2kSig>& sigs) {
    hook_count = static_cast<std::uint8_t>(std::min<std::size_t>(sigs.size(), 4));
    enabled = true;
}

void Mp2kShadow::frame_hook(const MemView& view, std::uint64_t stamp, std::uint32_t pc) {
    (void)pc;
    if (!enabled || hook_count == 0) return;
    ++driver_ticks;

    const std::uint64_t since = stamp - last_tick_stamp;
    if (since >= 64) {
        last_tick_stamp = stamp;
        samples_since_tick = 0;
        samples_per_tick = static_cast<std::uint32_t>(
            std::clamp<std::uint64_t>(since, kMinSamplesPerTick, kMaxSamplesPerTick));
    }

    // The SoundInfo work area, through the pointer the driver keeps in IWRAM.
    const std::uint8_t* info = nullptr;
    std::uint32_t p = 0, ident = 0;
    if (view.iwram != nullptr && view.iwram_size >= (kMp2kSoundInfoPointer & 0x7FFF) + 4 &&
        view.u32(kMp2kSoundInfoPointer, p) && ((p >> 24) == 0x02 || (p >> 24) == 0x03) && view.u32(p, ident) &&
        ident == kMp2kLiveIdent) {
        info = view.slice(p, kSoundInfoBytes);
    }
    if (info == nullptr) {
        ++stale_ticks;
        return;
    }
    reverb = info[0x05] & 0x7F;
    const int max_chans = info[0x06];
    const int master_plus_one = (info[0x07] & 0x0F) + 1;
    const std::uint32_t spv = word(view, p + 0x10);
    const std::uint32_t pcm_freq = word(view, p + 0x14);
    if (spv == 0 || pcm_freq == 0) {
        ++stale_ticks;
        return;
    }

    live = true;
    dma_period = static_cast<std::uint8_t>(std::clamp<int>(info[0x0B], 1, 16));
    hold_period = 65536.0 / pcm_freq;
    const int n = std::clamp(max_chans, 1, kMp2kChannels);

    for (int i = 0; i < n; ++i) {
        Voice& voice = voices[i];
        const std::uint32_t at = p + kMp2kChannelBase + kMp2kChannelSize * static_cast<std::uint32_t>(i);
        Channel ch;
        if (!read_channel(view, at, ch)) {
            deactivate(voice);
            continue;
        }
        if ((ch.status & kStatusSounding) == 0) {
            stop(voice);
            continue;
        }
        if (ch.type & kTypePsg) {
            deactivate(voice);
            continue;
        }
        if (ch.type & kTypeReversed) {
            deactivate(voice);
            ++unsupported_waves;
            continue;
        }

        int k = 0, m = 0;
        if (ch.status & kStatusStart) {
            if (ch.status & kStatusStop) {
                stop(voice);
                continue;
            }
            if (!note_on(voice, view, ch.type, ch.count, ch.wav)) {
                ++unsupported_waves;
                stop(voice);
                continue;
            }
            start_levels(ch, k, m);
        } else if (!running_levels(ch, k, m)) {
            stop(voice);
            continue;
        }

        voice.releasing = false;
        channel_gain(voice.gain_now, k, master_plus_one, ch);
        channel_gain(voice.gain_next, m, master_plus_one, ch);
        voice.step = ((ch.type & kTypeFixedRate) ? pcm_freq : ch.freq) / 65536.0;
        voice.active = true;
    }
    for (int i = n; i < kMp2kChannels; ++i) deactivate(voices[i]);
}

bool Mp2kShadow::note_on(Voice& voice, const MemView& view, std::uint8_t type, std::uint32_t count,
                         std::uint32_t wav) {
    const std::uint8_t* header = view.slice(wav, kWaveHeaderBytes);
    if (header == nullptr) return false;
    const std::uint32_t flags = std::uint32_t{header[2]} | std::uint32_t{header[3]} << 8;
    const std::uint32_t loop_start = word(view, wav + 8);
    const std::uint32_t size = word(view, wav + 12);
    if (size < 1 || size > kMaxWaveSize || size < loop_start) return false;
    const bool compressed = (type & kTypeCompressed) != 0;
    const std::uint64_t needed = compressed ? (std::uint64_t{size} * kBlockBytes + 63) >> 6 : size;
    const std::uint32_t data = wav + static_cast<std::uint32_t>(kWaveHeaderBytes);
    if (view.slice(data, needed) == nullptr) return false;

    voice.data = data;
    voice.length = size;
    voice.loop_start = loop_start;
    voice.loops = flags >= 0x4000;
    voice.compressed = compressed;
    voice.block = kNoBlock;
    voice.pos = start_from_count ? std::min(count, size) : 0;
    return true;
}

float Mp2kShadow::fetch(Voice& voice, const MemView& view, std::uint32_t index) {
    if (!voice.compressed) {
        std::uint8_t b = 0;
        return view.u8(voice.data + index, b) ? static_cast<float>(static_cast<std::int8_t>(b)) : 0.0f;
    }
    const std::uint32_t b = index / kBlockSamples;
    if (b != voice.block && !decode_block(voice, view, b)) return 0.0f;
    return voice.block_samples[index % kBlockSamples];
}

float Mp2kShadow::sample_voice(Voice& voice, const MemView& view) {
    // A loop whose start is not inside the sample never restarts it.
    const bool loops = voice.loops && voice.loop_start < voice.length;
    if (voice.pos >= voice.length) {
        if (!loops) return 0.0f;
        voice.pos = voice.loop_start + std::fmod(voice.pos - voice.loop_start, double(voice.length - voice.loop_start));
    }
    const std::uint32_t i = static_cast<std::uint32_t>(voice.pos);
    const double f = voice.pos - i;
    std::uint32_t j = i + 1;
    if (j >= voice.length) j = loops ? voice.loop_start : i;
    float s0, s1;
    const std::uint8_t* pair = (!voice.compressed && j == i + 1) ? view.slice(voice.data + i, 2) : nullptr;
    if (pair != nullptr) {  // the common case: two neighbouring bytes, one region lookup
        s0 = static_cast<std::int8_t>(pair[0]);
        s1 = static_cast<std::int8_t>(pair[1]);
    } else {
        s0 = fetch(voice, view, i);
        s1 = fetch(voice, view, j);
    }
    voice.pos += voice.step;
    return (s0 + (s1 - s0) * static_cast<float>(f)) / 128.0f;
}

void Mp2kShadow::render(const MemView& view, std::int8_t fifo_a, std::int8_t fifo_b, float& out_l, float& out_r,
                        std::string& status) {
    status.clear();
    const float t = std::min(1.0f, static_cast<float>(samples_since_tick) / static_cast<float>(samples_per_tick));
    if (samples_since_tick != 0xFFFFFFFFu) ++samples_since_tick;

    float rev = 0;
    if (reverb != 0) {
        const std::uint64_t back = (std::uint64_t{dma_period} * kFramePeriod) % kReverbFrames;
        const std::uint64_t k = (reverb_pos + kReverbFrames - back) % kReverbFrames;
        const ReverbFrame& a = reverb_ring[k];
        const ReverbFrame& b = reverb_ring[(k + 1) % kReverbFrames];
        rev = (a.right + a.left + b.right + b.left) * reverb / 512.0f;
    }

    float shadow_r = rev, shadow_l = rev, canon_r = rev, canon_l = rev;
    const float g = verifier.gain;
    for (Voice& v : voices) {
        if (!v.active) continue;
        const float s = sample_voice(v, view);
        v.hold_left -= 1;
        if (v.hold_left <= 0) {
            v.hold_left += hold_period;
            v.held = s;
        }
        for (int side = 0; side < 2; ++side) {
            const float target = v.gain_now[side] + (v.gain_next[side] - v.gain_now[side]) * t;
            v.gain_smooth[side] += (target - v.gain_smooth[side]) * kSmoothing;
        }
        shadow_r += s * v.gain_smooth[0] * g;
        shadow_l += s * v.gain_smooth[1] * g;
        if (!v.releasing) {
            canon_r += v.gain_now[0] * v.held * g;
            canon_l += v.gain_now[1] * v.held * g;
        } else if (v.gain_smooth[0] < kReleaseFloor && v.gain_smooth[1] < kReleaseFloor) {
            v.active = false;
            v.releasing = false;
            v.gain_smooth[0] = v.gain_smooth[1] = 0;
        }
    }

    canon_r = std::clamp(canon_r, -1.0f, kCanonicalMax);
    canon_l = std::clamp(canon_l, -1.0f, kCanonicalMax);
    reverb_ring[reverb_pos] = {canon_r, canon_l};
    reverb_pos = (reverb_pos + 1) % kReverbFrames;

    const int verdict = verifier.judge(fifo_a / 128.0f, fifo_b / 128.0f, canon_r, canon_l);
    if (verdict == ShadowVerifier::kFail && verifier.corr_only_fail && !verifier.trusted) {
        if (++convention_misses >= 2) {
            // The hardware keeps moving apart while the levels agree: try the
            // other note-start convention.
            start_from_count = !start_from_count;
            convention_misses = 0;
        }
    } else if (verdict == ShadowVerifier::kPass) {
        convention_misses = 0;
    }
    if (!verifier.message.empty()) {
        status = std::move(verifier.message);
        verifier.message.clear();
    }

    out_l = shadow_l * 0.25f;
    out_r = shadow_r * 0.25f;
}

}  // namespace gba
