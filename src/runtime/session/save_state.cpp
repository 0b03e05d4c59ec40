// The save-state container: writing, checking and restoring.
//
//   0   "GBAS"
//   4   u32 version (6)
//   8   40 bytes: the ROM's digest text, zero padded
//   48  u32 section count
//   52  sections: 4-byte tag, u32 payload length, payload
//
// CPU0: the 180-byte register file, u32 call depth d and d return addresses
//       (bottom first), u32 ledger count k and k pending SWIs (continuation,
//       SWI address), oldest first.
// META: three u64 counters of the session runner (steps, cycles, frame).
// TIME: the runtime's clock state, five u64 (the event budget as its bits).
//
// A state file is outside input. Loading checks the header, the section
// table and every section the machine will take (each owner parses its own
// payload without applying it) before the first change to the machine, so a
// refused state leaves the machine exactly as it was.
#include "src/runtime/session/save_state.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/platform/files.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/mods/mod_state_registry.h"
#include "src/runtime/mods/safe_file_replace.h"
#include "src/platform/log.h"

namespace korvane::debug {
namespace {

static_assert(std::endian::native == std::endian::little, "the register file is stored as its in-memory image");
static_assert(sizeof(ArmCpuState) == 180);

constexpr u8 kMagic[4] = {'G', 'B', 'A', 'S'};
constexpr size_t kDigestBytes = 40;
constexpr size_t kHeaderBytes = 4 + 4 + kDigestBytes + 4;
constexpr size_t kRecordHeaderBytes = 8;
constexpr u32 kMaxCallDepth = 1024;
constexpr u32 kMaxSwiLedger = 64;
constexpr u64 kFrameCycles = 280896;  // 228 lines of 1232 cycles
constexpr size_t kTimeBytes = 40;
constexpr size_t kMetaBytes = 24;

constexpr u32 tag(const char (&text)[5]) {
    return u32{u8(text[0])} | u32{u8(text[1])} << 8 | u32{u8(text[2])} << 16 | u32{u8(text[3])} << 24;
}

constexpr u32 kCpu = tag("CPU0");
constexpr u32 kBus = tag("BUS0");
constexpr u32 kIo = tag("IO_0");
constexpr u32 kAudio = tag("AUD0");
constexpr u32 kSave = tag("SAV0");
constexpr u32 kPpu = tag("PPU0");
constexpr u32 kMeta = tag("META");
constexpr u32 kTime = tag("TIME");
constexpr u32 kMods = tag("MODS");
constexpr u32 kRequired[] = {kCpu, kBus, kIo, kAudio, kSave, kPpu, kTime};
static_assert(kCpu == 0x30555043);

bool fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

bool has_providers(const ModStateRegistry* registry) { return registry != nullptr && !registry->empty(); }

// The digest text up to its end, at most 40 characters, zero padded.
std::array<u8, kDigestBytes> digest_field(const char* rom_sha1) {
    std::array<u8, kDigestBytes> field{};
    if (rom_sha1 == nullptr) return field;
    for (size_t i = 0; i < kDigestBytes && rom_sha1[i] != '\0'; ++i) field[i] = static_cast<u8>(rom_sha1[i]);
    return field;
}

// Writes one section straight into the container: its tag, its length
// (filled in once the payload is there) and the payload `write` puts after
// them. No section is built apart and copied.
template <typename Write>
void write_section(SnapshotWriter& container, u32 section_tag, Write&& write) {
    container.u32(section_tag);
    const size_t length_at = container.buffer.size();
    container.u32(0);
    write(container);
    const u32 length = static_cast<u32>(container.buffer.size() - length_at - 4);
    for (size_t i = 0; i < 4; ++i) container.buffer[length_at + i] = static_cast<u8>(length >> (8 * i));
}

void write_cpu(SnapshotWriter& w) {
    w.bytes(&g_cpu, sizeof g_cpu);
    const u32 depth = runtime_call_stack_depth();
    const u32* stack = runtime_call_stack_data();
    w.u32(depth);
    for (u32 i = 0; i < depth; ++i) w.u32(stack[i]);
    std::vector<RuntimeSwiContinuation> ledger;
    runtime_capture_swi_context(ledger);
    w.u32(static_cast<u32>(ledger.size()));
    for (const RuntimeSwiContinuation& entry : ledger) {
        w.u32(entry.continuation);
        w.u32(entry.swi_pc);
    }
}

void write_meta(SnapshotWriter& w, const SnapshotContext& context) {
    w.u64(context.steps != nullptr ? *context.steps : 0);
    w.u64(context.cycles != nullptr ? *context.cycles : 0);
    w.u64(context.frame != nullptr ? *context.frame : 0);
}

void write_time(SnapshotWriter& w, const RuntimeTimingContext& timing) {
    w.u64(timing.cycles);
    w.u64(timing.vblank_starts);
    w.u64(timing.yielded_vblank_start);
    w.u64(timing.pending_cycles);
    w.u64(static_cast<u64>(timing.event_budget));
}

// --- Reading ------------------------------------------------------------------

struct Span {
    u64 offset = 0;
    u64 size = 0;
    bool present = false;
};

// The payloads of the sections the machine knows, by tag.
class SectionIndex {
public:
    explicit SectionIndex(const u8* data) : data_(data) {}

