#include "game/layer/gax_hq.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <utility>

#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/platform/log.h"

namespace sunvault {

namespace {

// The driver state block.
constexpr std::uint32_t kIwramFirst = 0x03000000;
constexpr std::uint32_t kIwramLast = 0x03007FFF;
constexpr std::uint32_t kStateVoiceCount = 0x00;   // u8
constexpr std::uint32_t kStateVoiceTable = 0xC4;   // u32: one voice record address per voice, 0 none
constexpr std::uint32_t kStateLeftRing = 0xE4;     // u32: 3 slots of 128 bytes
constexpr std::uint32_t kStateRightRing = 0xE8;    // u32
constexpr std::uint32_t kStateRingSlot = 0xF0;     // u8
constexpr std::uint32_t kStateDriverFlag = 0x10E;  // u8

// A voice record.
constexpr std::uint64_t kVoiceRecordSize = 28;
constexpr std::uint32_t kRingSlots = 3;

constexpr std::uint32_t kHardwareRate = 8192;
constexpr std::uint32_t kNativeRateAtStart = 32768;
constexpr std::uint64_t kVerifyReportEvery = 512;

std::uint16_t u16_at(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t u32_at(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Reads signed sample bytes, 0 when unreadable, through the view a 4 KiB
// page at a time: a voice's reads stay within a page or two.
class SampleReader {
public:
    explicit SampleReader(const gba::MemView& memory) : memory_(memory) {}
    std::int32_t operator()(std::uint32_t address) {
        const std::uint32_t page = address & ~kPageMask;
        if (page != page_) {
            page_ = page;
            base_ = memory_.slice(page, kPageMask + 1);
        }
        if (base_ != nullptr) return static_cast<std::int8_t>(base_[address & kPageMask]);
        std::uint8_t byte = 0;  // a page cut by the end of its area
        memory_.u8(address, byte);
        return static_cast<std::int8_t>(byte);
    }

private:
    static constexpr std::uint32_t kPageMask = 0xFFF;
    const gba::MemView& memory_;
    std::uint32_t page_ = 1;  // no page starts there
    const std::uint8_t* base_ = nullptr;
};

std::int32_t signed_distance(std::uint32_t to, std::uint32_t from) { return static_cast<std::int32_t>(to - from); }

void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The 44-byte header of a 16-bit stereo PCM file with `data_bytes` of samples.
std::array<std::uint8_t, 44> wav_header(std::uint32_t rate, std::uint32_t data_bytes) {
    std::array<std::uint8_t, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    put_u32(h.data() + 4, data_bytes + 36);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put_u32(h.data() + 16, 16);
    put_u16(h.data() + 20, 1);
    put_u16(h.data() + 22, 2);
    put_u32(h.data() + 24, rate);
    put_u32(h.data() + 28, rate * 4);
    put_u16(h.data() + 32, 4);
    put_u16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put_u32(h.data() + 40, data_bytes);
    return h;
}

// The most sample bytes a WAV file's 32-bit sizes can describe, in whole frames.
constexpr std::uint64_t kWavMaxDataBytes = (std::numeric_limits<std::uint32_t>::max() - 36) / 4 * 4;

}  // namespace

// ---- Prediction --------------------------------------------------------------

void gax_predict(const Chunk& chunk, const gba::MemView& memory, Prediction& prediction) {
    std::array<std::int32_t, kGaxChunkSamples> acc_l{};
    std::array<std::int32_t, kGaxChunkSamples> acc_r{};
    SampleReader sample_at(memory);
    for (const ChunkVoice& voice : chunk.voices) {
        if (voice.voice_flag != 0) continue;
        const std::int32_t gl = voice.vol_l != 0 ? voice.vol_l + 1 : 0;
        std::int32_t gr = voice.vol_r != 0 ? voice.vol_r + 1 : 0;
        if (voice.invert_r != 0) gr = -gr;
        const auto accumulate = [&](std::size_t i, std::int32_t v) {
            acc_l[i] += (gl * v) >> 8;
            acc_r[i] += (gr * v) >> 8;
        };
        std::uint32_t pos = voice.cur;
        std::uint32_t end = voice.end;
        std::int32_t frac = voice.frac;
        const std::int32_t step = voice.step;
        if (signed_distance(end, pos) >= 0) {
            const std::uint32_t loop_end = voice.loop + voice.loop_len;
            for (std::size_t i = 0; i < kGaxChunkSamples; ++i) {
                std::int32_t v = sample_at(pos);
                if (pos + 1 < end) {
                    v += ((sample_at(pos + 1) - v) * frac) >> 12;
                } else if (voice.loop != 0) {
                    v += ((sample_at(voice.loop) - v) * frac) >> 12;
                }
                accumulate(i, v);
                frac += step;  // whole bytes move the position (none below 0x1000)
                pos += static_cast<std::uint32_t>(frac >> 12);
                frac &= 0xFFF;
                if (signed_distance(pos, end) >= 0) {
                    if (voice.loop == 0) break;
                    const std::uint32_t over = pos - end;
                    pos = signed_distance(over, voice.loop_len) < 0 ? voice.loop + over : voice.loop;
                    end = loop_end;
                }
            }
        } else {
            const bool looping = voice.loop != 0;
            const std::uint32_t loop_end = voice.loop - voice.loop_len;
            for (std::size_t i = 0; i < kGaxChunkSamples; ++i) {
                std::int32_t v = sample_at(pos);
                if (end < pos - 1) {
                    v += ((sample_at(pos - 1) - v) * frac) >> 12;
                } else if (looping) {
                    v += ((sample_at(voice.loop) - v) * frac) >> 12;
                }
                accumulate(i, v);
                frac += step;
                pos -= static_cast<std::uint32_t>(frac >> 12);
                frac &= 0xFFF;
                if (signed_distance(end, pos) >= 0) {
                    if (!looping) break;
                    pos = signed_distance(end - voice.loop_len, pos) >= 0 ? voice.loop : pos + voice.loop - end;
                    end = loop_end;
                }
            }
        }
    }
    for (std::size_t i = 0; i < kGaxChunkSamples; ++i) {
        prediction.left[i] = static_cast<std::int8_t>(std::clamp(acc_l[i], -127, 127));
        prediction.right[i] = static_cast<std::int8_t>(std::clamp(acc_r[i], -127, 127));
    }
}

// ---- Switches ------------------------------------------------------------------

GaxHqSwitches gax_hq_switches_from_environment() {
    namespace platform = korvane::platform;
    GaxHqSwitches switches;
    switches.dequant = platform::env_switch("SUNVAULT_GAX_DEQUANT", true);
    switches.verify = platform::env_switch("SUNVAULT_GAX_VERIFY");
    switches.debug = platform::env_switch("SUNVAULT_GAX_DEBUG");
    if (const char* wav = platform::env_raw("SUNVAULT_GAX_WAV", platform::EnvEmpty::kIsUnset)) {
        switches.wav_path = wav;
        switches.verify = true;
    }
    return switches;
}

// ---- Captures ------------------------------------------------------------------

WavCapture::~WavCapture() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    korvane::platform::remove_file(temporary_path());
}

void WavCapture::append(std::int16_t left, std::int16_t right) {
    if (failed_ || data_bytes_ + 4 > kWavMaxDataBytes) return;
    if (file_ == nullptr) {
        // The header's sizes are written when the capture is finished.
        file_ = std::fopen(temporary_path().c_str(), "wb");
        const std::array<std::uint8_t, 44> placeholder = wav_header(rate_, 0);
        if (file_ == nullptr || std::fwrite(placeholder.data(), 1, placeholder.size(), file_) != placeholder.size()) {
            failed_ = true;
            return;
        }
    }
    std::uint8_t frame[4];
    put_u16(frame, static_cast<std::uint16_t>(left));
    put_u16(frame + 2, static_cast<std::uint16_t>(right));
    if (std::fwrite(frame, 1, sizeof frame, file_) != sizeof frame) {
        failed_ = true;
        return;
    }
    data_bytes_ += sizeof frame;
}

bool WavCapture::finish() {
    if (file_ == nullptr) return false;
    const std::array<std::uint8_t, 44> header = wav_header(rate_, static_cast<std::uint32_t>(data_bytes_));
    bool ok = !failed_ && std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 &&
              std::fwrite(header.data(), 1, header.size(), file_) == header.size();
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    std::string error;
    ok = ok && korvane::platform::rename_replacing(temporary_path(), path_, &error);
    if (!ok) {
        korvane::platform::remove_file(temporary_path());
        failed_ = true;
    }
    return ok;
}

// ---- The mixer -----------------------------------------------------------------

GaxHq::GaxHq(const GaxHqSwitches& switches)
    : wav_path_(switches.wav_path),
      native_capture_(switches.wav_path + "_native.wav", kNativeRateAtStart),
      hardware_capture_(switches.wav_path + "_hardware.wav", kHardwareRate),
      debug_(switches.debug),
      verify_(switches.verify || !switches.wav_path.empty()) {
    dequantizer_.enabled = switches.dequant;
}

GaxHq::~GaxHq() = default;

std::size_t GaxHq::hook_pcs(std::uint32_t* out, std::size_t max) const {
    if (out == nullptr || max == 0) return 0;
    out[0] = kGaxChunkRoutine;
    return 1;
}

void GaxHq::on_hook(std::uint32_t pc, bool /*thumb*/, const gba::MemView& memory) {
    if ((pc & ~1u) != kGaxChunkRoutine) return;
    view_ = memory;
    ++stats_.hooks;

    std::uint32_t state = 0;
    if (!memory.u32(kGaxDriverPointer, state) || state < kIwramFirst || state > kIwramLast) return;
    std::uint8_t count = 0;
    std::uint8_t driver_flag = 0;
    std::uint32_t table = 0;
    memory.u8(state + kStateVoiceCount, count);
    memory.u8(state + kStateDriverFlag, driver_flag);
    memory.u32(state + kStateVoiceTable, table);

    Chunk chunk;
    const std::size_t voices = std::min<std::size_t>(count, kGaxMaxVoices);
    for (std::size_t i = 0; i < voices; ++i) {
        std::uint32_t record = 0;
        if (!memory.u32(table + static_cast<std::uint32_t>(4 * i), record) || record == 0) continue;
        const std::uint8_t* p = memory.slice(record, kVoiceRecordSize);
        if (p == nullptr) continue;
        ChunkVoice v;
        v.slot = record;
        v.cur = u32_at(p + 0x04);
        v.end = u32_at(p + 0x08);
        v.loop = u32_at(p + 0x0C);
        v.loop_len = u32_at(p + 0x10);
        v.step = u16_at(p + 0x14);
        v.frac = u16_at(p + 0x16);
        v.vol_l = p[0x18];
        v.vol_r = p[0x19];
        v.invert_r = p[0x1A];
        v.voice_flag = p[0x1B];
        if (v.voice_flag != 0 && driver_flag != 0) chunk.fallback = true;
        chunk.voices.push_back(v);
    }

    if (verify_) {
        if (prediction_.valid) verify_prediction(memory);
        prediction_.valid = !chunk.fallback;
        memory.u32(state + kStateLeftRing, prediction_.left_ring);
        memory.u32(state + kStateRightRing, prediction_.right_ring);
        memory.u8(state + kStateRingSlot, prediction_.ring_slot);
        if (prediction_.valid) gax_predict(chunk, memory, prediction_);
    }

    chunks_.push_back(std::move(chunk));
    while (chunks_.size() > kGaxMaxQueuedChunks) chunks_.pop_front();
}

// Compares the last prediction with the ring slot the guest wrote it to: the
// slot after the driver's index that matches best.
void GaxHq::verify_prediction(const gba::MemView& memory) {
    const Prediction& p = prediction_;
    int best = -1;
    std::uint64_t best_diff = 0;
    for (std::uint32_t j = 0; j < kRingSlots; ++j) {
        const std::uint32_t offset = (p.ring_slot + j) % kRingSlots * kGaxChunkSamples;
        const std::uint8_t* left = memory.slice(p.left_ring + offset, kGaxChunkSamples);
        const std::uint8_t* right = memory.slice(p.right_ring + offset, kGaxChunkSamples);
        if (left == nullptr || right == nullptr) continue;
        std::uint64_t diff = 0;
        for (std::size_t i = 0; i < kGaxChunkSamples; ++i) {
            diff += static_cast<std::int8_t>(left[i]) != p.left[i];
            diff += static_cast<std::int8_t>(right[i]) != p.right[i];
        }
        if (best < 0 || diff < best_diff) best = static_cast<int>(j), best_diff = diff;
    }
    if (best >= 0) {
        ++stats_.verify_chunks;
        if (stats_.verify_slot < 0) stats_.verify_slot = best;
        if (best_diff == 0) ++stats_.verify_exact;
        stats_.verify_diff_bytes += best_diff;
    }
    if (stats_.verify_chunks != 0 && stats_.verify_chunks % kVerifyReportEvery == 0) log_summary("verify");
    if (!wav_path_.empty()) {
        for (std::size_t i = 0; i < kGaxChunkSamples; ++i) {
            hardware_capture_.append(static_cast<std::int16_t>(p.left[i] * 256),
                                     static_cast<std::int16_t>(p.right[i] * 256));
        }
    }
}

// ---- Rendering -----------------------------------------------------------------

double sinc_kernel(double x) {
    if (std::fabs(x) < 1e-9) return 1.0;
    if (std::fabs(x) >= 8.0) return 0.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px * (std::sin(px / 8.0) / (px / 8.0));
}

const SincTable& sinc_table() {
    static const SincTable table = [] {
        SincTable t{};
        for (std::size_t p = 0; p < kSincPhases; ++p) {
            std::array<double, kSincTaps> row{};
            double sum = 0;
            for (std::size_t k = 0; k < kSincTaps; ++k) {
                row[k] = sinc_kernel((static_cast<double>(k) - 7.0) - static_cast<double>(p) / 1024.0);
                sum += row[k];
            }
            for (std::size_t k = 0; k < kSincTaps; ++k) t[p][k] = static_cast<float>(row[k] / sum);
        }
        return t;
    }();
    return table;
}

RenderTiming render_timing(std::uint32_t rate_hz) {
    RenderTiming t;
    t.samples_per_chunk = static_cast<std::int32_t>(std::lround(static_cast<double>(rate_hz) * 128.0 / 8192.0));
    t.attack_len = t.samples_per_chunk < 32 ? 1 : t.samples_per_chunk >> 4;
    t.release_len = t.samples_per_chunk < 10 ? 1 : t.samples_per_chunk / 5;
    t.ramp_len = std::max(1, t.samples_per_chunk);
    t.lookahead = rate_hz < 4000 ? 8 : static_cast<std::int32_t>(std::min<std::uint32_t>(rate_hz / 500, 511));
    return t;
}

namespace {

constexpr std::uint32_t kCartFirst = 0x08000000;
constexpr std::uint32_t kCartEnd = 0x0A000000;
constexpr std::uint32_t kMaxCleanRange = 0x100000;

bool render_debug_byte(const gba::MemView& view, std::uint32_t address, int& out) {
    std::uint8_t b = 0;
    if (!view.u8(address, b)) return false;
    out = static_cast<std::int8_t>(b);
    return true;
}

}  // namespace

bool GaxHq::render(std::uint32_t rate_hz, float& a, float& b) {
    if (rate_hz == 0) return false;
    const RenderTiming timing = render_timing(rate_hz);
    if (!started_) {
        if (chunks_.size() < 2) return false;
        started_ = true;
        start_chunk(timing);
    } else if (chunk_pos_ < timing.samples_per_chunk) {
        ++chunk_pos_;
    } else {
        start_chunk(timing);
    }
    ++stats_.rendered;
    stats_.rendered_seconds += 1.0 / rate_hz;
    if (chunk_fallback_) {
        ++stats_.fallbacks;
        return false;
    }

    const double bytes_per_output = 8192.0 / rate_hz;
    float sum_l = 0;
    float sum_r = 0;
    for (VoiceState& v : voices_) {
        if (v.ended) continue;
        const float value = voice_sample(v, bytes_per_output * v.step);
        sum_l += v.gain_l * value;
        sum_r += v.gain_r * value;
        if (v.ramp_left > 0) {
            --v.ramp_left;
            v.gain_l += v.gain_inc_l;
            v.gain_r += v.gain_inc_r;
        }
        if (v.env_delta != 0) {
            const float e = v.env + v.env_delta;
            if (e >= 1) {
                v.env = 1, v.env_delta = 0;
            } else if (e > 0) {
                v.env = e;
            } else {
                v.env = 0, v.env_delta = 0;
                if (v.releasing) v.ended = true;
            }
        }
        const double ratio = bytes_per_output * v.step;
        v.pos += ratio * v.dir;
        const double loop = v.voice.loop;
        const double loop_len = v.voice.loop_len;
        if (v.dir > 0 && v.pos >= v.end) {
            if (v.voice.loop == 0) {
                v.ended = true;
            } else {
                v.pos = v.pos - v.end + loop;
                v.end = loop + loop_len;
                if (v.pos >= v.end) v.pos = loop;
            }
        } else if (v.dir < 0 && v.pos <= v.end) {
            if (v.voice.loop == 0) {
                v.ended = true;
            } else {
                v.pos = loop - (v.end - v.pos);
                v.end = loop - loop_len;
                if (v.pos <= v.end) v.pos = loop;
            }
        }
    }

    float right = 0;
    const float left = limiter_.run(sum_l, sum_r, rate_hz, timing.lookahead, right);
    a = left;
    b = right;
    if (!wav_path_.empty()) {
        native_capture_.set_rate(rate_hz);
        const auto to16 = [](float x) {
            return static_cast<std::int16_t>(std::clamp(x * 256.0f, -32767.0f, 32767.0f));
        };
        native_capture_.append(to16(left), to16(right));
    }
    return true;
}

void GaxHq::start_chunk(const RenderTiming& timing) {
    chunk_pos_ = 1;
    if (chunks_.empty()) return;  // the voices play on for one more chunk
    const Chunk& chunk = chunks_.front();
    chunk_fallback_ = chunk.fallback;
    for (VoiceState& v : voices_) v.seen = false;
    for (const ChunkVoice& cv : chunk.voices) match_voice(cv, timing);
    for (VoiceState& v : voices_) {
        if (v.seen || v.ended || v.releasing) continue;
        v.releasing = true;
        v.env_delta = -v.env / static_cast<float>(timing.release_len);
    }
    std::erase_if(voices_, [](const VoiceState& v) { return v.ended; });
    chunks_.pop_front();
}

void GaxHq::match_voice(const ChunkVoice& cv, const RenderTiming& timing) {
    const std::int32_t dir = signed_distance(cv.end, cv.cur) >= 0 ? 1 : -1;
    const double engine = static_cast<double>(cv.cur) + dir * (cv.frac / 4096.0);
    const float gl = cv.vol_l != 0 ? static_cast<float>(cv.vol_l + 1) / 256.0f : 0.0f;
    float gr = cv.vol_r != 0 ? static_cast<float>(cv.vol_r + 1) / 256.0f : 0.0f;
    if (cv.invert_r != 0) gr = -gr;

    for (VoiceState& v : voices_) {
        if (v.ended || v.releasing || v.seen) continue;
        if (v.voice.slot != cv.slot || v.voice.loop != cv.loop || v.dir != dir) continue;
        if (std::fabs(v.pos - engine) >= 4.0) continue;
        v.seen = true;
        v.voice = cv;
        v.end = cv.end;
        v.step = cv.step / 4096.0;
        v.ramp_left = timing.ramp_len;
        v.gain_inc_l = (gl - v.gain_l) / static_cast<float>(timing.ramp_len);
        v.gain_inc_r = (gr - v.gain_r) / static_cast<float>(timing.ramp_len);
        return;
    }

    if (debug_) {
        const double t = static_cast<double>(stats_.rendered) / 32768.0;
        for (const VoiceState& v : voices_) {
            if (v.ended || v.releasing || v.voice.slot != cv.slot) continue;
            korvane::platform::log_line(korvane::platform::LogCategory::kGaxDebug, korvane::platform::LogLevel::kInfo, "resync t=%.4f slot=%08X ours=%.2f engine=%.2f loop=%08X/%08X dir=%d/%d\n", t,
                         static_cast<unsigned>(cv.slot), v.pos, engine, static_cast<unsigned>(v.voice.loop),
                         static_cast<unsigned>(cv.loop), static_cast<int>(v.dir), static_cast<int>(dir));
        }
        int first = 0;
        render_debug_byte(view_, cv.cur, first);
        korvane::platform::log_line(korvane::platform::LogCategory::kGaxDebug, korvane::platform::LogLevel::kInfo, "note t=%.4f slot=%08X cur=%08X first=%d gl=%.3f gr=%.3f\n", t,
                     static_cast<unsigned>(cv.slot), static_cast<unsigned>(cv.cur), first, static_cast<double>(gl),
                     static_cast<double>(gr));
    }

    // The bytes the note can reach, for the dequantizer.
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    if (dir > 0) {
        lo = cv.cur;
        hi = cv.loop == 0 ? cv.end : std::max(cv.end, cv.loop + cv.loop_len);
    } else {
        hi = cv.cur + 1;
        lo = cv.loop == 0 ? cv.end : std::min(cv.end, cv.loop - cv.loop_len);
    }
    std::shared_ptr<const CleanRegion> region;
    if (dequantizer_.enabled && lo < hi && hi - lo <= kMaxCleanRange && lo >= kCartFirst && hi <= kCartEnd)
        region = dequantizer_.get(view_, lo, hi);

    VoiceState v;
    v.voice = cv;
    v.dir = dir;
    v.pos = engine;
    v.end = cv.end;
    v.start = cv.cur;
    v.step = cv.step / 4096.0;
    v.gain_l = gl;
    v.gain_r = gr;
    v.env = 0;
    v.env_delta = 1.0f / static_cast<float>(timing.attack_len);
    v.seen = true;
    v.region = std::move(region);
    voices_.push_back(std::move(v));
}

// One source byte of the voice, with what lies behind a one-shot's start and
// past its end reading 0 and a loop's overrun folded back into the loop.
float GaxHq::fetch(const VoiceState& v, std::int64_t idx) const {
    const bool one_shot = v.voice.loop == 0;
    const auto start = static_cast<std::int64_t>(v.start);
    if (v.start != 0 && one_shot && (v.dir > 0 ? idx < start : idx > start)) return 0;
    const auto end = static_cast<std::int64_t>(v.end);
    if (v.dir > 0 ? idx >= end : idx <= end) {
        if (one_shot || v.voice.loop_len == 0) return 0;
        const std::int64_t over = idx >= end ? idx - end : end - idx;
        idx = static_cast<std::int64_t>(v.voice.loop) + v.dir * (over % static_cast<std::int64_t>(v.voice.loop_len));
    }
    if (v.region && idx >= static_cast<std::int64_t>(v.region->lo) && idx < static_cast<std::int64_t>(v.region->hi))
        return v.region->samples[static_cast<std::size_t>(idx - v.region->lo)];
    if (idx < 0 || idx > 0xFFFFFFFF) return 0;
    std::uint8_t byte = 0;
    if (!view_.u8(static_cast<std::uint32_t>(idx), byte)) return 0;
    return static_cast<std::int8_t>(byte);
}

float GaxHq::voice_sample(VoiceState& v, double ratio) {
    const double base_pos = v.dir > 0 ? std::floor(v.pos) : std::ceil(v.pos);
    const double frac = std::fabs(v.pos - base_pos);
    const auto base = static_cast<std::int64_t>(base_pos);
    float value = 0;
    if (ratio <= 1.0) {
        const auto& row = sinc_table()[static_cast<std::size_t>(std::min(1024, static_cast<int>(frac * 1024 + 0.5)))];
        // Taps base - 7 .. base + 8 (in the voice's direction): read them
        // straight from the region or the view when they all lie inside the
        // note, before its end and on the near side of its start.
        const std::int64_t first = base - 7 * v.dir;
        const std::int64_t last = base + 8 * v.dir;
        const std::int64_t low = std::min(first, last);
        const std::int64_t high = std::max(first, last);
        const auto end = static_cast<std::int64_t>(v.end);
        const auto start = static_cast<std::int64_t>(v.start);
        const bool one_shot = v.voice.loop == 0;
        const bool clear_of_end = v.dir > 0 ? high < end : low > end;
        const bool clear_of_start = v.start == 0 || !one_shot || (v.dir > 0 ? low >= start : high <= start);
        const float* clean = nullptr;
        const std::uint8_t* raw = nullptr;
        if (clear_of_end && clear_of_start && low >= 0 && high <= 0xFFFFFFFF) {
            if (v.region && low >= v.region->lo && high < v.region->hi)
                clean = v.region->samples.data() + (low - v.region->lo);
            else if (!v.region || high < v.region->lo || low >= v.region->hi)
                raw = view_.slice(static_cast<std::uint32_t>(low), kSincTaps);
        }
        float s = 0;
        if (clean != nullptr) {
            for (std::size_t k = 0; k < kSincTaps; ++k)
                s += row[k] * clean[v.dir > 0 ? k : kSincTaps - 1 - k];
        } else if (raw != nullptr) {
            for (std::size_t k = 0; k < kSincTaps; ++k)
                s += row[k] * static_cast<float>(static_cast<std::int8_t>(raw[v.dir > 0 ? k : kSincTaps - 1 - k]));
        } else {
            for (std::size_t k = 0; k < kSincTaps; ++k)
                s += row[k] * fetch(v, base + (static_cast<std::int64_t>(k) - 7) * v.dir);
        }
        value = s;
    } else {
        const int n = std::min(48, static_cast<int>(std::ceil(ratio * 8)));
        double w_sum = 0;
        double s = 0;
        for (int i = 1 - n; i <= n; ++i) {
            const double w = sinc_kernel((i - frac) / ratio);
            w_sum += w;
            s += w * fetch(v, base + static_cast<std::int64_t>(i) * v.dir);
        }
        value = w_sum != 0 ? static_cast<float>(s / w_sum) : 0.0f;
    }
    value *= v.env;
    if (v.voice.loop == 0) {
        const double fade = std::max(4.0, v.step * 8192.0 * 0.002);
        const double remaining = (v.end - v.pos) * v.dir;
        if (remaining < fade) value *= static_cast<float>(std::max(0.0, remaining / fade));
    }
    return value;
}

void LookaheadLimiter::push(std::uint64_t seq, float magnitude) {
    while (peak_count_ > 0 && peak_value_[(peak_head_ + peak_count_ - 1) % kRing] <= magnitude) --peak_count_;
    const std::int32_t at = (peak_head_ + peak_count_) % kRing;
    peak_seq_[at] = seq;
    peak_value_[at] = magnitude;
    ++peak_count_;
}

float LookaheadLimiter::run(float sum_l, float sum_r, std::uint32_t rate, std::int32_t lookahead, float& out_r) {
    const std::int32_t w = pos;
    left[w] = sum_l;
    right[w] = sum_r;
    pos = (w + 1) % kRing;
    const std::uint64_t seq = seq_++;

    const auto magnitude_at = [this](std::int32_t i) { return std::max(std::fabs(left[i]), std::fabs(right[i])); };
    if (lookahead != peak_window_) {
        // A new window: the queue again from the entries already in the ring.
        peak_window_ = lookahead;
        peak_head_ = 0;
        peak_count_ = 0;
        for (std::int32_t back = lookahead - 1; back >= 1; --back)
            push(seq - static_cast<std::uint64_t>(back), magnitude_at((w + kRing - back) % kRing));
    }
    push(seq, magnitude_at(w));
    while (peak_seq_[peak_head_] + static_cast<std::uint64_t>(lookahead) <= seq) {
        peak_head_ = (peak_head_ + 1) % kRing;
        --peak_count_;
    }
    peak = peak_value_[peak_head_];

    const float target = peak > 118.0f ? 118.0f / peak : 1.0f;
    const float attack = std::exp(-1.0f / (0.001f * static_cast<float>(rate)));
    const float release = std::exp(-1.0f / (0.08f * static_cast<float>(rate)));
    gain += (target - gain) * (1.0f - (gain > target ? attack : release));

    if (warm < lookahead) {
        ++warm;
        out_r = 0;
        return 0;
    }
    const std::int32_t delayed = (w + kRing - lookahead) % kRing;
    const auto soft_clip = [](float x) {
        const float m = std::fabs(x);
        if (m <= 110.0f) return x;
        return std::copysign(110.0f + 17.0f * std::tanh((m - 110.0f) / 17.0f), x);
    };
    out_r = soft_clip(right[delayed] * gain);
    return soft_clip(left[delayed] * gain);
}

void GaxHq::reset() {
    chunks_.clear();
    voices_.clear();
    chunk_pos_ = 0;
    started_ = false;
    chunk_fallback_ = false;
    limiter_.restart();
}

void GaxHq::log_summary(const char* reason) const {
    const char* why = reason != nullptr ? reason : "";
    const double fallback_share =
        stats_.rendered == 0 ? 0.0
                             : static_cast<double>(stats_.fallbacks) * 100.0 / static_cast<double>(stats_.rendered);
    char line[512];
    int length = std::snprintf(line, sizeof line,
                               "native mixer (%s): chunk hooks %llu, rendered %.1f s, fallback %.1f%%", why,
                               static_cast<unsigned long long>(stats_.hooks), stats_.rendered_seconds, fallback_share);
    if (length < 0) return;
    std::string text(line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
    if (verify_) {
        length = std::snprintf(line, sizeof line, ", verify chunks %llu exact %llu (slot +%d), differing bytes %llu",
                               static_cast<unsigned long long>(stats_.verify_chunks),
                               static_cast<unsigned long long>(stats_.verify_exact), stats_.verify_slot,
                               static_cast<unsigned long long>(stats_.verify_diff_bytes));
        if (length > 0) text.append(line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
    }
    text += '\n';
    korvane::platform::log_line(korvane::platform::LogCategory::kGame, korvane::platform::LogLevel::kInfo, "%s",
                                text.c_str());

    if (wav_path_.empty() || std::strcmp(why, "exit") != 0) return;
    bool failed = false;
    for (WavCapture* capture : {&native_capture_, &hardware_capture_}) {
        if (capture->empty()) continue;
        if (capture->finish()) {
            korvane::platform::log_line(korvane::platform::LogCategory::kGame, korvane::platform::LogLevel::kInfo,
                                        "wrote %s\n", capture->path().c_str());
        } else {
            failed = true;
        }
    }
    if (failed)
        korvane::platform::log_line(korvane::platform::LogCategory::kGame, korvane::platform::LogLevel::kError,
                                    "could not write the native mixer's captures at %s\n", wav_path_.c_str());
}

GaxHq g_gax_hq{gax_hq_switches_from_environment()};

}  // namespace sunvault
