// Sound and ring commands: the sound unit's output ring, FIFO state, FIFO
// step trace and capture ring; the IRQ log, the MMIO capture ring, the
// runtime trace and the instruction fingerprints. Only audio_samples changes
// anything: it consumes the frames it returns.
//
// Every count a request names is clamped to its command's largest before it
// sizes a buffer. Windows of the capture rings are addressed by absolute
// entry numbers: a start older than the oldest held entry moves up to it, a
// start at or past the total returns nothing.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "machine/audio/gba_audio.h"
#include "machine/core/gba_bus.h"
#include "machine/core/mmio_capture.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/diagnostics/debug_commands.h"
#include "src/runtime/diagnostics/debug_json.h"

namespace korvane::debug {
namespace {

using gba::GbaAudio;

// The first of `keys` the line holds with a number, else `fallback`; at most
// `largest`.
u64 read_count(std::string_view line, std::initializer_list<std::string_view> keys, u64 fallback, u64 largest) {
    u64 value = fallback;
    for (std::string_view key : keys) {
        if (extract_uint(line, key, value)) break;
    }
    return std::min(value, largest);
}

void append_signed(std::string& reply, std::string_view name, i64 value) {
    reply += ",\"";
    reply += name;
    reply += "\":";
    reply += std::to_string(value);
}

void append_flag(std::string& reply, std::string_view name, bool value) {
    reply += ",\"";
    reply += name;
    reply += "\":";
    reply += value ? "true" : "false";
}

// Writes `name` as a hex string of little-endian 16-bit values.
void append_samples(std::string& reply, std::string_view name, const std::vector<i16>& values) {
    std::vector<u8> bytes(values.size() * 2);
    for (size_t i = 0; i < values.size(); ++i) {
        bytes[2 * i] = static_cast<u8>(values[i]);
        bytes[2 * i + 1] = static_cast<u8>(static_cast<u16>(values[i]) >> 8);
    }
    reply += ",\"";
    reply += name;
    reply += "\":";
    json_emit_hex(reply, bytes.data(), bytes.size());
}

u32 output_rate(const GbaAudio& audio) { return GbaAudio::kSlotClockHz / audio.cycles_per_sample; }

void append_fifo_state(std::string& reply, const char* name, const GbaAudio::FifoState& state) {
    reply += ",\"";
    reply += name;
    reply += "\":{\"write\":" + std::to_string(state.write);
    append_member(reply, "read", state.read);
    append_member(reply, "count", state.count);
    append_member(reply, "shift_word", state.shift_word);
    append_member(reply, "bytes_remaining", state.bytes_remaining);
    reply += ",\"samples\":[";
    for (u32 i = 0; i < GbaAudio::kMaxSlots; ++i) {
        if (i > 0) reply += ',';
        reply += std::to_string(state.samples[i]);
    }
    reply += "]}";
}

constexpr u64 kRuntimeTraceLargest = 4096;

}  // namespace

void command_audio_samples(const CommandCall& call) {
    GbaAudio& audio = call.context.bus->audio;
    const u64 count = read_count(call.line, {"\"max\"", "\"count\"", "\"samples\""}, 4096, GbaAudio::kRingFrames);
    std::vector<i16> frames(count);
    frames.resize(count == 0 ? 0 : audio.drain_samples(frames.data(), count));
    call.reply = "{\"ok\":true";
    append_member(call.reply, "rate", output_rate(audio));
    append_member(call.reply, "count", frames.size());
    append_member(call.reply, "samples_generated", audio.samples_generated);
    std::vector<u8> bytes(frames.size() * 2);
    for (size_t i = 0; i < frames.size(); ++i) {
        bytes[2 * i] = static_cast<u8>(frames[i]);
        bytes[2 * i + 1] = static_cast<u8>(static_cast<u16>(frames[i]) >> 8);
    }
    call.reply += ",\"data\":";
    json_emit_hex(call.reply, bytes.data(), bytes.size());
    call.reply += '}';
}

void command_audio_state(const CommandCall& call) {
    const GbaAudio& audio = call.context.bus->audio;
    const gba::GbaIo& io = call.context.bus->io;
    const u32 rate = output_rate(audio);
    call.reply = "{\"ok\":true";
    append_member(call.reply, "rate", rate);
    append_member(call.reply, "samples_generated", audio.samples_generated);
    append_member(call.reply, "soundbias", audio.soundbias);
    append_member(call.reply, "cycles_per_sample", GbaAudio::kSlotClockHz / rate);
    append_member(call.reply, "samples_per_event", audio.samples_per_event());
    append_member(call.reply, "cycle_accumulator", audio.cycle_accumulator);
    append_member(call.reply, "cycles_until_event", audio.cycles_until_next_sample_event());
    append_fifo_state(call.reply, "fifo_a", audio.debug_fifo_state(0));
    append_fifo_state(call.reply, "fifo_b", audio.debug_fifo_state(1));
    for (int channel = 1; channel <= 2; ++channel) {
        call.reply += ",\"dma" + std::to_string(channel) + "\":{\"next_source\":";
        call.reply += std::to_string(io.dma_next_source[channel]);
        append_member(call.reply, "next_dest", io.dma_next_dest[channel]);
        append_member(call.reply, "runs", io.dma_runs[channel]);
        append_member(call.reply, "words", io.dma_words[channel]);
        call.reply += '}';
    }
    call.reply += '}';
}

void command_audio_trace(const CommandCall& call) {
    const GbaAudio& audio = call.context.bus->audio;
    const u64 count = read_count(call.line, {"\"max\"", "\"count\""}, 128, GbaAudio::kTraceEntries);
    const u32 held = std::min(audio.trace_count, GbaAudio::kTraceEntries);
    const u32 n = static_cast<u32>(std::min<u64>(held, count));
    call.reply = "{\"ok\":true";
    append_flag(call.reply, "enabled", GbaAudio::debug_fifo_trace_enabled());
    call.reply += ",\"entries\":[";
    for (u32 i = held - n; i < held; ++i) {
        const GbaAudio::FifoTraceEntry entry = audio.debug_trace_entry(i);
        if (i > held - n) call.reply += ',';
        call.reply += "{\"base\":" + std::to_string(entry.base);
        append_member(call.reply, "fifo", entry.fifo);
        append_member(call.reply, "until", entry.until);
        append_member(call.reply, "start", entry.start);
        append_member(call.reply, "slots", entry.slots);
        append_member(call.reply, "count", entry.count);
        append_member(call.reply, "remaining", entry.remaining);
        append_signed(call.reply, "sample", entry.sample);
        call.reply += '}';
    }
    call.reply += "]}";
}

void command_audio_cap(const CommandCall& call) {
    const GbaAudio& audio = call.context.bus->audio;
    const u64 count = read_count(call.line, {"\"count\"", "\"max\""}, 8192, GbaAudio::kCaptureEntries);
    const u64 head = audio.samples_generated;
    u64 start = 0;
    if (!extract_uint(call.line, "\"start\"", start)) start = count < head ? head - count : 0;
    std::vector<GbaAudio::CapSample> records(count);
    u64 first = start;
    records.resize(audio.query_capture(start, count, records.empty() ? nullptr : records.data(), first));
    const u64 oldest = head > GbaAudio::kCaptureEntries ? head - GbaAudio::kCaptureEntries : 0;
    call.reply = "{\"ok\":true";
    append_member(call.reply, "rate", output_rate(audio));
    append_member(call.reply, "count", records.size());
    append_member(call.reply, "first", first);
    append_member(call.reply, "head", head);
    append_member(call.reply, "oldest", oldest);
    using Field = i16 GbaAudio::CapSample::*;
    static constexpr std::pair<const char*, Field> kFields[] = {
        {"mixed", &GbaAudio::CapSample::mono},       {"ch1", &GbaAudio::CapSample::ch1},
        {"ch2", &GbaAudio::CapSample::ch2},          {"ch3", &GbaAudio::CapSample::ch3},
        {"ch4", &GbaAudio::CapSample::ch4},          {"direct_a", &GbaAudio::CapSample::fifo_a},
        {"direct_b", &GbaAudio::CapSample::fifo_b},
    };
    std::vector<i16> values(records.size());
    for (const auto& [name, field] : kFields) {
        for (size_t i = 0; i < records.size(); ++i) values[i] = records[i].*field;
        append_samples(call.reply, name, values);
    }
    call.reply += '}';
}

void command_runtime_trace(const CommandCall& call) {
    if (!call.context.runtime_trace) return emit_error(call.reply, "runtime trace unavailable");
    const u64 count = read_count(call.line, {"\"max\"", "\"count\""}, 128, kRuntimeTraceLargest);
    std::vector<RuntimeTraceEntry> entries(count);
    const u32 got = count == 0 ? 0 : call.context.runtime_trace(entries.data(), static_cast<u32>(count));
    entries.resize(std::min<u64>(got, count));
    call.reply = "{\"ok\":true";
    append_flag(call.reply, "enabled", g_runtime_trace_enabled != 0);
    append_member(call.reply, "count", entries.size());
    call.reply += ",\"entries\":[";
    for (size_t i = 0; i < entries.size(); ++i) {
        const RuntimeTraceEntry& e = entries[i];
        if (i > 0) call.reply += ',';
        call.reply += "{\"seq\":" + std::to_string(e.seq);
        const std::pair<const char*, u64> members[] = {
            {"cycles", e.cycles}, {"kind", e.kind}, {"pc", e.pc}, {"cpsr", e.cpsr}, {"addr", e.addr},
            {"value", e.value},   {"aux", e.aux},   {"r0", e.r0}, {"r1", e.r1},     {"r2", e.r2},
            {"r3", e.r3},         {"r4", e.r4},     {"r5", e.r5}, {"r12", e.r12},   {"r13", e.sp},
            {"r14", e.lr},
        };
        for (const auto& [name, value] : members) append_member(call.reply, name, value);
        call.reply += '}';
    }
    call.reply += "]}";
}

void command_cyc_anchor(const CommandCall& call) {
    u64 pc = 0;
    if (!extract_uint(call.line, "\"pc\"", pc)) return emit_error(call.reply, "missing pc");
    const u64 count = read_count(call.line, {"\"hits\"", "\"count\"", "\"max\""}, 256, 65536);
    std::vector<u64> stamps(count);
    const u32 found =
        count == 0 ? 0 : runtime_fp_query_pc(static_cast<u32>(pc), static_cast<u32>(count), stamps.data());
    stamps.resize(std::min<u64>(found, count));
    call.reply = "{\"ok\":true";
    append_member(call.reply, "pc", pc);
    append_member(call.reply, "armed", g_runtime_insn_trace != 0 ? 1 : 0);
    append_member(call.reply, "fp_count", runtime_fp_count());
    append_member(call.reply, "count", stamps.size());
    call.reply += ",\"cyc\":[";
    for (size_t i = 0; i < stamps.size(); ++i) {
        if (i > 0) call.reply += ',';
        call.reply += std::to_string(stamps[i]);
    }
    call.reply += "]}";
}

void command_irq_cap(const CommandCall& call) {
    const u64 count = read_count(call.line, {"\"count\"", "\"max\""}, 256, 65536);
    std::vector<RuntimeIrqLogEntry> entries(count);
    const u32 copied = count == 0 ? 0 : runtime_irq_log_copy_recent(entries.data(), static_cast<u32>(count));
    entries.resize(std::min<u64>(copied, count));
    const u32 held = runtime_irq_log_count();
    call.reply = "{\"ok\":true";
    append_member(call.reply, "total", held);
    append_member(call.reply, "count", entries.size());
    call.reply += ",\"entries\":[";
    for (size_t i = 0; i < entries.size(); ++i) {
        const RuntimeIrqLogEntry& e = entries[i];
        if (i > 0) call.reply += ',';
        call.reply += "{\"cycle\":" + std::to_string(e.cycles);
        append_member(call.reply, "src", e.src);
        append_member(call.reply, "ret", e.ret);
        append_member(call.reply, "cpsr", e.cpsr);
        append_member(call.reply, "from_halt", e.from_halt);
        call.reply += '}';
    }
    call.reply += "]}";
}

void command_mmio_cap(const CommandCall& call) {
    const u64 count = read_count(call.line, {"\"count\"", "\"max\""}, 4096, 65536);
    const u64 total = gba::gba_mmio_cap_total();
    const u64 oldest = gba::gba_mmio_cap_oldest();
    u64 start = 0;
    if (!extract_uint(call.line, "\"start\"", start)) start = count < total ? total - count : oldest;
    std::vector<gba::MmioCapEntry> entries(count);
    u64 first = start;
    const u64 copied = count == 0 ? 0 : gba::gba_mmio_cap_query(start, count, entries.data(), first);
    entries.resize(std::min(copied, count));
    call.reply = "{\"ok\":true";
    append_flag(call.reply, "enabled", gba::gba_mmio_cap_enabled());
    append_member(call.reply, "total", total);
    append_member(call.reply, "oldest", oldest);
    append_member(call.reply, "first", first);
    append_member(call.reply, "count", entries.size());
    call.reply += ",\"entries\":[";
    for (size_t i = 0; i < entries.size(); ++i) {
        const gba::MmioCapEntry& e = entries[i];
        if (i > 0) call.reply += ',';
        call.reply += "{\"cycle\":" + std::to_string(e.cycle);
        append_member(call.reply, "addr", e.addr);
        append_member(call.reply, "value", e.value);
        append_member(call.reply, "size", e.size);
        append_member(call.reply, "pc", e.pc);
        call.reply += '}';
    }
    call.reply += "]}";
}

}  // namespace korvane::debug