    // The slot of a known tag, or null for any other tag.
    Span* slot(u32 section_tag) {
        for (size_t i = 0; i < kKnown.size(); ++i) {
            if (kKnown[i] == section_tag) return &spans_[i];
        }
        return nullptr;
    }
    bool has(u32 section_tag) const { return span(section_tag).present; }
    u64 size(u32 section_tag) const { return span(section_tag).size; }

    // A fresh reader over exactly the payload; over nothing when absent.
    SnapshotReader reader(u32 section_tag) const {
        const Span& s = span(section_tag);
        if (!s.present) return {};
        const u8* first = data_ + s.offset;
        return {first, first + s.size};
    }

private:
    static constexpr std::array<u32, 9> kKnown = {kCpu, kBus, kIo, kAudio, kSave, kPpu, kMeta, kTime, kMods};

    const Span& span(u32 section_tag) const {
        static const Span kAbsent;
        for (size_t i = 0; i < kKnown.size(); ++i) {
            if (kKnown[i] == section_tag) return spans_[i];
        }
        return kAbsent;
    }

    const u8* data_;
    std::array<Span, kKnown.size()> spans_{};
};

// Walks the section table from offset 52; true when it ends exactly at the
// end of the container with no tag twice.
bool index_sections(const u8* data, u64 size, u32 count, SectionIndex& index, std::string* error) {
    std::unordered_set<u32> other_tags;
    u64 at = kHeaderBytes;
    for (u32 i = 0; i < count; ++i) {
        if (size - at < kRecordHeaderBytes) return fail(error, "snapshot: truncated section header");
        SnapshotReader record(data + at, data + at + kRecordHeaderBytes);
        const u32 section_tag = record.u32();
        const u64 length = record.u32();
        if (length > size - at - kRecordHeaderBytes) return fail(error, "snapshot: section overruns file");
        const u64 payload = at + kRecordHeaderBytes;
        if (Span* span = index.slot(section_tag)) {
            if (span->present) return fail(error, "snapshot: duplicate section");
            *span = {payload, length, true};
        } else if (!other_tags.insert(section_tag).second) {
            return fail(error, "snapshot: duplicate section");
        }
        at = payload + length;
    }
    if (at != size) return fail(error, "snapshot: trailing container data");
    return true;
}

struct CpuSection {
    ArmCpuState registers{};
    u32 depth = 0;
    const u8* stack = nullptr;
    u32 ledger_count = 0;
    const u8* ledger = nullptr;
};

// The CPU section with its limits: at most 1024 return addresses, at most 64
// pending SWIs, nothing after the ledger.
bool parse_cpu(SnapshotReader& reader, CpuSection& cpu) {
    reader.bytes(&cpu.registers, sizeof cpu.registers);
    cpu.depth = reader.u32();
    if (!reader.ok || cpu.depth > kMaxCallDepth) return false;
    cpu.stack = reader.take(size_t{4} * cpu.depth);
    cpu.ledger_count = reader.u32();
    if (!reader.ok || cpu.ledger_count > kMaxSwiLedger) return false;
    cpu.ledger = reader.take(size_t{8} * cpu.ledger_count);
    return reader.ok && reader.remaining() == 0;
}

u32 load_u32(const u8* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }

bool deserialize_cpu(SnapshotReader& reader, bool apply) {
    CpuSection cpu;
    if (!parse_cpu(reader, cpu)) return false;
    if (!apply) return true;
    g_cpu = cpu.registers;
    u32 stack[kMaxCallDepth];
    for (u32 i = 0; i < cpu.depth; ++i) stack[i] = load_u32(cpu.stack + 4 * i);
    runtime_call_stack_restore(stack, cpu.depth);
    std::vector<RuntimeSwiContinuation> ledger(cpu.ledger_count);
    for (u32 i = 0; i < cpu.ledger_count; ++i) {
        ledger[i].continuation = load_u32(cpu.ledger + 8 * i);
        ledger[i].swi_pc = load_u32(cpu.ledger + 8 * i + 4);
    }
    runtime_restore_swi_context(ledger);
    return true;
}

RuntimeTimingContext parse_time(SnapshotReader reader) {
    RuntimeTimingContext timing{};
    timing.cycles = reader.u64();
    timing.vblank_starts = reader.u64();
    timing.yielded_vblank_start = reader.u64();
    timing.pending_cycles = reader.u64();
    timing.event_budget = static_cast<i64>(reader.u64());
    return timing;
}

void deserialize_meta(SnapshotReader& reader, const SnapshotContext& context) {
    const u64 steps = reader.u64();
    const u64 cycles = reader.u64();
    const u64 frame = reader.u64();
    if (context.steps != nullptr) *context.steps = steps;
    if (context.cycles != nullptr) *context.cycles = cycles;
    if (context.frame != nullptr) *context.frame = frame;
}

// Every test a load makes, in order; nothing in the machine changes here.
bool validate(const u8* data, u64 size, const SnapshotContext& context, SectionIndex& index, std::string* error) {
    if (context.bus == nullptr || context.ppu == nullptr) return fail(error, "snapshot: bus/ppu not wired");
    if (data == nullptr || size == 0) return fail(error, "snapshot: empty/unreadable memory state");
    if (size < 4 || std::memcmp(data, kMagic, 4) != 0) return fail(error, "snapshot: bad magic (not a GBAS file)");

    SnapshotReader header(data + 4, data + size);
    const u32 version = header.u32();
    if (version != kSnapshotVersion) {
        return fail(error, "snapshot: version mismatch (file v" + std::to_string(version) + ", runtime v" +
                               std::to_string(kSnapshotVersion) + ")");
    }
    u8 digest[kDigestBytes];
    header.bytes(digest, sizeof digest);
    if (context.rom_sha1 != nullptr && context.rom_sha1[0] != '\0') {
        const std::array<u8, kDigestBytes> expected = digest_field(context.rom_sha1);
        if (std::memcmp(digest, expected.data(), kDigestBytes) != 0) {
            return fail(error, "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)");
        }
    }
    const u32 count = header.u32();
    if (!header.ok) return fail(error, "snapshot: truncated header");
    if (count > (size - kHeaderBytes) / kRecordHeaderBytes) return fail(error, "snapshot: impossible section count");
    if (!index_sections(data, size, count, index, error)) return false;
    for (u32 required : kRequired) {
        if (!index.has(required)) return fail(error, "snapshot: missing required section");
    }

    if (has_providers(context.mod_registry) && !index.has(kMods)) {
        return fail(error, "snapshot: missing MODS section for active mod catalog");
    }
    if (index.has(kMods)) {
        ModStateRegistry empty_registry;
        const ModStateRegistry& registry = context.mod_registry != nullptr ? *context.mod_registry : empty_registry;
        SnapshotReader mods = index.reader(kMods);
        if (!registry.preflight(mods, error)) {
            if (error != nullptr && error->empty()) *error = "snapshot: MODS preflight failed";
            return false;
        }
    }

    if (index.size(kTime) != kTimeBytes) return fail(error, "snapshot: invalid timing section size");
    const RuntimeTimingContext timing = parse_time(index.reader(kTime));
    if (timing.pending_cycles > kFrameCycles || static_cast<u64>(timing.event_budget) > kFrameCycles) {
        return fail(error, "snapshot: invalid pending device timing");
    }
    SnapshotReader cpu = index.reader(kCpu);
    if (!deserialize_cpu(cpu, false)) return fail(error, "snapshot: invalid CPU continuation");
    if (!gba::GbaAudio::validate_snapshot(index.reader(kAudio))) return fail(error, "snapshot: invalid audio payload");

    // The machine's other sections are checked whole as well: a payload is
    // taken at its full length (or one of the older lengths of BUS0 and
    // SAV0) with every stored size and index inside its limits.
    if (!gba::GbaBus::validate_snapshot(index.reader(kBus))) return fail(error, "snapshot: invalid bus payload");
    if (!gba::GbaIo::validate_snapshot(index.reader(kIo))) return fail(error, "snapshot: invalid I/O payload");
    if (!context.bus->save.validate_snapshot(index.reader(kSave))) {
        return fail(error, "snapshot: invalid save memory payload");
    }
    if (!gba::GbaPpu::validate_snapshot(index.reader(kPpu))) {
        return fail(error, "snapshot: invalid picture processor payload");
    }
    if (index.has(kMeta) && index.size(kMeta) != kMetaBytes) return fail(error, "snapshot: invalid META section size");
    return true;
}

}  // namespace

bool save_state_bytes(std::vector<u8>* out, const SnapshotContext& context, std::string* error) {
    if (out == nullptr) return fail(error, "snapshot: output buffer not provided");
    if (context.bus == nullptr || context.ppu == nullptr) return fail(error, "snapshot: bus/ppu not wired");
    const std::array<u8, kDigestBytes> digest = digest_field(context.rom_sha1);

    const bool with_mods = has_providers(context.mod_registry);
    SnapshotWriter mods;
    if (with_mods && !context.mod_registry->serialize(mods, error)) return false;

    // The devices reach the clock before any section is written.
    RuntimeTimingContext timing{};
    if (context.bus == g_active_bus && context.ppu == g_active_ppu) {
        runtime_capture_state_timing(timing);
    } else {
        runtime_capture_timing_context(timing);
    }
    gba::GbaBus& bus = *context.bus;
    SnapshotWriter container;
    container.buffer.swap(*out);  // the caller's storage, reused
    container.buffer.clear();
    container.bytes(kMagic, sizeof kMagic);
    container.u32(kSnapshotVersion);
    container.bytes(digest.data(), digest.size());
    container.u32(with_mods ? 9 : 8);
    write_section(container, kCpu, write_cpu);
    write_section(container, kBus, [&](SnapshotWriter& w) { bus.serialize(w); });
    write_section(container, kIo, [&](SnapshotWriter& w) { bus.io.serialize(w); });
    write_section(container, kAudio, [&](SnapshotWriter& w) { bus.audio.serialize(w); });
    write_section(container, kSave, [&](SnapshotWriter& w) { bus.save.serialize(w); });
    write_section(container, kPpu, [&](SnapshotWriter& w) { context.ppu->serialize(w); });
    write_section(container, kMeta, [&](SnapshotWriter& w) { write_meta(w, context); });
    write_section(container, kTime, [&](SnapshotWriter& w) { write_time(w, timing); });
    if (with_mods) {
        write_section(container, kMods, [&](SnapshotWriter& w) { w.bytes(mods.buffer.data(), mods.buffer.size()); });
    }
    *out = container.take();
    return true;
}

bool save_state(const char* path, const SnapshotContext& context, std::string* error) {
    std::vector<u8> bytes;
    if (!save_state_bytes(&bytes, context, error)) return false;
    // What is at the path must be a file (or nothing): a folder, a device
    // or a pipe is never moved aside. A link is followed.
    std::string target, why;
    if (!platform::resolve_write_target(path, &target, &why)) return fail(error, "snapshot: " + why);
    const std::string temporary = target + ".tmp";
    bool created = false;
    platform::remove_file(temporary);
    if (!platform::write_file_synced(temporary, bytes.data(), bytes.size(), &why, &created,
                                     platform::CreateMode::kExclusive)) {
        // The temporary file is gone again; the target was never touched.
        return fail(error, (created ? "snapshot: write failed: " : "snapshot: cannot open for write: ") + temporary);
    }
    if (!replace_file_preserving(temporary, path, error)) {
        if (error != nullptr) error->insert(0, "snapshot: ");
        return false;
    }
    return true;
}

bool load_state_bytes(const u8* data, u64 size, const SnapshotContext& context, std::string* error) {
    SectionIndex index(data);
    if (!validate(data, size, context, index, error)) return false;

    gba::GbaBus& bus = *context.bus;
    SnapshotReader cpu = index.reader(kCpu);
    deserialize_cpu(cpu, true);
    SnapshotReader section = index.reader(kBus);
    bus.deserialize(section);
    section = index.reader(kIo);
    bus.io.deserialize(section);
    bus.refresh_waitstates();
    section = index.reader(kAudio);
    bus.audio.deserialize(section);
    section = index.reader(kSave);
    bus.save.deserialize(section);
    section = index.reader(kPpu);
    context.ppu->deserialize(section);
    if (index.has(kMeta)) {
        section = index.reader(kMeta);
        deserialize_meta(section, context);
    }
    if (index.has(kMods) && has_providers(context.mod_registry)) {
        section = index.reader(kMods);
        if (!context.mod_registry->restore(section, error)) {
            // The machine is already restored: going on would mix two states.
            korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kError,
                                        "snapshot: mod state restore failed after its preflight\n");
            std::abort();
        }
    }
    runtime_restore_timing_context(parse_time(index.reader(kTime)));
    return true;
}

bool load_state(const char* path, const SnapshotContext& context, std::string* error) {
    std::vector<u8> bytes;
    std::string why;
    switch (platform::read_regular_file(path, &bytes, &why, kSnapshotFileLimit)) {
        case platform::ReadResult::kRead:
            break;
        case platform::ReadResult::kNotRegular:
            return fail(error, "snapshot: " + why);
        case platform::ReadResult::kTooLarge:
            return fail(error, std::string("snapshot: file too large: ") + path);
        case platform::ReadResult::kMissing:
            return fail(error, std::string("snapshot: cannot open for read: ") + path);
        default:
            return fail(error, std::string(why.rfind("cannot open", 0) == 0 ? "snapshot: cannot open for read: "
                                                                             : "snapshot: read failed: ") +
                                   path);
    }
    if (bytes.empty()) return fail(error, std::string("snapshot: empty/unreadable: ") + path);
    return load_state_bytes(bytes.data(), bytes.size(), context, error);
}

}  // namespace korvane::debug
