// The native mixer of the game's GAX sound engine. The guest's chunk routine
// (0x0802FFD8) mixes 128 signed 8-bit samples per channel at 8192 Hz into
// two three-slot rings that Direct Sound FIFO A (left) and B (right) play. At
// every entry of that routine `GaxHq` takes a snapshot of the driver's voices
// from guest memory (a `Chunk`) and queues it; the sound unit then asks it
// for every output sample.
//
// Until the voices are rendered natively, `render` declines every sample and
// the guest's own output plays. Verify mode re-mixes each chunk with the
// guest mixer's integer arithmetic (`gax_predict`) and compares it with what
// the guest wrote; with a capture path it also writes what it predicted as a
// WAV file. Everything runs on the emulation thread except the dequantizer's
// worker.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "game/layer/gax_dequantizer.h"
#include "machine/audio/external_direct_source.h"
#include "machine/audio/mem_view.h"

namespace sunvault {

// Fixed places of the game image's GAX driver.
constexpr std::uint32_t kGaxChunkRoutine = 0x0802FFD8;
constexpr std::uint32_t kGaxDriverPointer = 0x030065E0;  // u32: the driver state block in IWRAM
constexpr std::size_t kGaxChunkSamples = 128;
constexpr std::size_t kGaxMaxVoices = 16;
constexpr std::size_t kGaxMaxQueuedChunks = 6;

// One voice as the driver held it at the chunk routine's entry; `slot` is the
// guest address of its record and identifies it.
struct ChunkVoice {
    std::uint32_t slot = 0;
    std::uint32_t cur = 0;       // current sample byte
    std::uint32_t end = 0;       // where the sample (or this pass) ends; below cur: backwards
    std::uint32_t loop = 0;      // loop start; 0: one-shot
    std::uint32_t loop_len = 0;  // bytes
    std::uint16_t step = 0;      // bytes per 8192 Hz sample, 4.12
    std::uint16_t frac = 0;      // 12-bit fraction of the position
    std::uint8_t vol_l = 0;
    std::uint8_t vol_r = 0;
    std::uint8_t invert_r = 0;
    std::uint8_t voice_flag = 0;
};

struct Chunk {
    std::vector<ChunkVoice> voices;  // at most 16, in pointer-table order
    bool fallback = false;           // the guest's own output plays for this chunk
};

// The guest mixer's output for one chunk, with where the guest writes it.
struct Prediction {
    bool valid = false;
    std::uint32_t left_ring = 0;
    std::uint32_t right_ring = 0;
    std::uint8_t ring_slot = 0;
    std::array<std::int8_t, kGaxChunkSamples> left{};
    std::array<std::int8_t, kGaxChunkSamples> right{};
};

// Re-mixes `chunk` with the guest mixer's integer rules into the
// prediction's samples, reading sample bytes through `memory` (unreadable
// bytes read as 0). Voices with `voice_flag` set are left out.
void gax_predict(const Chunk& chunk, const gba::MemView& memory, Prediction& prediction);

// The developer switches, read once at start.
struct GaxHqSwitches {
    bool dequant = true;   // SUNVAULT_GAX_DEQUANT: off only when it starts with "0"
    bool verify = false;   // SUNVAULT_GAX_VERIFY
    bool debug = false;    // SUNVAULT_GAX_DEBUG
    std::string wav_path{};  // SUNVAULT_GAX_WAV: captures; switches verify on
};
GaxHqSwitches gax_hq_switches_from_environment();

// A WAV capture that grows in a temporary file beside its final name and is
// completed and renamed by `finish`; past the format's 4 GiB it stops
// growing.
class WavCapture {
public:
    WavCapture(std::string path, std::uint32_t rate) : path_(std::move(path)), rate_(rate) {}
    ~WavCapture();  // an unfinished capture leaves no file
    WavCapture(const WavCapture&) = delete;
    WavCapture& operator=(const WavCapture&) = delete;

    void set_rate(std::uint32_t rate) { rate_ = rate; }
    void append(std::int16_t left, std::int16_t right);
    bool empty() const { return data_bytes_ == 0 && !failed_; }
    // Writes the header and renames the file; true when the final file is
    // there. Nothing is written for an empty capture.
    bool finish();
    const std::string& path() const { return path_; }

private:
    std::string temporary_path() const { return path_ + ".tmp"; }

    std::string path_;
    std::uint32_t rate_;
    std::FILE* file_ = nullptr;
    std::uint64_t data_bytes_ = 0;
    bool failed_ = false;
};

class GaxHq final : public gba::ExternalDirectSource {
public:
    struct Stats {
        std::uint64_t hooks = 0;
        std::uint64_t rendered = 0;   // output samples rendered natively
        double rendered_seconds = 0;  // the same, at the rate of each render call
        std::uint64_t fallbacks = 0;
        std::uint64_t verify_chunks = 0;
        std::uint64_t verify_exact = 0;
        std::uint64_t verify_diff_bytes = 0;
        std::int32_t verify_slot = -1;  // ring slot after the driver's index that the guest wrote
    };

    explicit GaxHq(const GaxHqSwitches& switches = {});
    ~GaxHq() override;
    GaxHq(const GaxHq&) = delete;
    GaxHq& operator=(const GaxHq&) = delete;

    std::size_t hook_pcs(std::uint32_t* out, std::size_t max) const override;
    void on_hook(std::uint32_t pc, bool thumb, const gba::MemView& memory) override;
    bool render(std::uint32_t rate_hz, float& a, float& b) override;
    void reset() override;
    // The summary line on stderr; with reason "exit" also the captures.
    void log_summary(const char* reason) const override;

    const Stats& stats() const { return stats_; }
    const std::deque<Chunk>& chunks() const { return chunks_; }
    const Prediction& prediction() const { return prediction_; }
    bool verifying() const { return verify_; }
    const std::string& wav_path() const { return wav_path_; }
    Dequantizer& dequantizer() { return dequantizer_; }

private:
    void verify_prediction(const gba::MemView& memory);

    std::string wav_path_;
    mutable WavCapture native_capture_;
    mutable WavCapture hardware_capture_;
    gba::MemView view_;
    Dequantizer dequantizer_;
    std::deque<Chunk> chunks_;
    bool started_ = false;
    bool chunk_fallback_ = false;
    bool debug_ = false;
    std::int32_t chunk_pos_ = 0;
    bool verify_ = false;
    Prediction prediction_;
    Stats stats_;
};

// The program's one native mixer, built before main from the switches.
extern GaxHq g_gax_hq;

}  // namespace sunvault
