#include "game/layer/gax_hq.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <utility>

#include "src/platform/env.h"
#include "src/platform/files.h"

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
    switches.dequant = platform::env_switch("SUNVAULT_GAX_DEQUANT", platform::env_rule::off_only_when_zero_prefix);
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

bool GaxHq::render(std::uint32_t /*rate_hz*/, float& /*a*/, float& /*b*/) {
    // The native voices are not rendered yet: the guest's FIFOs play.
    return false;
}

void GaxHq::reset() {
    chunks_.clear();
    chunk_pos_ = 0;
    started_ = false;
    chunk_fallback_ = false;
}

void GaxHq::log_summary(const char* reason) const {
    const char* why = reason != nullptr ? reason : "";
    const double fallback_share =
        stats_.rendered == 0 ? 0.0
                             : static_cast<double>(stats_.fallbacks) * 100.0 / static_cast<double>(stats_.rendered);
    char line[512];
    int length = std::snprintf(line, sizeof line,
                               "[sunvault] native mixer (%s): chunk hooks %llu, rendered %.1f s, fallback %.1f%%", why,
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
    std::fputs(text.c_str(), stderr);

    if (wav_path_.empty() || std::strcmp(why, "exit") != 0) return;
    bool failed = false;
    for (WavCapture* capture : {&native_capture_, &hardware_capture_}) {
        if (capture->empty()) continue;
        if (capture->finish()) {
            std::fprintf(stderr, "[sunvault] wrote %s\n", capture->path().c_str());
        } else {
            failed = true;
        }
    }
    if (failed)
        std::fprintf(stderr, "[sunvault] could not write the native mixer's captures at %s\n", wav_path_.c_str());
}

GaxHq g_gax_hq{gax_hq_switches_from_environment()};

}  // namespace sunvault
