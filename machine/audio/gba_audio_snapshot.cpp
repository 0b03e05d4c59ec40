// The sound unit's "AUD0" save-state section, 65926 bytes:
//
//   0x0000 channel 1 (36)   0x0024 channel 2 (28)   0x0040 channel 3 (24)
//   0x0058 channel 4 (24)   0x0070 wave RAM (32)     0x0090 master enable
//   0x0091 PSG volume L, R  0x0093 eight PSG enables 0x009B PSG ratio
//   0x009C FIFO A (60)      0x00D8 FIFO B (60)       0x0114 eight Direct Sound flags
//   0x011C SOUNDBIAS u16    0x011E cycles per sample 0x0122 cycle accumulator
//   0x0126 ring length      0x012A ring frames       0x1012A ring write, read,
//   samples generated (u64 each), 0x10142 slot frames, 0x10182 slots mixed
//
// The channel and FIFO blocks follow the structures' own layouts; their
// padding is written as zero and skipped on reading. Every stored index and
// counter is checked against the range the channels, FIFOs and ring rely on
// before anything changes, so a damaged state can neither reach outside an
// array nor stall a channel's timer loop.
#include <algorithm>
#include <bit>
#include <cstring>

#include "machine/audio/gba_audio.h"

namespace gba {
namespace {

static_assert(std::endian::native == std::endian::little, "ring frames are stored as their in-memory image");
static_assert(sizeof(GbaAudio::StereoFrame) == 4);

using korvane::debug::SnapshotReader;
using korvane::debug::SnapshotWriter;

constexpr size_t kRingBytes = size_t{GbaAudio::kRingFrames} * sizeof(GbaAudio::StereoFrame);
constexpr size_t kSlotFrameBytes = size_t{GbaAudio::kMaxSlots} * sizeof(GbaAudio::StereoFrame);

// Longest timer periods: square (2048 x 16), wave (2048 x 8), noise (112 << 15 << 2).
constexpr u32 kSquarePeriodMax = 2048 * 16;
constexpr u32 kWavePeriodMax = 2048 * 8;
constexpr u32 kNoisePeriodMax = (112u << 15) << 2;

void pad(SnapshotWriter& w, size_t n) {
    for (size_t i = 0; i < n; ++i) w.u8(0);
}

void skip(SnapshotReader& r, size_t n) { r.take(n); }

u8 flag(SnapshotReader& r) { return r.boolean() ? 1 : 0; }

// --- Channel blocks -----------------------------------------------------------

void write_square(SnapshotWriter& w, const SquareChannel& c, bool with_sweep) {
    w.u8(c.enabled);
    w.u8(c.duty);
    w.u8(c.length);
    w.u8(c.length_enable);
    w.u8(c.env_initial);
    w.u8(c.env_increase);
    w.u8(c.env_step);
    w.u8(c.volume);
    w.u16(c.frequency);
    pad(w, 2);
    w.u32(c.freq_timer);
    w.u8(c.phase);
    pad(w, 3);
    w.u32(c.env_timer);
    w.u32(c.length_timer);
    if (!with_sweep) return;
    w.u8(c.sweep_shift);
    w.u8(c.sweep_decrease);
    w.u8(c.sweep_time);
    pad(w, 1);
    w.u32(c.sweep_timer);
}

// Channel 2's block stops before the sweep fields, which keep `c`'s values.
void read_square(SnapshotReader& r, SquareChannel& c, bool with_sweep) {
    c.enabled = r.u8();
    c.duty = r.u8();
    c.length = r.u8();
    c.length_enable = r.u8();
    c.env_initial = r.u8();
    c.env_increase = r.u8();
    c.env_step = r.u8();
    c.volume = r.u8();
    c.frequency = r.u16();
    skip(r, 2);
    c.freq_timer = r.u32();
    c.phase = r.u8();
    skip(r, 3);
    c.env_timer = r.u32();
    c.length_timer = r.u32();
    if (!with_sweep) return;
    c.sweep_shift = r.u8();
    c.sweep_decrease = r.u8();
    c.sweep_time = r.u8();
    skip(r, 1);
    c.sweep_timer = r.u32();
}

bool square_in_range(const SquareChannel& c) {
    return c.duty <= 3 && c.length <= 64 && c.env_initial <= 15 && c.env_step <= 7 && c.volume <= 15 &&
           c.frequency <= 2047 && c.freq_timer <= kSquarePeriodMax && c.phase <= 7 && c.sweep_shift <= 7 &&
           c.sweep_time <= 7;
}

void write_wave(SnapshotWriter& w, const WaveChannel& c) {
    w.u8(c.enabled);
    w.u8(c.dac_on);
    w.u8(c.two_banks);
    w.u8(c.bank);
    w.u16(static_cast<u16>(c.length));
    w.u8(c.length_enable);
    w.u8(c.volume_code);
    w.u8(c.force_75);
    pad(w, 1);
    w.u16(c.frequency);
    w.u32(c.freq_timer);
    w.u8(c.position);
    pad(w, 3);
    w.u32(c.length_timer);
}

void read_wave(SnapshotReader& r, WaveChannel& c) {
    c.enabled = r.u8();
    c.dac_on = r.u8();
    c.two_banks = r.u8();
    c.bank = r.u8();
    c.length = static_cast<i16>(r.u16());
    c.length_enable = r.u8();
    c.volume_code = r.u8();
    c.force_75 = r.u8();
    skip(r, 1);
    c.frequency = r.u16();
    c.freq_timer = r.u32();
    c.position = r.u8();
    skip(r, 3);
    c.length_timer = r.u32();
}

bool wave_in_range(const WaveChannel& c) {
    return c.bank <= 1 && c.length >= 0 && c.length <= 256 && c.volume_code <= 3 && c.frequency <= 2047 &&
           c.freq_timer <= kWavePeriodMax && c.position < 64;
}

void write_noise(SnapshotWriter& w, const NoiseChannel& c) {
    w.u8(c.enabled);
    w.u8(c.length);
    w.u8(c.length_enable);
    w.u8(c.env_initial);
    w.u8(c.env_increase);
    w.u8(c.env_step);
    w.u8(c.volume);
    w.u8(c.ratio);
    w.u8(c.width7);
    w.u8(c.shift);
    w.u16(c.lfsr);
    w.u32(c.freq_timer);
    w.u32(c.env_timer);
    w.u32(c.length_timer);
}

void read_noise(SnapshotReader& r, NoiseChannel& c) {
    c.enabled = r.u8();
    c.length = r.u8();
    c.length_enable = r.u8();
    c.env_initial = r.u8();
    c.env_increase = r.u8();
    c.env_step = r.u8();
    c.volume = r.u8();
    c.ratio = r.u8();
    c.width7 = r.u8();
    c.shift = r.u8();
    c.lfsr = r.u16();
    c.freq_timer = r.u32();
    c.env_timer = r.u32();
    c.length_timer = r.u32();
}

bool noise_in_range(const NoiseChannel& c) {
    return c.length <= 64 && c.env_initial <= 15 && c.env_step <= 7 && c.volume <= 15 && c.ratio <= 7 &&
           c.shift <= 15 && c.lfsr <= 0x7FFF && c.freq_timer <= kNoisePeriodMax;
}

// --- FIFO blocks --------------------------------------------------------------

void write_fifo(SnapshotWriter& w, const GbaAudio::DirectFifo& f) {
    for (u32 word : f.words) w.u32(word);
    w.u8(f.write_index);
    w.u8(f.read_index);
    w.u8(f.count);
    pad(w, 1);
    w.u32(f.shift_word);
    w.u8(f.bytes_remaining);
    for (i8 s : f.slot_samples) w.u8(static_cast<u8>(s));
    pad(w, 3);
}

void read_fifo(SnapshotReader& r, GbaAudio::DirectFifo& f) {
    for (u32& word : f.words) word = r.u32();
    f.write_index = r.u8();
    f.read_index = r.u8();
    f.count = r.u8();
    skip(r, 1);
    f.shift_word = r.u32();
    f.bytes_remaining = r.u8();
    for (i8& s : f.slot_samples) s = static_cast<i8>(r.u8());
    skip(r, 3);
}

// The queue is a ring of eight words: `count` of them from `read_index` on,
// ending just before `write_index`.
bool fifo_in_range(const GbaAudio::DirectFifo& f) {
    return f.write_index < 8 && f.read_index < 8 && f.count <= 8 && ((f.read_index + f.count) & 7) == f.write_index &&
           f.bytes_remaining <= 4;
}

// --- The section ----------------------------------------------------------------

// A parsed payload; the ring frames point into the reader's bytes.
struct AudioSection {
    SquareChannel ch1;
    SquareChannel ch2;
    WaveChannel ch3;
    NoiseChannel ch4;
    u8 wave_ram[32] = {};
    bool master_enable = false;
    u8 psg_volume_left = 0;
    u8 psg_volume_right = 0;
    bool psg_enable[4][2] = {};
    u8 psg_ratio = 0;
    GbaAudio::DirectFifo fifo[2];
    GbaAudio::DirectRoute dsound[2];
    u16 soundbias = 0;
    u32 cycles_per_sample = 0;
    u32 cycle_accumulator = 0;
    u32 ring_length = 0;
    const u8* ring = nullptr;
    u64 ring_write = 0;
    u64 ring_read = 0;
    u64 samples_generated = 0;
    GbaAudio::StereoFrame slot_frames[GbaAudio::kMaxSlots];
    u32 slots_mixed = 0;
};

bool read_section(SnapshotReader& r, AudioSection& s) {
    read_square(r, s.ch1, true);
    read_square(r, s.ch2, false);
    read_wave(r, s.ch3);
    read_noise(r, s.ch4);
    r.bytes(s.wave_ram, sizeof s.wave_ram);
    s.master_enable = r.boolean();
    s.psg_volume_left = r.u8();
    s.psg_volume_right = r.u8();
    for (auto& channel : s.psg_enable) {
        channel[0] = r.boolean();
        channel[1] = r.boolean();
    }
    s.psg_ratio = r.u8();
    read_fifo(r, s.fifo[0]);
    read_fifo(r, s.fifo[1]);
    for (GbaAudio::DirectRoute& d : s.dsound) {
        d.left = flag(r);
        d.right = flag(r);
        d.timer1 = flag(r);
        d.full_volume = flag(r);
    }
    s.soundbias = r.u16();
    s.cycles_per_sample = r.u32();
    s.cycle_accumulator = r.u32();
    s.ring_length = r.u32();
    if (!r.ok || s.ring_length != GbaAudio::kRingFrames) return false;
    s.ring = r.take(kRingBytes);
    s.ring_write = r.u64();
    s.ring_read = r.u64();
    s.samples_generated = r.u64();
    for (GbaAudio::StereoFrame& f : s.slot_frames) {
        f.left = static_cast<i16>(r.u16());
        f.right = static_cast<i16>(r.u16());
    }
    s.slots_mixed = r.u32();
    if (!r.ok || r.remaining() != 0) return false;

    return square_in_range(s.ch1) && square_in_range(s.ch2) && wave_in_range(s.ch3) && noise_in_range(s.ch4) &&
           fifo_in_range(s.fifo[0]) && fifo_in_range(s.fifo[1]) && s.psg_volume_left <= 7 &&
           s.psg_volume_right <= 7 && s.psg_ratio <= 3 && s.cycles_per_sample == (512u >> (s.soundbias >> 14)) &&
           s.cycle_accumulator <= GbaAudio::kEventCycles && s.ring_write < GbaAudio::kRingFrames &&
           s.ring_read < GbaAudio::kRingFrames && s.slots_mixed <= GbaAudio::kMaxSlots;
}

}  // namespace

void GbaAudio::serialize(korvane::debug::SnapshotWriter& w) const {
    write_square(w, ch1, true);
    write_square(w, ch2, false);
    write_wave(w, ch3);
    write_noise(w, ch4);
    w.bytes(wave_ram, sizeof wave_ram);
    w.boolean(master_enable);
    w.u8(psg_volume_left);
    w.u8(psg_volume_right);
    for (const auto& channel : psg_enable) {
        w.boolean(channel[0]);
        w.boolean(channel[1]);
    }
    w.u8(psg_ratio);
    write_fifo(w, fifo_a);
    write_fifo(w, fifo_b);
    for (const DirectRoute& d : dsound) {
        w.boolean(d.left);
        w.boolean(d.right);
        w.boolean(d.timer1);
        w.boolean(d.full_volume);
    }
    w.u16(soundbias);
    w.u32(cycles_per_sample);
    w.u32(cycle_accumulator);
    w.u32(static_cast<u32>(ring_frames.size()));
    w.bytes(ring_frames.data(), ring_frames.size() * sizeof(StereoFrame));
    w.u64(ring_write);
    w.u64(ring_read);
    w.u64(samples_generated);
    for (const StereoFrame& f : slot_frames) {
        w.u16(static_cast<u16>(f.left));
        w.u16(static_cast<u16>(f.right));
    }
    w.u32(slots_mixed);
}

bool GbaAudio::validate_snapshot(korvane::debug::SnapshotReader reader) {
    AudioSection section;
    return read_section(reader, section);
}

bool GbaAudio::deserialize(korvane::debug::SnapshotReader& reader) {
    AudioSection s;
    // Channel 2 has no sweep in its block: it keeps its own sweep fields.
    s.ch2 = ch2;
    if (!read_section(reader, s)) {
        reader.ok = false;
        return false;
    }

    ch1 = s.ch1;
    ch2 = s.ch2;
    ch3 = s.ch3;
    ch4 = s.ch4;
    std::memcpy(wave_ram, s.wave_ram, sizeof wave_ram);
    master_enable = s.master_enable;
    psg_volume_left = s.psg_volume_left;
    psg_volume_right = s.psg_volume_right;
    std::memcpy(psg_enable, s.psg_enable, sizeof psg_enable);
    psg_ratio = s.psg_ratio;
    fifo_a = s.fifo[0];
    fifo_b = s.fifo[1];
    dsound[0] = s.dsound[0];
    dsound[1] = s.dsound[1];
    soundbias = s.soundbias;
    cycles_per_sample = s.cycles_per_sample;
    cycle_accumulator = s.cycle_accumulator;

    if (ring_frames.size() != kRingFrames) ring_frames.assign(kRingFrames, StereoFrame{});
    ring_tags.assign(kRingFrames, 0);
    std::memcpy(ring_frames.data(), s.ring, kRingBytes);
    ring_write = s.ring_write;
    ring_read = s.ring_read;
    samples_generated = s.samples_generated;
    std::copy(std::begin(s.slot_frames), std::end(s.slot_frames), std::begin(slot_frames));
    slots_mixed = s.slots_mixed;
    // Frames of the saved session carry no rate: the block drains skip them.
    std::fill(std::begin(slot_tags), std::end(slot_tags), u8{0});
    return true;
}

}  // namespace gba
