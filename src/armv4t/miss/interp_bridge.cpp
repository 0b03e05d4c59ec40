#include "src/armv4t/miss/interp_bridge.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "machine/core/gba_bus.h"
#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/interpreter_step.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "src/armv4t/miss/miss_table.h"
#include "src/armv4t/miss/register_file_bridge.h"
#include "src/armv4t/miss/self_heal.h"
#include "src/platform/env.h"
#include "src/runtime/core/prefetched_pair.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_internal.h"
#include "src/runtime/core/runtime_control.h"
#include "src/runtime/core/runtime_timing.h"
#include "src/runtime/core/mod_function_hooks.h"
#include "src/runtime/core/overlay_requests.h"
#include "src/platform/log.h"

extern "C" {
int g_force_interp = 0;
}

namespace {

using armv4t::IrOp;

constexpr u64 kRunawayLimit = 200'000'000;
constexpr u32 kTraceDumpRecords = 96;
constexpr u32 kRingSize = 32;
constexpr u32 kIrqLogRecords = 8;
using armv4t::interp::kPsrDefinedBits;
static_assert(armv4t::psr_word(armv4t::cpsr_from_word(~0u)) == kPsrDefinedBits);

bool switch_on(const char* name) { return korvane::platform::env_switch(name); }

// A variable naming a file: counts when set and non-empty.
const char* path_variable(const char* name) {
    return korvane::platform::env_raw(name, korvane::platform::EnvEmpty::kIsUnset);
}

// One instruction straight on the runtime's register file, whose CPSR holds
// only defined bits, through the pass-through bus. Flattened: every operation
// and every access of the pass-through bus in line in one body (about 28 KiB
// of code) for both interpreter paths.
[[gnu::flatten]] int step_on_guest_registers(ForceInterpBus& bus, const armv4t::Instr& instr, unsigned* cycles) {
    return armv4t::Interpreter::step<ArmCpuState, ForceInterpBus>(g_cpu, bus, instr, cycles);
}

bool is_thumb(const ArmCpuState& cpu) { return (cpu.cpsr & armv4t::kPsrT) != 0; }

bool is_call(IrOp op) { return op == IrOp::bl || op == IrOp::blx || op == IrOp::bl_lo; }

korvane::InterpFastPaths g_fast_paths;

// Decoded instructions by (pc, Thumb); a slot answers only for the raw word
// it was decoded from, so rewritten code is decoded afresh. `tag`: the pc of
// the instruction held, with the Thumb state above it (decode_tag); an empty
// slot's tag names an address that maps to another slot, so it matches
// nothing.
struct DecodeSlot {
    u64 tag = 0;
    armv4t::Instr instr;
};
constexpr u32 kDecodeSlots = 2048;
constexpr u32 decode_slot_index(u32 pc) { return (pc >> 1) & (kDecodeSlots - 1); }
constexpr u64 decode_tag(u32 pc, bool thumb) { return u64{pc} | (u64{thumb} << 32); }
constexpr u64 kEmptyDecodeTag = 2;  // for slot 0, which it does not map to; 0 for every other
static_assert(decode_slot_index(u32{kEmptyDecodeTag}) != 0 && decode_slot_index(0) == 0);
DecodeSlot g_decode_memo[kDecodeSlots] = {{kEmptyDecodeTag, {}}};

// The forced step's instruction when the decode memo is off: read only until
// its step ends, before anything could step again.
std::optional<armv4t::Instr> g_forced_scratch;

[[gnu::noinline]] armv4t::Instr decode(u32 raw, u32 pc, bool thumb) {
    return thumb ? armv4t::ThumbDecoder::decode(static_cast<u16>(raw), pc) : armv4t::ArmDecoder::decode(raw, pc);
}

// The instruction word (a Thumb halfword zero-extended) at host bytes `p`.
[[gnu::always_inline]] inline u32 code_word(const u8* p, bool thumb) {
    if (thumb) {
        u16 half;
        std::memcpy(&half, p, sizeof half);
        return half;
    }
    u32 word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The instruction word at pc, as the machine bus reads it.
[[gnu::always_inline]] inline u32 fetch(gba::GbaBus& bus, u32 pc, bool thumb) {
    if (g_fast_paths.direct_fetch) {
        if (const u8* p = bus.code_pointer(pc, thumb ? 2 : 4)) return code_word(p, thumb);
    }
    return thumb ? u32{bus.read16(pc)} : bus.read32(pc);
}

// The host bytes of the last aligned window of plain memory (work RAM or the
// cartridge image as code_pointer gives it) a bridge run fetched from: words
// in it are read without asking the bus again. Held only while nothing but
// guest instructions that touch work RAM run (nothing else can remap the
// cartridge); any other step drops it.
struct FetchWindow {
    static constexpr u32 kSpan = 1024;
    u32 begin = 0;
    u32 room = 0;  // offsets from `begin` a word can be read at; 0 holds no address
    const u8* host = nullptr;

    void drop() { room = 0; }
};

// Makes `window` hold pc when plain memory there allows (and the window is
// switched on); false when it cannot.
bool move_window(const gba::GbaBus& bus, u32 pc, FetchWindow& window) {
    u32 begin = 0, end = 0;
    const u8* host = g_fast_paths.fetch_window ? bus.code_run(pc, FetchWindow::kSpan, &begin, &end) : nullptr;
    if (host == nullptr || pc + 4 > end) return false;
    window = {begin, end - begin - 3, host};
    return true;
}

[[gnu::always_inline]] inline u32 fetch(gba::GbaBus& bus, u32 pc, bool thumb, FetchWindow& window) {
    if (pc - window.begin >= window.room) [[unlikely]] {
        if (!move_window(bus, pc, window)) return fetch(bus, pc, thumb);
    }
    return code_word(window.host + (pc - window.begin), thumb);
}

// What the bus's answer to an instruction fetch from the cartridge depends
// on besides the address: a window of the cartridge image stays good while
// none of it changes.
struct CartridgeFetchKey {
    const gba::GbaBus* bus = nullptr;
    const u8* rom = nullptr;
    size_t rom_size = 0;
    bool paged = false;
    bool eeprom = false;
    RomRead16Override read16 = nullptr;
    RomRead32Override read32 = nullptr;

    [[gnu::always_inline]] bool holds(const gba::GbaBus& now) const {
        return bus == &now && rom == now.rom && rom_size == now.rom_size && paged == now.matrix.active &&
               eeprom == now.save.eeprom_enabled && read16 == g_rom_read16_override &&
               read32 == g_rom_read32_override;
    }
};

// The forced step's window of the cartridge image: kept from step to step
// for as long as its key holds. (Work RAM is read straight through
// code_pointer, which costs no more.)
struct ForcedFetchWindow {
    CartridgeFetchKey key;
    FetchWindow window;
};
ForcedFetchWindow g_forced_window;

[[gnu::noinline]] u32 forced_fetch_refill(gba::GbaBus& bus, u32 pc, bool thumb) {
    g_forced_window.key = {&bus,          bus.rom, bus.rom_size, bus.matrix.active, bus.save.eeprom_enabled,
                           g_rom_read16_override, g_rom_read32_override};
    g_forced_window.window.drop();
    return fetch(bus, pc, thumb, g_forced_window.window);
}

// `key_checked`: the key was found to hold earlier in a run of calm steps,
// which leave it as it was; set once it holds.
[[gnu::always_inline]] inline u32 forced_fetch(gba::GbaBus& bus, u32 pc, bool thumb, bool& key_checked) {
    const FetchWindow& window = g_forced_window.window;
    if (key_checked && pc - window.begin < window.room) [[likely]] {
        return code_word(window.host + (pc - window.begin), thumb);
    }
    if (pc < 0x08000000 || !g_fast_paths.fetch_window) return fetch(bus, pc, thumb);
    if (pc - window.begin < window.room && g_forced_window.key.holds(bus)) {
        key_checked = true;
        return code_word(window.host + (pc - window.begin), thumb);
    }
    key_checked = true;
    return forced_fetch_refill(bus, pc, thumb);
}

[[gnu::always_inline]] inline const armv4t::Instr& decode_memo(u32 raw, u32 pc, bool thumb,
                                                                std::optional<armv4t::Instr>& scratch) {
    if (!g_fast_paths.decode_memo) return scratch.emplace(decode(raw, pc, thumb));
    DecodeSlot& slot = g_decode_memo[decode_slot_index(pc)];
    const u64 tag = decode_tag(pc, thumb);
    if (slot.tag != tag || slot.instr.raw != raw) [[unlikely]] {
        slot.instr = decode(raw, pc, thumb);
        slot.tag = tag;
    }
    return slot.instr;
}

int has_static_entry(u32 pc, int thumb) {
    return g_fast_paths.static_entry_cache ? korvane::runtime_has_static_entry_quick(pc, thumb)
                                           : runtime_has_static_entry(pc, thumb);
}

// Translated code the bridge hands over to: a static entry, or an overlay
// that a drain made active while the bridge ran. `overlays_on`: what
// overlay_enabled() answers (asked by the caller, which may keep the answer
// while only guest instructions run).
int has_translated_entry(u32 pc, int thumb, bool overlays_on) {
    if (has_static_entry(pc, thumb) != 0) return 1;
    return overlays_on && korvane::overlay_query(pc, thumb != 0, nullptr) ? 1 : 0;
}

// Whether an address may have translated code at all: not while the program
// has no entry and no overlay service runs.
[[gnu::always_inline]] inline bool translated_code_possible(bool overlays_on) {
    return !g_fast_paths.static_entry_cache || overlays_on || korvane::g_program_entries != 0;
}

// ---- Pre-decoded blocks. ----

using BlockStep = armv4t::interp::StepHandler<ArmCpuState, ForceInterpBus>;

struct BlockInstr {
    armv4t::Instr instr;
    BlockStep step;       // the step of instr.op
    u32 next = 0;         // the address after it, where a run in sequence goes on
    bool stores = false;  // it may write memory
    // For a loop's plain rounds (see prepare_round_cycles): where the step
    // reports its cycles, null when every step of the instruction costs
    // `cycles` under the block's cycles epoch (constant_step_cycles), which
    // else holds what the last step reported; and what a conditional branch
    // costs more when it is taken (constant_branch_cycles).
    unsigned* cycles_out = nullptr;
    unsigned cycles = 0;
    unsigned branched_extra = 0;
};

// A straight run of instructions decoded from plain memory at `pc`, each with
// its step function. An instruction runs from here only while the word at its
// address is still the one it was decoded from; a rewritten one drops the
// block. `users`: the runs stepping through it now (a nested run leaves such
// a slot alone). `stops`: bit i set when a bridge run of the kind
// `stops_kind` (see StopsKind) stops after instruction i if it goes on in
// sequence (its stop address, or translated code there), while the entry
// generation, the state epoch and the run's answers stamp are those noted.
//
// With trusted words, the words are compared once per entry generation
// (`trusted_generation`: only guest instructions and device steps, whose
// writes the work RAM counters count, ran within one) and again whenever the
// write counters of the work RAM pages under them changed (`first_page` and
// `last_page`, whose sum was `pages_stamp` when the words last matched).
// Words in the cartridge, which neither guest stores nor device steps
// change, are compared once per bridge run (`trusted_run`) while what a
// fetch there reads through (`cartridge`) stays as it was.
struct Block {
    static constexpr u32 kLength = 32;  // no more than the bits of a u32 mask
    u32 pc = 1;  // 1: empty (no instruction lies at an odd address)
    bool thumb = false;
    u32 count = 0;
    u32 users = 0;
    u32 stops = 0;
    u64 stops_kind = 0;
    u64 stops_generation = 0;
    u64 stops_state_epoch = 0;
    u64 stops_answers = 0;
    const u64* first_page = nullptr;
    const u64* last_page = nullptr;
    u64 pages_stamp = 0;
    u64 trusted_generation = 0;
    u64 trusted_run = 0;
    CartridgeFetchKey cartridge;
    u32 store_mask = 0;  // bit i set when instruction i may write memory
    // What one visit of run_blocks found for the block, fixed until the visit
    // ends: `checked_in`, the visit (0: none); the instructions after which
    // the run may stop and those watched (see run_blocks).
    u64 checked_in = 0;
    u32 maybe_stops = 0;
    u32 watched = 0;
    // The transfer its last instruction made (see BridgeRun::take_branch):
    // R15 and the Thumb state it left, known in visit `taken_visit` not to
    // stop the run; and the block last found there, a slot that answers only
    // while it holds that address and state.
    u64 taken_visit = 0;
    u32 taken_pc = 1;
    bool taken_thumb = false;
    Block* taken_block = nullptr;
    // The wait epoch (see forced_wait_epoch) its instructions' constant
    // cycles were found under; 0 while none were.
    u32 cycles_epoch = 0;
    // Under that epoch, when every instruction's cycles are constant (none
    // then touches memory or writes r15 but the last, a branch): what a
    // round costs at most (`round_cycles`) and what its instructions before
    // the last cost (`lead_cycles`); round_cycles 0 otherwise.
    u32 round_cycles = 0;
    u32 lead_cycles = 0;
    BlockInstr instrs[kLength];
};
constexpr u32 kBlocks = 512;
Block g_blocks[kBlocks];

// forced_wait_epoch, for the bridge's blocks.
u32 bridge_wait_epoch(const gba::GbaBus& bus);

// What a block's stops depend on from the run stepping through it (its stop
// address, entry and rule) besides the answers its stamps follow: runs alike
// in these share the stops they found, under the number of their kind. The
// kinds of the last few runs are kept; one that comes back after it was
// dropped, or after the fast paths changed, is numbered afresh, and so is
// every run while the overlay service runs.
struct StopsKind {
    u32 stop = 0;
    u32 entry_pc = 0;
    bool irq_continuation = false;
    bool top_level = false;
    bool operator==(const StopsKind&) const = default;
};
struct StopsKindSlot {
    StopsKind kind;
    u64 number = 0;  // 0: empty
};
constexpr u32 kStopsKindSlots = 8;
StopsKindSlot g_stops_kinds[kStopsKindSlots];
u32 g_stops_kind_next = 0;
u64 g_stops_kind_numbers = 0;

u64 stops_kind_number(const StopsKind& kind) {
    for (const StopsKindSlot& slot : g_stops_kinds) {
        if (slot.number != 0 && slot.kind == kind) return slot.number;
    }
    StopsKindSlot& slot = g_stops_kinds[g_stops_kind_next];
    g_stops_kind_next = (g_stops_kind_next + 1) % kStopsKindSlots;
    slot = {kind, ++g_stops_kind_numbers};
    return slot.number;
}

// Moves on whenever code other than calm guest instructions may have run
// (a slow step, the checks before an instruction, a new run): cached
// "translated code here" answers of blocks outside work RAM hold only within
// one generation.
u64 g_entry_generation = 1;

// Bridge runs started in this process: each run's number.
u64 g_bridge_runs = 0;

// Numbers of visits of run_blocks (see BridgeRun::visit_number).
u64 g_block_visits = 0;

// What a block's checks depend on besides the block: a visit of run_blocks
// keeps the number of the last visit that found them the same.
struct VisitInputs {
    u64 run = 0;
    u64 generation = 0;
    u64 state_epoch = 0;
    u64 answers = 0;
    bool overlays_on = false;
    bool ram_entries_live = false;
    bool operator==(const VisitInputs&) const = default;
};

// The write counter of code outside work RAM, which guest stores never
// change (only host code can, and it moves the entry generation on).
const u64 kNeverWritten = 0;

// What "translated code here" answers depend on besides the address and
// the state epoch, as last seen; the answers epoch moves on when it changes.
struct AnswerInputs {
    bool overlays_on = false;
    u64 overlay_set = 0;
    u64 program_epoch = 0;
    bool operator==(const AnswerInputs&) const = default;
};
AnswerInputs g_answer_inputs;
u64 g_answers_epoch = 1;

u64 answers_epoch_now(bool overlays_on) {
    const AnswerInputs now{overlays_on, overlays_on ? korvane::overlay_set_stamp() : 0,
                           korvane::runtime_program_epoch()};
    if (!(now == g_answer_inputs)) {
        g_answer_inputs = now;
        ++g_answers_epoch;
    }
    return g_answers_epoch;
}

// Whether an instruction may write memory.
bool may_store(IrOp op) {
    return op == IrOp::str || op == IrOp::strb || op == IrOp::strh || op == IrOp::stm || op == IrOp::swp ||
           op == IrOp::swpb;
}

// Whether an instruction ends a block: it may write r15 or leave the
// interpreter's hands. Besides its destination, r15 as a written-back base
// or as the low half of a long product (encodings whose result the hardware
// leaves unpredictable) ends it too, so that no other instruction of a block
// can write r15.
bool ends_block(const armv4t::Instr& in) {
    const bool long_multiply = in.op == IrOp::umull || in.op == IrOp::umlal || in.op == IrOp::smull ||
                               in.op == IrOp::smlal;
    return in.is_branch || in.writes_pc || in.undefined || in.op == IrOp::swi || in.op == IrOp::bx ||
           in.op == IrOp::bl_lo || in.op == IrOp::msr || (in.op == IrOp::ldm && (in.reg_list & 0x8000) != 0) ||
           in.rd == 15 || (in.writeback && in.base == 15) || (in.block_writeback && in.block_base == 15) ||
           (long_multiply && in.rn == 15);
}

// Whether `address` lies in work RAM (EWRAM or IWRAM), where code can be
// rewritten.
constexpr bool in_work_ram(u32 address) { return (address >> 24) == 0x2 || (address >> 24) == 0x3; }

// A block of work RAM found rewritten is put aside rather than dropped:
// its pc with bit 0 set, which no lookup asks for, keeps its place (see
// find_block). Any other block is dropped.
void put_aside(Block& block) {
    block.pc = g_fast_paths.block_versions && in_work_ram(block.pc) ? block.pc | 1 : 1;
}

// A block of work RAM may lie in any of these slots (its own, where every
// other block lies, and the slots kBlocks / kBlockWays apart from it), so
// that code rewritten in turn to a few routines keeps a block for each.
constexpr u32 kBlockWays = 4;

// Whether the words of `block` are those at its addresses now.
bool words_hold_now(gba::GbaBus& bus, const Block& block, u32 pc) {
    for (u32 i = 0; i < block.count; ++i) {
        const BlockInstr& entry = block.instrs[i];
        if (entry.instr.pc != pc + i * (block.thumb ? 2 : 4)) return false;
        if (fetch(bus, entry.instr.pc, block.thumb) != entry.instr.raw) return false;
    }
    return true;
}

// What a block's runs found about its stops and transfers, forgotten when
// its words are decoded again.
void forget_findings(Block& block) {
    block.stops_kind = 0;
    block.trusted_generation = 0;
    block.trusted_run = 0;
    block.checked_in = 0;
    block.taken_visit = 0;
    block.taken_block = nullptr;
}

// The slot a block of work RAM at (pc, thumb) is found or decoded in
// (kBlockWays): one holding it, else one holding a block put aside there
// whose words hold again, taken back (*revived), else the first empty one,
// one put aside, or its own slot when no run steps through it; null when
// none is free.
Block* work_ram_slot(gba::GbaBus& bus, u32 home, u32 pc, bool thumb, bool* revived) {
    Block* empty = nullptr;
    Block* aside = nullptr;
    for (u32 way = 0; way < kBlockWays; ++way) {
        Block& b = g_blocks[home ^ (way * (kBlocks / kBlockWays))];
        if (b.thumb == thumb && b.pc == pc) return &b;
        if (b.users != 0) continue;
        if (b.thumb == thumb && b.pc == (pc | 1) && words_hold_now(bus, b, pc)) {
            *revived = true;
            return &b;
        }
        if (b.pc == 1) {
            if (empty == nullptr) empty = &b;
        } else if ((b.pc & 1) != 0 && aside == nullptr) {
            aside = &b;
        }
    }
    if (empty != nullptr) return empty;
    if (aside != nullptr) return aside;
    return g_blocks[home].users == 0 ? &g_blocks[home] : nullptr;
}

// The block at (pc, thumb), decoded now when the slot holds another one and
// no run is stepping through it; null when none can be had (code outside
// plain memory, a busy slot).
Block* find_block(gba::GbaBus& bus, u32 pc, bool thumb, bool* decoded) {
    const u32 home = ((pc >> 1) ^ (pc >> 11)) & (kBlocks - 1);
    *decoded = false;
    if (g_blocks[home].pc == pc && g_blocks[home].thumb == thumb) return &g_blocks[home];
    Block* slot = &g_blocks[home];
    if (g_fast_paths.block_versions && in_work_ram(pc)) {
        bool revived = false;
        slot = work_ram_slot(bus, home, pc, thumb, &revived);
        if (slot == nullptr) return nullptr;
        if (revived) {
            // Decoded from the words there now, as a block just decoded is;
            // what it found about stops and transfers is asked again.
            Block& block = *slot;
            block.pc = pc;
            forget_findings(block);
            *decoded = true;
            return &block;
        }
        if (slot->pc == pc) return slot;
    } else if (slot->users != 0) {
        return nullptr;
    }
    Block& block = *slot;
    const u32 width = thumb ? 2 : 4;
    u32 count = 0;
    block.store_mask = 0;
    for (u32 at = pc; count < Block::kLength; at += width) {
        const u8* p = bus.code_pointer(at, width);
        if (p == nullptr) break;
        BlockInstr& entry = block.instrs[count];
        armv4t::Instr& in = entry.instr;
        in = decode(code_word(p, thumb), at, thumb);
        entry.step = armv4t::interp::step_handler<ArmCpuState, ForceInterpBus>(in);
        entry.next = (at + width) & ~1u;
        entry.stores = may_store(in.op);
        if (entry.stores) block.store_mask |= 1u << count;
        ++count;
        if (ends_block(in)) break;
    }
    if (count == 0) {
        block.pc = 1;
        return nullptr;
    }
    block.pc = pc;
    block.thumb = thumb;
    block.count = count;
    forget_findings(block);
    block.cycles_epoch = 0;
    *decoded = true;
    return &block;
}

// Marks a block in use for the lifetime of the guard.
struct BlockUse {
    explicit BlockUse(Block& b) : block(b) { ++block.users; }
    ~BlockUse() { --block.users; }
    BlockUse(const BlockUse&) = delete;
    BlockUse& operator=(const BlockUse&) = delete;
    Block& block;
};

// Whether a mod hook takes the call at pc: asked only while hooks exist.
bool mod_hook_takes(u32 pc, bool thumb) {
    if (g_fast_paths.inline_checks && !mod_function_hooks_enabled()) return false;
    return gba_mod_function_entry(pc, thumb ? 1 : 0, &g_cpu) != 0;
}

[[gnu::noinline]] bool ask_yield_check() {
    struct Active {
        Active() { g_runtime_force_interp_step_active = 1; }
        ~Active() { g_runtime_force_interp_step_active = 0; }
    } active;
    return runtime_should_yield();
}

// The conditions of the attention word that take the interpreter's yield
// check off its common path: all of the yield check's but the
// force-interpret hook, which the interpreter paths do not consult, and the
// halted flag, which the common path answers with.
inline constexpr u32 kInterpYieldAttention =
    kRuntimeAttentionYield & ~(kRuntimeAttentionForceHook | kRuntimeAttentionHalted);

// Whether the yield check can answer from the halted flag alone (see
// yield_check_quiet): nothing in the attention word asks for it, the PC is
// past the BIOS and no break address is set (read here, so that one set from
// outside is seen at the next instruction); with in-line checks off, never.
[[gnu::always_inline]] inline bool yield_check_quiet() {
    return g_fast_paths.inline_checks && (g_runtime_attention & kInterpYieldAttention) == 0 &&
           g_cpu.R[15] > 0x3FFF && g_runtime_break_pc.load(std::memory_order_relaxed) == 0;
}

// Asks the yield check as the interpreter paths do: without consulting the
// force-interpret hook. `quiet`: what yield_check_quiet() answers now.
[[gnu::always_inline]] inline bool yield_requested(bool quiet) {
    if (quiet) [[likely]] {
        const gba::GbaBus* bus = g_active_bus;
        return bus != nullptr && bus->io.halted;
    }
    return ask_yield_check();
}

[[gnu::always_inline]] inline void tick_labelled(const char* label, u32 cycles) {
    g_tick_ctx = label;
    if (g_fast_paths.inline_checks) {
        runtime_tick_fast(cycles);
    } else {
        runtime_tick(cycles);
    }
    g_tick_ctx = "gen";
}

void flush_deferred_ticks(korvane::DeferredTicks& deferred) {
    const u32 cycles = deferred.cycles;
    deferred.cycles = 0;
    tick_labelled("bridge", cycles);
}

// Whether the ticks of instructions that touch nothing but work RAM may wait:
// while nothing but a device step (which the event budget foretells) could
// make a tick do more than count, and nothing between two instructions reads
// the clock. Asked again after every tick that is made. (Observed addresses
// leave them waiting: a transfer to one settles the clock before the
// dispatch observer hears of it.)
bool ticks_may_wait(const gba::GbaBus& bus) {
    return g_fast_paths.deferred_ticks && !g_session_execution && g_runtime_shadow_tick == 0 &&
           g_active_bus == &bus && g_active_ppu != nullptr && korvane::runtime_timing::g_probe_hi == 0 &&
           !g_host_service_hook && bus.io.dma_steal_cycles == 0 && (bus.io.ie() & bus.io.if_reg()) == 0 &&
           !mod_function_hooks_enabled() && g_runtime_insn_trace == 0 && g_runtime_bus_read_override == nullptr &&
           bus.observer == nullptr;
}

// A halted CPU in the BIOS shows the BIOS word its pipeline holds.
void latch_bios_if_halted(gba::GbaBus& bus) {
    const u32 pc = g_cpu.R[15];
    if (bus.io.halted && pc <= 0x3FFF) bus.bios_latch = bus.prefetch_word(pc, (g_cpu.cpsr & CPSR_T_BIT) != 0);
}

// Whether `target` (bit 0 clear) is one of the observed addresses.
[[gnu::always_inline]] inline bool observed_address(u32 target) {
    const u32 n = g_runtime_observed_pc_count < 4 ? g_runtime_observed_pc_count : 4;
    for (u32 i = 0; i < n; ++i) {
        if (g_runtime_observed_pcs[i] == target) return true;
    }
    return false;
}

// An interpreted transfer of control (a taken branch, call or return; not an
// exception entry or return) to one of the observed addresses reaches the
// dispatch observer, as dispatch tells it of entering translated code there.
void observe_transfer(u32 target, bool thumb) {
    const u32 n = g_runtime_observed_pc_count < 4 ? g_runtime_observed_pc_count : 4;
    for (u32 i = 0; i < n; ++i) {
        if (g_runtime_observed_pcs[i] != target) continue;
        if (g_runtime_dispatch_observer != nullptr) g_runtime_dispatch_observer(target, thumb ? 1 : 0);
        return;
    }
}

// Interpreted polling loops: a taken backward branch to `target` after a
// read of DISPSTAT or VCOUNT (g_idle_poll_disturbs moved since the last one)
// or of a timer counter (g_idle_timer_polls moved, and the elision has not
// turned the site down) reaches the idle-loop elision as translated code's
// does, clock settled; loops that poll nothing are not asked about. The
// iterations it skips count as interpreted: the instruction count stays
// what running them would make it.
u64 g_poll_mark = 0;
u64 g_timer_poll_mark = 0;
// A site turned down counts the visit once: its mark moves on.
[[gnu::noinline]] bool timer_polled_since_backedge(u32 target) {
    if (!korvane::runtime_control::idle_site_rejected(target)) return true;
    g_timer_poll_mark = g_idle_timer_polls;
    return false;
}
[[gnu::always_inline]] inline bool polled_since_backedge(u32 target) {
    return g_idle_poll_disturbs != g_poll_mark ||
           (g_idle_timer_polls != g_timer_poll_mark && timer_polled_since_backedge(target & ~1u));
}
// `insns`: the instructions interpreted so far. The instructions the
// iterations skipped would have run.
[[gnu::noinline]] u64 interpreted_backedge(u32 target, u64 insns) {
    g_poll_mark = g_idle_poll_disturbs;
    g_timer_poll_mark = g_idle_timer_polls;
    return korvane::runtime_control::idle_backedge_interpreted(target, insns);
}

// Targets of interpreted calls and loop branches that have no translated
// code, counted by (pc, Thumb): one taken kHotTransfers times is handed to
// the overlay service to compile (code in work RAM from a snapshot taken
// then), once while it stays in its slot and, in work RAM, while the page
// it lies on is not written: rewritten code is counted again (it may be a
// content that comes back, which the service compiles too).
struct HotSlot {
    u32 key = 1;  // pc | Thumb; 1 when empty
    u32 count = 0;
    u64 writes = 0;  // the write counter of the target's page when it was handed over
};
constexpr u32 kHotSlots = 1024;
constexpr u32 kHotTransfers = 32;
HotSlot g_hot_targets[kHotSlots];

// The write counter of the work RAM page `target` lies on; 0 elsewhere.
u64 target_writes(u32 target) {
    const u32 region = target >> 24;
    if ((region != 0x02 && region != 0x03) || g_active_bus == nullptr) return 0;
    return g_active_bus->ram_writes[gba::ram_write_page(target)];
}

// Counts a transfer to `target`; true when it was asked to compile now and
// came back compiled (an overlay may take over there from now on).
bool count_hot_target(u32 target, bool thumb) {
    const u32 key = (target & ~1u) | (thumb ? 1u : 0u);
    HotSlot& slot = g_hot_targets[((target >> 1) ^ (target >> 11)) & (kHotSlots - 1)];
    if (slot.key != key) slot = {key, 0, 0};
    if (slot.count > kHotTransfers) {
        if (target_writes(target) == slot.writes) return false;
        slot.count = 0;
    }
    if (++slot.count <= kHotTransfers) return false;
    slot.writes = target_writes(target);
    return korvane::overlay_request_hot_compile(target & ~1u, thumb);
}

// Whether count_hot_target(target, thumb) would change nothing now (and
// answer false): its slot holds the target, counted past the limit, and its
// page was not written since.
bool hot_target_counted(u32 target, bool thumb) {
    const u32 key = (target & ~1u) | (thumb ? 1u : 0u);
    const HotSlot& slot = g_hot_targets[((target >> 1) ^ (target >> 11)) & (kHotSlots - 1)];
    return slot.key == key && slot.count > kHotTransfers && target_writes(target) == slot.writes;
}

// A record of the ring: `repeats` transfers alike (a loop's rounds, no more
// than the runaway limit), the last at instruction count `index` and each
// `step` instructions after the one before.
struct Transfer {
    u32 from;
    u32 to;
    u64 index;
    u32 repeats;
    u8 step;
    char kind;  // 'S' SWI, 'I' IRQ during the tick, 'C' call, 'B' other
};
static_assert(sizeof(Transfer) == 24 && kRunawayLimit <= ~u32{0});

// One bridge run. Runs nest (a SWI or IRQ inside a run may miss again), so
// all of this lives on the stack of its call.
class BridgeRun {
public:
    BridgeRun(gba::GbaBus& bus, u32 pc, u32 thumb, u32 stop_pc, u64 budget)
        : bus_(bus), entry_pc_(pc), entry_thumb_(thumb), budget_(budget) {
        depth_ = runtime_call_stack_depth();
        top_level_ = depth_ == 0;
        if (stop_pc != 0) {
            stop_ = stop_pc & ~1u;
            caller_stop_ = true;
        } else if (depth_ > 0) {
            stop_ = runtime_call_stack_data()[depth_ - 1] & ~1u;
            // Inside a handler a frame above the floor is a call the handler's
            // side made (the BIOS's into the handler, say): the run is that
            // call's, which ends at its return like any other.
            irq_continuation_ = g_irq_nest_depth != 0 && depth_ <= runtime_call_stack_floor();
        } else {
            stop_ = g_cpu.R[14] & ~1u;
            note_top_level_entry();
            irq_continuation_ = g_irq_nest_depth != 0;
        }
        // With the overlay service running, every run finds its blocks' stops
        // afresh (the service compiles what the runs count hot, at their pace).
        stops_kind_ = overlays_on_ ? ++g_stops_kind_numbers
                                   : stops_kind_number({stop_, entry_pc_, irq_continuation_, top_level_});
    }

    int run();

private:
    enum class End { kNone, kStop, kOuterFrame };

    [[gnu::noinline]] bool run_blocks(int* result);
    [[gnu::noinline]] std::optional<int> after_step(IrOp op, u32 comment, u32 cur, bool thumb, u32 mode_before, int status,
                                  unsigned cycles);
    inline bool translated_code_at(u32 pc, bool thumb) const;
    [[gnu::noinline]] bool translated_code_asked(u32 pc, bool thumb) const;
    bool block_words_hold(Block& block);
    void note_words_hold(Block& block);
    bool cartridge_words_hold(Block& block) const;
    bool check_block(Block& block, u64 visit);
    // Whether run_blocks decodes the block at `cur`, whose words were found
    // rewritten, afresh at once rather than leaving its instruction to the
    // general loop: when no other run steps through it and it was not just
    // decoded there (`redecoded`, which then becomes cur).
    bool redecode_at(const Block& block, u32 cur, u32& redecoded) const {
        if (!g_fast_paths.rewritten_blocks_redecoded || block.users != 1 || redecoded == cur) return false;
        redecoded = cur;
        return true;
    }
    // The number of this visit of run_blocks: the last one's, unless what a
    // block's checks depend on changed since.
    u64 visit_number() {
        const VisitInputs now{run_number_,  g_entry_generation, g_runtime_state_epoch,
                              answers_stamp_, overlays_on_,      ram_entries_live_};
        if (!(now == visit_inputs_)) {
            visit_inputs_ = now;
            visit_ = ++g_block_visits;
        }
        return visit_;
    }
    // What one pass through a block keeps fixed (see run_blocks).
    struct BlockPass {
        const u8* words;
        u32 stops;
        u32 maybe_stops;
        u32 watched;
        u32 last;
        i64 room;
        u32 entry_pc;
    };
    static constexpr int kBlockNext = 0;
    static constexpr int kBlockLeft = 1;
    static constexpr int kBlockEnded = 2;
    static constexpr int kBlockOn = 3;     // the pass goes on (after_watched)
    static constexpr int kBlockAgain = 4;  // the run goes on at the start of the same block (take_branch)
    static constexpr int kSpanStopped = 5;  // a span of steps stopped, its last step's branch not yet taken
    template <bool kThumb, bool kTrusted>
    [[gnu::always_inline]] int run_block(Block& block, const BlockPass& pass, int* result);
    template <bool kThumb>
    [[gnu::noinline]] int leave_block(const BlockInstr& entry, u32 i, u32 mode_before, int status, unsigned cycles,
                                      int* result);
    // What ended a span of steps (see step_span), and what a loop to the
    // block's start after it needs (see loop_block).
    struct SpanEnd {
        // Whether a branch back to the block's start at the end of the span
        // may go round in place, with the pass's mode before it and result.
        bool loops;
        u32 mode_before;
        int* result;
        // The last step's status and cycles; what take_branch (or go_round
        // for it) answered once the branch was taken, else kSpanStopped.
        int status;
        unsigned cycles;
        int passed;
        i64 left;    // the room left, while go_round takes the branch
        bool plain;  // go_round found the common loop (see loop_block)
    };
    [[gnu::noinline]] const BlockInstr* step_span(Block& block, const BlockInstr* entry, const BlockInstr* until,
                                                  i64& room, SpanEnd& end);
    [[gnu::noinline]] bool go_round(Block& block, const BlockInstr& entry, SpanEnd& end);
    [[gnu::noinline]] const BlockInstr* loop_block(Block& block, const BlockInstr* last, i64& room, SpanEnd& end);
    [[gnu::noinline]] const BlockInstr* plain_rounds(Block& block, const BlockInstr* last, i64& room, SpanEnd& end,
                                                     u64& rounds, u64 most_rounds);
    void prepare_round_cycles(Block& block);
    void note_rounds(const Block& block, u64 rounds);
    template <bool kThumb>
    [[gnu::noinline]] int take_branch(Block& block, const BlockInstr& entry, u32 i, u32 mode_before, int status,
                                      unsigned cycles, int* result);
    // Whether the stop rule's answer for a transfer depends on nothing but
    // its target, the run and translated_code_at: not under the outer-frame
    // rule, which follows the shadow stack.
    bool stop_rule_by_target() const { return irq_continuation_ || top_level_ || caller_stop_ || depth_ < 2; }
    // The innermost frame outside the run's own whose return address is
    // `pc`, or -1: only such a target has an outer-frame answer that follows
    // the shadow stack.
    i64 outer_frame_returning_to(u32 pc) const {
        for (i64 k = static_cast<i64>(depth_) - 2; k >= static_cast<i64>(floor_); --k) {
            if ((saved_stack_[static_cast<size_t>(k)] & ~1u) == pc) return k;
        }
        return -1;
    }
    bool answer_holds_for_visit(u32 pc) const;
    template <bool kThumb, bool kTrusted>
    [[gnu::always_inline]] int after_watched(Block& block, const BlockPass& pass, u32 i, int* result);
    // Cycles that may still join the sum before the devices must step: the
    // event budget less the sum (which every summed instruction keeps, and
    // which a settled clock or skipped idle iterations change).
    i64 room_left() const { return ticks_may_wait_ ? g_event_budget - i64{deferred_.cycles} : 0; }
    // Counts `n` instructions of a pass through a block as run.
    void count_run(u32 n) {
        insns_ += n;
        insns_since_frame_ += n;
    }

    bool calm_again();
    void note_top_level_entry();
    void announce_entry() const;
    void record(u32 from, u32 to, char kind);
    // A transfer out of sequence from `cur` to `next`: the shadow stack of
    // interpreted calls and the ring (a SWI records itself where it is taken).
    [[gnu::always_inline]] void note_transfer(IrOp op, int status, u32 cur, u32 next) {
        // The observer hears of it before the next instruction, outside calm runs.
        reached_by_transfer_ = status == armv4t::kStepBranched && observed_address(next);
        if (reached_by_transfer_) calm_ = false;
        while (!shadow_.empty() && (shadow_.back() & ~1u) == next) shadow_.pop_back();
        if (is_call(op)) {
            record(cur, next, 'C');
            shadow_.push_back(g_cpu.R[14]);
        } else if (status != armv4t::kStepSwi) {
            record(cur, next, 'B');
        }
    }
    End stop_rule(IrOp op, int status, u32 mode_before, u32 cur, u32 next, u32 sequential);
    // What hand_over did with a transfer.
    enum class Handover { kNone, kReturned, kEnded };
    Handover hand_over(IrOp op, int status, u32 next, int* result);
    // Counts the transfer of `op` to R[15] toward compiling its target (a
    // call's, or a loop branch's) when overlays run.
    void count_transfer(IrOp op, u32 cur, u32 next) {
        if (!overlays_on_ || !(is_call(op) || (op == IrOp::b && next <= cur))) return;
        if (count_hot_target(next, is_thumb(g_cpu))) note_answer_inputs();
    }
    int end_at_stop(End how);
    int end_handled_by_mod_hook();
    int end_at_frame_boundary();
    [[noreturn]] void runaway();
    // The limits after an instruction: true when the caller's instruction
    // budget is spent (the clock then settled); past the runaway limit of a
    // run without one, runaway().
    bool limit_ends_run() {
        if (budget_ == 0) {
            if (insns_since_frame_ > kRunawayLimit) runaway();
            return false;
        }
        if (insns_ <= budget_) return false;
        settle_clock();
        return true;
    }
    [[noreturn]] void fail(const char* what, u32 cur);
    void dump_state() const;
    // Whether the overlay service runs: asked once per run and again after
    // each SWI or tick with the static-entry cache on, at every question
    // without it.
    bool overlays_on_now() const {
        return g_fast_paths.static_entry_cache ? overlays_on_ : korvane::overlay_enabled();
    }
    // After a SWI, a tick or a device access: whatever the run keeps between
    // instructions is asked again.
    // `plain`: the step was a tick that could only count cycles and step
    // devices (no SWI, no interrupt taken, no device access, made while ticks
    // could wait), which leaves every "translated code here" answer as it was.
    void after_slow_step(bool plain = false) {
        if (!plain) ++g_entry_generation;
        calm_ = false;
        ticks_may_wait_ = ticks_may_wait(bus_);
        pass_through_.set_deferred(ticks_may_wait_ ? &deferred_ : nullptr);
        overlays_on_ = korvane::overlay_enabled();
        note_answer_inputs();
        window_.drop();
    }
    // Host code may have changed what "translated code here" answers depend on.
    void note_answer_inputs() {
        answers_stamp_ = answers_epoch_now(overlays_on_);
        ram_entries_live_ = korvane::runtime_has_native_ram_entries();
    }
    void settle_clock() {
        if (deferred_.cycles != 0) flush_deferred_ticks(deferred_);
    }

    gba::GbaBus& bus_;
    const u32 entry_pc_;
    const u32 entry_thumb_;
    const u64 budget_;
    u32 stop_ = 0;
    bool caller_stop_ = false;
    u32 depth_ = 0;
    bool top_level_ = false;
    bool irq_continuation_ = false;
    u32 outer_frame_ = 0;
    std::vector<u32> saved_stack_;
    u32 floor_ = 0;
    std::optional<armv4t::Instr> decoded_;  // the instruction when the decode memo is off
    std::vector<u32> shadow_;
    Transfer ring_[kRingSize];  // the last ring_fill_ records before ring_head_ written, the rest unread
    u32 ring_head_ = 0;
    u32 ring_fill_ = 0;
    bool reached_by_transfer_ = false;  // the last instruction branched to R[15]
    u64 insns_ = 0;
    u64 insns_since_frame_ = 0;
    u64 swis_ = 0;
    u64 irqs_ = 0;
    u64 entry_vblanks_ = 0;
    u64 entry_cycles_ = 0;
    korvane::DeferredTicks deferred_{0, false, flush_deferred_ticks, nullptr, g_fast_paths.calm_polls,
                                     g_fast_paths.calm_picture_writes};
    bool ticks_may_wait_ = false;
    ForceInterpBus pass_through_{&bus_};  // deferring ticks while they may wait
    bool overlays_on_ = korvane::overlay_enabled();
    u64 answers_stamp_ = 0;          // answers_epoch_now() when host code last ran
    bool ram_entries_live_ = false;  // the program has native RAM entries
    FetchWindow window_;
    bool calm_ = false;  // the checks before an instruction found nothing and may be skipped
    bool revisit_ = false;  // calm_again made them: run_blocks asks for the visit's number again
    u64 frame_mark_ = 0;  // g_runtime_vblank_starts when insns_since_frame_ was last zeroed
    const u64 run_number_ = ++g_bridge_runs;
    u64 stops_kind_ = 0;  // the number of the run's kind (see StopsKind)
    VisitInputs visit_inputs_;
    u64 visit_ = 0;
    // After a pass of run_blocks that ended in a calm branch: the block it
    // left and the block linked at its target (either may be null).
    Block* branched_from_ = nullptr;
    Block* linked_ = nullptr;
};

void BridgeRun::note_top_level_entry() {
    auto [it, created] = g_misses.try_emplace(entry_pc_);
    if (created) {
        it->second.thumb = static_cast<u8>(entry_thumb_ ? 1 : 0);
        it->second.count = 0;
        korvane::self_heal_persist("running");
    }
    if (!it->second.top_level_logged) {
        it->second.top_level_logged = 1;
        if (switch_on("KORVANE_SELFHEAL_VERBOSE")) {
            korvane::platform::log_line(
                korvane::platform::LogCategory::kRuntimeArm, korvane::platform::LogLevel::kInfo,
                "SELF-HEAL bridge entered at top level (empty call-return stack) for "
                "pc=0x%08X; LR=0x%08X (fallback stop) - will heal to the next static entry. [logged "
                "once/PC; see exit miss-report for counts]\n",
                entry_pc_, stop_);
        }
    }
}

void BridgeRun::announce_entry() const {
    // Read at every entry, so from slots.
    thread_local korvane::platform::EnvSlot verbose{"KORVANE_SELFHEAL_VERBOSE"};
    thread_local korvane::platform::EnvSlot entry_fp{"KORVANE_BRIDGE_ENTRY_FP", korvane::platform::EnvEmpty::kIsUnset};
    if (korvane::platform::switch_text_on(korvane::platform::env_raw(verbose))) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeArm, korvane::platform::LogLevel::kInfo,
                                    "bridge entry pc=0x%08X thumb=%u stop=0x%08X lr=0x%08X sp=0x%08X cpsr=0x%08X "
                                    "depth=%u top_level=%u\n",
                                    entry_pc_, entry_thumb_, stop_, g_cpu.R[14], g_cpu.R[13], g_cpu.cpsr, depth_,
                                    top_level_ ? 1u : 0u);
    }
    if (const char* path = korvane::platform::env_raw(entry_fp)) {
        const u32 n = runtime_fp_save_file(path);
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeArm, korvane::platform::LogLevel::kInfo,
                                    "bridge entry \u2014 instruction ring dumped to %s (%u records)\n", path, n);
    }
}

void BridgeRun::record(u32 from, u32 to, char kind) {
    ring_[ring_head_] = {from, to, insns_, 1, 0, kind};
    ring_head_ = (ring_head_ + 1) % kRingSize;
    if (ring_fill_ < kRingSize) ++ring_fill_;
}

// Flattened, so the step and every check run in one body.
[[gnu::flatten]] int BridgeRun::run() {
    announce_entry();
    saved_stack_.assign(runtime_call_stack_data(), runtime_call_stack_data() + depth_);
    ++g_entry_generation;
    note_answer_inputs();

    g_cpu.R[15] = entry_pc_;
    g_cpu.cpsr = ((g_cpu.cpsr & ~armv4t::kPsrT) | (entry_thumb_ ? armv4t::kPsrT : 0)) & kPsrDefinedBits;

    entry_vblanks_ = g_runtime_vblank_starts;
    entry_cycles_ = g_runtime_cycles;
    frame_mark_ = entry_vblanks_;
    floor_ = runtime_call_stack_floor();

    // The interpreter runs on g_cpu itself, whose CPSR holds only defined
    // bits: masked above and again after each SWI or tick.
    for (;;) {
        if (calm_ && g_fast_paths.block_cache) {
            int result = 0;
            if (run_blocks(&result)) return result;
        }
        const u32 cur = g_cpu.R[15];
        const bool thumb = is_thumb(g_cpu);
        const u32 mode_before = g_cpu.cpsr & armv4t::kPsrModeMask;
        // Instructions the CPU fetched before a store rewrote them: only
        // after such a store, which leaves the run not calm.
        bool held = false;

        // A calm run skips the checks below: since they last found nothing to
        // do, only instructions that touched nothing but work RAM ran, so no
        // tick, device or host code could have changed what they read but the
        // address and a break address set from outside.
        if (!calm_ || cur <= 0x3FFF || g_runtime_break_pc.load(std::memory_order_relaxed) != 0) [[unlikely]] {
            calm_ = false;
            // Whatever may read the clock (a mod hook, the yield check's slow
            // path) sees every cycle ticked.
            if (mod_function_hooks_enabled()) settle_clock();
            if (mod_hook_takes(cur, thumb)) return end_handled_by_mod_hook();
            const bool quiet = yield_check_quiet();
            if (!quiet) settle_clock();
            // Host code may run below unless the yield check answers from the
            // halted flag and no hook, observer or trace is there.
            const bool host_may_run =
                !quiet || mod_function_hooks_enabled() || reached_by_transfer_ || g_runtime_insn_trace != 0;
            if (host_may_run) ++g_entry_generation;
            // Frame boundaries: the run ends where translated code would
            // return to the runner, and the guest later resumes at R[15].
            if (bus_.io.halted || yield_requested(quiet)) return end_at_frame_boundary();
            // Told only here, where the run goes on: a run that ends at the
            // target leaves it to dispatch, which resumes there.
            if (reached_by_transfer_) {
                reached_by_transfer_ = false;
                settle_clock();
                observe_transfer(cur, thumb);
                window_.drop();
            }

            bus_.bios_readable = cur <= 0x3FFF;
            if (g_runtime_insn_trace != 0) {
                settle_clock();
                runtime_insn_fp();
                window_.drop();
            }
            // Ticks that may wait rule out hooks, tracing and observed
            // addresses; a quiet check, the BIOS and a halt.
            if (host_may_run) note_answer_inputs();
            held = korvane::prefetched_pair_armed();
            calm_ = g_fast_paths.calm_runs && quiet && ticks_may_wait_ && !held;
            // A calm run takes this instruction from a block too (where
            // run_blocks would not turn it back at once).
            if (calm_ && g_fast_paths.block_cache && cur > 0x3FFF &&
                g_runtime_break_pc.load(std::memory_order_relaxed) == 0) {
                continue;
            }
        }

        u32 raw = fetch(bus_, cur, thumb, window_);
        if (held) [[unlikely]] raw = korvane::prefetched_pair_take(cur, thumb, raw);
        const armv4t::Instr& instr = decode_memo(raw, cur, thumb, decoded_);
        unsigned cycles = 1;
        deferred_.device_access = false;
        const int status = step_on_guest_registers(pass_through_, instr, &cycles);
        // A transfer of control refills the pipeline.
        if (held && status != armv4t::kStepContinue) [[unlikely]] korvane::prefetched_pair_drop();
        if (const std::optional<int> end = after_step(instr.op, instr.comment, cur, thumb, mode_before, status, cycles)) {
            return *end;
        }
    }
}

// Whether the words of `block` are still those it was decoded from,
// compared now; with trusted words, the write counters of the pages under
// them are noted, and the block is trusted for the rest of the entry
// generation while they stay unchanged.
bool BridgeRun::block_words_hold(Block& block) {
    for (u32 i = 0; i < block.count; ++i) {
        const BlockInstr& entry = block.instrs[i];
        if (fetch(bus_, entry.instr.pc, block.thumb, window_) != entry.instr.raw) return false;
    }
    note_words_hold(block);
    return true;
}

// What block_words_hold notes once the words matched (a block just decoded
// from them matches without a compare).
void BridgeRun::note_words_hold(Block& block) {
    const u32 size = block.thumb ? 2 : 4;
    const u32 first = block.pc;
    const u32 last = block.pc + (block.count - 1) * size;
    const bool ram = in_work_ram(first);
    block.first_page = ram ? &bus_.ram_writes[gba::ram_write_page(first)] : &kNeverWritten;
    block.last_page = ram ? &bus_.ram_writes[gba::ram_write_page(last)] : &kNeverWritten;
    block.pages_stamp = *block.first_page + *block.last_page;
    block.trusted_generation = g_entry_generation;
    if (!ram) {
        block.trusted_run = run_number_;
        block.cartridge = {&bus_, bus_.rom, bus_.rom_size, bus_.matrix.active, bus_.save.eeprom_enabled,
                           g_rom_read16_override, g_rom_read32_override};
    }
}

// Whether the words of a block in the cartridge are known to hold without
// comparing them: compared earlier in this run, with the cartridge mapped
// as it was then (only host code between runs rewrites the image's bytes).
bool BridgeRun::cartridge_words_hold(Block& block) const {
    return g_fast_paths.cartridge_words_by_run && block.trusted_run == run_number_ &&
           block.cartridge.holds(bus_);
}

// The first pass through `block` in visit `visit` of run_blocks: its words
// compared when trusted words were last compared in another generation,
// its stops asked again when what they were asked under changed, and the
// instructions it watches noted. False when its words were rewritten.
bool BridgeRun::check_block(Block& block, u64 visit) {
    if (g_fast_paths.trusted_words && block.trusted_generation != g_entry_generation) {
        if (cartridge_words_hold(block)) {
            block.trusted_generation = g_entry_generation;
        } else if (!block_words_hold(block)) {
            return false;
        }
    }
    // Where the run stops in sequence: "translated code here" answers hold
    // while no host code ran, and for as long as the set of overlays stays
    // the same; in work RAM with native RAM entries, or without kept
    // answers, they follow the code and are asked at each instruction.
    const bool asks_entries = irq_continuation_ || top_level_;
    const bool ram = in_work_ram(block.pc);
    const bool live_entries =
        asks_entries && (!g_fast_paths.static_entry_cache ||
                         (g_fast_paths.kept_answers ? ram && ram_entries_live_ : ram || overlays_on_));
    // Kept answers hold across generations: the answers stamp follows what
    // they depend on (unless native RAM entries make them follow the code).
    const bool answers_by_generation = !g_fast_paths.kept_answers || ram_entries_live_;
    if (block.stops_kind != stops_kind_ || (answers_by_generation && block.stops_generation != g_entry_generation) ||
        block.stops_state_epoch != g_runtime_state_epoch || block.stops_answers != answers_stamp_) {
        u32 stops = 0;
        for (u32 i = 0; i < block.count; ++i) {
            const u32 sequential = block.instrs[i].next;
            bool stops_here = !irq_continuation_ && sequential == stop_;
            if (!stops_here && asks_entries && !live_entries && sequential != entry_pc_) {
                stops_here = translated_code_at(sequential, block.thumb);
            }
            if (stops_here) stops |= 1u << i;
        }
        block.stops = stops;
        block.stops_kind = stops_kind_;
        block.stops_generation = g_entry_generation;
        block.stops_state_epoch = g_runtime_state_epoch;
        block.stops_answers = answers_stamp_;
    }
    // Instructions after which the run may stop: those of the block's mask,
    // and every one while the answers are asked live. Watched besides (with
    // the limit, added at each pass): without trusted words, a store that
    // may have rewritten the block, which only a block in work RAM can be
    // (with them, the span of steps compares the words again after such a
    // store: step_span).
    block.maybe_stops = live_entries ? ~0u : block.stops;
    const bool stores_watched = g_fast_paths.trusted_words && !g_fast_paths.stores_in_span &&
                                (!g_fast_paths.rom_stores_unwatched || ram);
    // Without the unwatched sequence, every instruction is checked as a
    // watched one is.
    block.watched = block.maybe_stops | (stores_watched ? block.store_mask : 0) |
                    (g_fast_paths.unwatched_sequence ? 0u : ~0u);
    block.checked_in = visit;
    return true;
}

// Steps through cached blocks while the run stays calm and each instruction
// needs no more than its cycles summed: the general loop's work for such an
// instruction, with the "translated code here" answers kept in the block and
// the instruction counts kept here, written back before anything else runs.
// Anything else goes through after_step, and the run returns to the general
// loop for its next instruction (false). True when the run ended, with its
// result.
bool BridgeRun::run_blocks(int* result) {
    // Fixed for the whole run.
    const u32 entry_pc = entry_pc_;
    const bool trusted_words = g_fast_paths.trusted_words;
    u64 visit = visit_number();
    branched_from_ = nullptr;
    linked_ = nullptr;
    u32 redecoded = 1;  // where a rewritten block was last decoded afresh, until a block's checks pass (1: nowhere)
    for (;;) {
        // Asked again after a slow step the run went on from (see
        // calm_again), which may have changed what the checks depend on.
        if (revisit_) [[unlikely]] {
            revisit_ = false;
            visit = visit_number();
        }
        u32 cur = g_cpu.R[15];
        if (cur <= 0x3FFF || g_runtime_break_pc.load(std::memory_order_relaxed) != 0) return false;
        const bool thumb = is_thumb(g_cpu);
        // The block a calm branch linked, unless its slot holds another.
        Block* found = linked_;
        bool decoded = false;
        if (found == nullptr || found->pc != cur || found->thumb != thumb) {
            found = find_block(bus_, cur, thumb, &decoded);
            if (branched_from_ != nullptr) branched_from_->taken_block = found;
        }
        branched_from_ = nullptr;
        linked_ = nullptr;
        if (found == nullptr) return false;
        // Decoded from the words there now: they hold for this generation.
        if (decoded && trusted_words) note_words_hold(*found);
        BlockUse use(*found);
        Block& block = *found;
        const u32 size = thumb ? 2 : 4;
        const u32 count = block.count;

        // Once a visit (a visit's number stays while the entry generation,
        // the state epoch and the run's answers stay as they are): trusted
        // words compared once a generation, and the block's stops and
        // watched instructions.
        if (block.checked_in != visit) {
            if (!check_block(block, visit)) {
                // Rewritten since it was decoded: decoded afresh (see redecode_at).
                put_aside(block);
                if (redecode_at(block, cur, redecoded)) continue;
                return false;
            }
            redecoded = 1;
        }

        // Where the block's words are read back from, when each is compared
        // before it runs: the fetch window when it covers the whole block (it
        // stays while only calm instructions run), else each word as the
        // general loop fetches it. Trusted words are compared again after a
        // write into their pages.
        const u8* words = nullptr;
        if (trusted_words) {
            if (*block.first_page + *block.last_page != block.pages_stamp && !block_words_hold(block)) {
                put_aside(block);
                if (redecode_at(block, cur, redecoded)) continue;
                return false;
            }
        } else if ((cur - window_.begin < window_.room || move_window(bus_, cur, window_)) &&
                   cur + (count - 1) * size - window_.begin < window_.room) {
            words = window_.host + (cur - window_.begin);
        }
        const u32 stops = block.stops;
        const u32 maybe_stops = block.maybe_stops;

        // Instructions that may still run before the budget or the runaway
        // limit ends the run; the cycles that fit in the event budget.
        const u64 left = budget_ != 0 ? budget_ - insns_ : kRunawayLimit - insns_since_frame_;
        // The instruction after which a limit ends the run (none in this block
        // when it is kLength or more).
        const u32 last = left < count ? static_cast<u32>(left) : Block::kLength;
        // Cycles that may still join the sum before the devices must step
        // (the budget moves in a tick, which leaves the block, and with the
        // sum put on the clock before a calm device access, which keeps it).
        i64 room = room_left();
        const u32 watched = block.watched | (last < Block::kLength ? 1u << last : 0);
        const BlockPass pass{words, stops, maybe_stops, watched, last, room, entry_pc};
        int passed;
        if (thumb) {
            passed = trusted_words ? run_block<true, true>(block, pass, result) : run_block<true, false>(block, pass, result);
        } else {
            passed = trusted_words ? run_block<false, true>(block, pass, result)
                                   : run_block<false, false>(block, pass, result);
        }
        if (passed != kBlockNext) return passed == kBlockEnded;
    }
}

// One pass through `block` (at R[15], Thumb state kThumb, its words compared
// once before (kTrusted) or each before it runs): kBlockNext when the run
// goes on at the next block, kBlockLeft when the general loop takes over,
// kBlockEnded when the run ended with *result.
//
// Only a block's last instruction can write r15 out of sequence, change the
// mode or the Thumb state, or set a CPSR bit outside the defined ones (see
// ends_block), so the instructions before the next watched one need no more
// than their status, their accesses and their cycles checked; the
// break address set from outside is read once per block (nothing inside a
// calm block runs host code that could set it). The end of a pass is out of
// line, which keeps this loop's values in registers.
template <bool kThumb, bool kTrusted>
inline int BridgeRun::run_block(Block& block, const BlockPass& first_pass, int* result) {
    constexpr u32 size = kThumb ? 2 : 4;
    const u32 count = block.count;
    BlockPass pass = first_pass;
    u32 watched = pass.watched | (1u << (count - 1));
    u32 mode_before = g_cpu.cpsr & armv4t::kPsrModeMask;
    i64 room = pass.room;
    const BlockInstr* const first = block.instrs;
    u32 at = 0;  // where the pass goes on
    // Whether a span that ends at the block's last instruction with a branch
    // back to the start may go round in place: only with no limit but the
    // runaway one (see loop_block).
    const bool loops = kTrusted && g_fast_paths.loops_in_span && g_fast_paths.calm_branches && budget_ == 0;
    // Only a watched instruction leaves the pass with an access outside work
    // RAM noted: it is clear before every other one.
    deferred_.device_access = false;
    for (;;) {
        // The next watched instruction (the last one is).
        const u32 i = at + static_cast<u32>(std::countr_zero(watched >> at));
        const BlockInstr* entry = first + at;
        const BlockInstr* const until = first + i;
        unsigned cycles = 1;
        int status = armv4t::kStepContinue;
        int passed = kSpanStopped;  // what take_branch answered for the last instruction, once asked
        if constexpr (kTrusted) {
            SpanEnd end;
            // Nothing watched before the last instruction, on this pass or
            // (the block's own watched ones staying) after going round.
            end.loops = loops && i == count - 1 && (watched & ((1u << (count - 1)) - 1)) == 0;
            end.mode_before = mode_before;
            end.result = result;
            entry = step_span(block, entry, until, room, end);
            // Only a branch back to the block's start goes round: any other
            // end takes the general way below.
            if (end.loops && entry == until && g_cpu.R[15] == block.pc) entry = loop_block(block, entry, room, end);
            status = end.status;
            cycles = end.cycles;
            passed = end.passed;
            mode_before = end.mode_before;
            if (entry != until) [[unlikely]] {
                return leave_block<kThumb>(*entry, static_cast<u32>(entry - first), mode_before, status, cycles,
                                           result);
            }
        } else {
            for (;; ++entry) {
                const u32 live = pass.words != nullptr ? code_word(pass.words + (entry - first) * size, kThumb)
                                                       : fetch(bus_, entry->instr.pc, kThumb, window_);
                if (live != entry->instr.raw) {
                    // Rewritten since it was decoded: the general loop decodes it afresh.
                    put_aside(block);
                    count_run(static_cast<u32>(entry - first));
                    return kBlockLeft;
                }
                cycles = 1;
                status = entry->step(g_cpu, pass_through_, entry->instr, &cycles);
                if (entry == until) break;
                if (status != armv4t::kStepContinue || deferred_.device_access || i64{cycles} >= room) [[unlikely]] {
                    return leave_block<kThumb>(*entry, static_cast<u32>(entry - first), mode_before, status, cycles,
                                               result);
                }
                // Counting is all this instruction's tick would do, and it went
                // on in sequence.
                room -= cycles;
                deferred_.cycles += cycles;
            }
        }
        // A watched instruction: the block's last, a possible stop, the
        // limit, a store.
        if (passed == kSpanStopped) {
            if (status > armv4t::kStepBranched || deferred_.device_access || i64{cycles} >= room ||
                (((g_cpu.R[15] & ~1u) ^ entry->next) |
                 ((g_cpu.cpsr ^ (kThumb ? armv4t::kPsrT : 0)) & armv4t::kPsrT)) != 0) {
                if (status > armv4t::kStepBranched || deferred_.device_access || i64{cycles} >= room ||
                    (g_cpu.R[15] & ~1u) == entry->next || !g_fast_paths.calm_branches) {
                    return leave_block<kThumb>(*entry, i, mode_before, status, cycles, result);
                }
                passed = take_branch<kThumb>(block, *entry, i, mode_before, status, cycles, result);
                room -= cycles;
            } else {
                room -= cycles;
                deferred_.cycles += cycles;
                g_cpu.cpsr &= kPsrDefinedBits;
                if (const int on = after_watched<kThumb, kTrusted>(block, pass, i, result); on != kBlockOn) return on;
                at = i + 1;
                continue;
            }
        }
        if (passed != kBlockAgain) return passed;
        // A loop back to the block's start: the pass starts again with what
        // run_blocks would find for it (the same visit, the same words unless
        // a store wrote into their pages), but the limit and the room.
        if (kTrusted && *block.first_page + *block.last_page != block.pages_stamp) return kBlockNext;
        room = room_left();
        mode_before = g_cpu.cpsr & armv4t::kPsrModeMask;
        const u64 left = budget_ != 0 ? budget_ - insns_ : kRunawayLimit - insns_since_frame_;
        pass.last = left < count ? static_cast<u32>(left) : Block::kLength;
        watched = block.watched | (pass.last < Block::kLength ? 1u << pass.last : 0) | (1u << (count - 1));
        at = 0;
    }
}

// Steps from `entry` up to `until` in `block`, whose words are trusted, for
// as long as each instruction needs no more than its cycles summed (see
// run_block); the instruction it stopped at: `until` once it ran, else the
// one that needs more, with what ended its step in `end`. A store before
// `until` that wrote into the block's pages has the words compared again
// here (as after_watched does) and, when they no longer hold, ends the span
// as one that needs more. Out of line, with little to hold across steps,
// which keeps the loop's values in registers.
const BlockInstr* BridgeRun::step_span(Block& block, const BlockInstr* entry, const BlockInstr* until, i64& room,
                                       SpanEnd& end) {
    i64 left = room;
    for (;; ++entry) {
        unsigned cycles = 1;
        const int status = entry->step(g_cpu, pass_through_, entry->instr, &cycles);
        if (entry == until || status != armv4t::kStepContinue || deferred_.device_access || i64{cycles} >= left ||
            (entry->stores && *block.first_page + *block.last_page != block.pages_stamp &&
             !block_words_hold(block))) [[unlikely]] {
            room = left;
            end.status = status;
            end.cycles = cycles;
            end.passed = kSpanStopped;
            return entry;
        }
        left -= cycles;
        deferred_.cycles += cycles;
    }
}

// A block's loop to its own start taken where the span of steps through it
// ended at its last instruction `last` (with end.loops): while the branch
// goes back to the start, the steps go round again as run_block would start
// the pass again. The first round asks go_round; once it found the common
// loop, the rounds after it ask only what the steps of a round can change
// (the rest holds while nothing but calm steps run) and are counted and
// recorded in one go before anything else reads the counts; their
// transfers count toward compiling the target until counting more would
// change nothing. The instruction the last span stopped at, with `end` as
// that span (and the last go_round) left it.
const BlockInstr* BridgeRun::loop_block(Block& block, const BlockInstr* last, i64& room, SpanEnd& end) {
    const BlockInstr* entry = last;
    const u32 start = block.pc;
    bool plain = false;     // the last go_round found the common loop
    bool counting = false;  // its transfers still count toward compiling the target (see count_transfer)
    u64 rounds = 0;         // rounds since then, not yet counted
    u64 most_rounds = 0;  // rounds that keep the runaway limit beyond the pass after them
    while (entry == last && end.passed == kSpanStopped) {
        if (plain && !counting) {
            // Rounds whose transfers count nothing more: in one body, until
            // one is not the common loop (or its span stopped early).
            entry = plain_rounds(block, last, room, end, rounds, most_rounds);
            if (entry != last) break;
        } else if (plain && end.status == armv4t::kStepBranched && g_cpu.R[15] == start &&
                   !deferred_.device_access && i64{end.cycles} < room && rounds + 3 <= most_rounds &&
                   *block.first_page + *block.last_page == block.pages_stamp &&
                   g_runtime_break_pc.load(std::memory_order_relaxed) == 0) {
            ++rounds;
            room -= end.cycles;
            deferred_.cycles += end.cycles;
            count_transfer(IrOp::b, last->instr.pc, start);
            counting = !hot_target_counted(start, block.thumb);
            if (polled_since_backedge(start)) [[unlikely]] {
                note_rounds(block, rounds);
                settle_clock();
                insns_ += interpreted_backedge(start, g_interp_insns + insns_);
                branched_from_ = &block;
                linked_ = block.taken_block;
                end.passed = kBlockNext;
                return entry;
            }
            entry = step_span(block, block.instrs, last, room, end);
            continue;
        }
        note_rounds(block, rounds);
        rounds = 0;
        end.left = room;
        end.plain = false;
        const bool again = go_round(block, *entry, end);
        room = end.left;
        if (!again) return entry;
        plain = end.plain;
        counting = overlays_on_ && !hot_target_counted(start, block.thumb);
        most_rounds = (kRunawayLimit - insns_since_frame_) / block.count;
        entry = step_span(block, block.instrs, last, room, end);
    }
    note_rounds(block, rounds);
    return entry;
}

// The common loop's rounds of loop_block while their transfers count
// nothing more toward compiling the target: before each round the checks
// loop_block makes, then the round's steps as step_span takes them, in one
// body that keeps the room and the rounds in registers. Returns as
// loop_block's rounds would leave it: `last` with `end` as the last span
// left it when a round is not the common loop (loop_block then asks
// go_round), or the instruction a span stopped at before `last`.
const BlockInstr* BridgeRun::plain_rounds(Block& block, const BlockInstr* last, i64& room, SpanEnd& end,
                                          u64& rounds, u64 most_rounds) {
    const u32 start = block.pc;
    // Only the block's own stores can write into its pages while its steps
    // stay calm (no device, DMA or host code runs between them).
    const bool stores = block.store_mask != 0;
    prepare_round_cycles(block);
    const bool constant_rounds = block.round_cycles != 0 && last == &block.instrs[block.count - 1];
    i64 left = room;
    u64 n = rounds;
    int status = end.status;
    unsigned cycles = end.cycles;
    const BlockInstr* entry = last;
    while (status == armv4t::kStepBranched && g_cpu.R[15] == start && !deferred_.device_access &&
           i64{cycles} < left && n + 3 <= most_rounds &&
           (!stores || *block.first_page + *block.last_page == block.pages_stamp) &&
           g_runtime_break_pc.load(std::memory_order_relaxed) == 0) {
        ++n;
        left -= cycles;
        deferred_.cycles += cycles;
        if (constant_rounds && i64{block.round_cycles} < left) {
            // A round of constant cycles that the room holds whole: no step
            // before the last touches memory, branches or runs out of room,
            // so only the last one's status is asked.
            for (entry = block.instrs; entry != last; ++entry) {
                entry->step(g_cpu, pass_through_, entry->instr, entry->cycles_out);
            }
            left -= block.lead_cycles;
            deferred_.cycles += block.lead_cycles;
            status = last->step(g_cpu, pass_through_, last->instr, last->cycles_out);
            cycles = last->cycles;
            if (status == armv4t::kStepBranched) cycles += last->branched_extra;
            continue;
        }
        for (entry = block.instrs;; ++entry) {
            status = entry->step(g_cpu, pass_through_, entry->instr, entry->cycles_out);
            cycles = entry->cycles;
            if (entry == last || status != armv4t::kStepContinue || deferred_.device_access || i64{cycles} >= left ||
                (entry->stores && *block.first_page + *block.last_page != block.pages_stamp &&
                 !block_words_hold(block))) [[unlikely]] {
                if (status == armv4t::kStepBranched) cycles += entry->branched_extra;
                break;
            }
            left -= cycles;
            deferred_.cycles += cycles;
        }
        if (entry != last) break;
    }
    room = left;
    rounds = n;
    end.status = status;
    end.cycles = cycles;
    end.passed = kSpanStopped;
    return entry;
}

// Makes the block's instructions report their cycles as a loop's plain
// rounds take them: an instruction whose cycles depend only on the fetch
// wait states takes them from the block (found again when the wait states
// changed since, and its step then times nothing, as a forced calm step's
// does); every other one has its step report them. Asked before a loop's
// rounds, whose calm steps change no wait state.
void BridgeRun::prepare_round_cycles(Block& block) {
    const u32 epoch = g_fast_paths.constant_round_cycles ? bridge_wait_epoch(bus_) : 0;
    if (epoch != 0 && block.cycles_epoch == epoch) return;
    for (u32 i = 0; i < block.count; ++i) {
        BlockInstr& entry = block.instrs[i];
        entry.cycles = epoch != 0 ? armv4t::interp::constant_step_cycles(entry.instr, pass_through_) : 0;
        entry.branched_extra = 0;
        if (epoch != 0 && entry.cycles == 0) {
            const armv4t::interp::BranchCycles branch = armv4t::interp::constant_branch_cycles(entry.instr, pass_through_);
            entry.cycles = branch.skipped;
            entry.branched_extra = branch.taken - branch.skipped;
        }
        entry.cycles_out = entry.cycles != 0 ? nullptr : &entry.cycles;
    }
    block.cycles_epoch = epoch;
    block.round_cycles = 0;
    block.lead_cycles = 0;
    u32 lead = 0;
    for (u32 i = 0; i + 1 < block.count; ++i) {
        if (block.instrs[i].cycles_out != nullptr) return;
        lead += block.instrs[i].cycles;
    }
    const BlockInstr& last = block.instrs[block.count - 1];
    if (last.cycles_out != nullptr) return;
    block.lead_cycles = lead;
    block.round_cycles = lead + last.cycles + last.branched_extra;
}

// Counts and records `rounds` turns of `block`'s loop to its own start, as
// take_branch would have at each, in one record of the ring (the count of
// transfers toward compiling the target was made at each).
void BridgeRun::note_rounds(const Block& block, u64 rounds) {
    if (rounds == 0) return;
    count_run(rounds * block.count);
    ring_[ring_head_] = {block.instrs[block.count - 1].instr.pc, block.pc, insns_, static_cast<u32>(rounds),
                         static_cast<u8>(block.count), 'B'};
    ring_head_ = (ring_head_ + 1) % kRingSize;
    if (ring_fill_ < kRingSize) ++ring_fill_;
}

// The end of a span at the last instruction `entry` of `block` (with
// end.loops): its branch taken as run_block would take it (then
// end.passed holds take_branch's answer and end.left the room left after
// it); true when it looped back to the block's start and the span may go
// round again there.
bool BridgeRun::go_round(Block& block, const BlockInstr& entry, SpanEnd& end) {
    const int status = end.status;
    const unsigned cycles = end.cycles;
    if (status > armv4t::kStepBranched || deferred_.device_access || i64{cycles} >= end.left ||
        (g_cpu.R[15] & ~1u) == entry.next) {
        return false;
    }
    const u32 cur = entry.instr.pc;
    const u32 start = block.pc;
    // The common loop: a plain branch back to the block's start, whose stop
    // rule's answer this visit keeps, with no observed address, no shadow
    // entry waiting there, no break address and the runaway limit beyond the
    // next pass. take_branch would do no more than this, and run_block would
    // start the pass again as the span does.
    if (status == armv4t::kStepBranched && entry.instr.op == IrOp::b && g_cpu.R[15] == start &&
        block.taken_visit == visit_ && block.taken_pc == start && block.taken_thumb == block.thumb &&
        g_runtime_observed_pc_count == 0 && (shadow_.empty() || (shadow_.back() & ~1u) != start) &&
        g_runtime_break_pc.load(std::memory_order_relaxed) == 0 &&
        insns_since_frame_ + 2 * u64{block.count} <= kRunawayLimit &&
        *block.first_page + *block.last_page == block.pages_stamp) {
        count_run(block.count);
        deferred_.cycles += cycles;
        end.left -= cycles;
        g_cpu.cpsr &= kPsrDefinedBits;
        reached_by_transfer_ = false;
        record(cur, start, 'B');
        count_transfer(IrOp::b, cur, start);
        end.passed = kSpanStopped;
        if (start < cur && polled_since_backedge(start)) {
            // A polling loop (or host code the count ran moved the poll
            // mark), as take_branch reports it: the clock settled, and maybe
            // moved on past skipped iterations. Not the common loop: the next
            // round polls again.
            settle_clock();
            insns_ += interpreted_backedge(start, g_interp_insns + insns_);
            end.left = room_left();
            return true;
        }
        end.plain = true;
        return true;
    }
    const u32 i = block.count - 1;
    end.passed = block.thumb ? take_branch<true>(block, entry, i, end.mode_before, status, cycles, end.result)
                             : take_branch<false>(block, entry, i, end.mode_before, status, cycles, end.result);
    end.left = room_left();
    if (end.passed != kBlockAgain || *block.first_page + *block.last_page != block.pages_stamp ||
        insns_since_frame_ + block.count > kRunawayLimit) {
        return false;
    }
    end.mode_before = g_cpu.cpsr & armv4t::kPsrModeMask;
    end.passed = kSpanStopped;
    return true;
}

// The end of a pass at an instruction that needs more than its cycles
// summed: after_step's work (the first `i` instructions of the block ran).
template <bool kThumb>
int BridgeRun::leave_block(const BlockInstr& entry, u32 i, u32 mode_before, int status, unsigned cycles,
                           int* result) {
    count_run(i);
    const std::optional<int> end =
        after_step(entry.instr.op, entry.instr.comment, entry.instr.pc, kThumb, mode_before, status, cycles);
    if (end) {
        *result = *end;
        return kBlockEnded;
    }
    // A transfer: the block at its target next, nothing more to count.
    return calm_ || calm_again() ? kBlockNext : kBlockLeft;
}

// After a step that left the run not calm (a tick that stepped the devices,
// a device access, a SWI) and went on: the general loop's checks before the
// next instruction, made here while they can only find nothing to do (no
// mod hook, trace or observer, the yield check on its quiet path with the
// CPU running, no held instructions, ticks that may wait), so that the run
// goes on through blocks. False, with nothing done, when the general loop
// must make them.
bool BridgeRun::calm_again() {
    if (!g_fast_paths.calm_runs || !g_fast_paths.block_cache || !ticks_may_wait_ || reached_by_transfer_ ||
        mod_function_hooks_enabled() || g_runtime_insn_trace != 0 || !yield_check_quiet() ||
        yield_requested(true) || bus_.io.halted || korvane::prefetched_pair_armed()) {
        return false;
    }
    bus_.bios_readable = false;  // past the BIOS, as the quiet yield check found
    calm_ = true;
    revisit_ = true;
    return true;
}

// The end of a pass at its last instruction `i`, a transfer out of sequence
// whose cycles fit in the sum, which needed no device and was no SWI or
// exception return: after_step's work for it (whose tick only sums, and
// whose transfer leaves the run calm), with the stop rule's answer for a
// target that did not stop the run kept in the block for the rest of the
// visit. kBlockAgain when the target is the block's own start (and no break
// address is set), else the block at the target is linked for the next pass.
template <bool kThumb>
int BridgeRun::take_branch(Block& block, const BlockInstr& entry, u32 i, u32 mode_before, int status,
                           unsigned cycles, int* result) {
    count_run(i + 1);
    deferred_.cycles += cycles;
    g_cpu.cpsr &= kPsrDefinedBits;
    const u32 cur = entry.instr.pc;
    const u32 target = g_cpu.R[15];
    const u32 next = target & ~1u;
    const bool thumb = is_thumb(g_cpu);
    const IrOp op = entry.instr.op;
    note_transfer(op, status, cur, next);
    count_transfer(op, cur, next);
    if (block.taken_visit != visit_ || block.taken_pc != target || block.taken_thumb != thumb) {
        Handover done = is_call(op) ? hand_over(op, status, next, result) : Handover::kNone;
        if (done == Handover::kNone) {
            if (const End how = stop_rule(op, status, mode_before, cur, next, entry.next); how != End::kNone) {
                *result = end_at_stop(how);
                return kBlockEnded;
            }
            if (!is_call(op)) done = hand_over(op, status, next, result);
        }
        if (done == Handover::kEnded) return kBlockEnded;
        if (done == Handover::kReturned) {
            if (limit_ends_run()) {
                *result = 0;
                return kBlockEnded;
            }
            return kBlockLeft;
        }
        if ((stop_rule_by_target() || outer_frame_returning_to(next) < 0) && answer_holds_for_visit(target)) {
            block.taken_visit = visit_;
            block.taken_pc = target;
            block.taken_thumb = thumb;
        }
    }
    if (limit_ends_run()) {
        *result = 0;
        return kBlockEnded;
    }
    if (reached_by_transfer_) return kBlockLeft;  // the general loop tells the observer
    if (next < cur && !is_call(op) && polled_since_backedge(next)) {
        // The clock settled, and maybe moved on past skipped iterations: the
        // cycles left before the next device event are found again (see
        // room_left) wherever the run goes on.
        settle_clock();
        insns_ += interpreted_backedge(next, g_interp_insns + insns_);
    }
    if (target == block.pc && thumb == kThumb && g_runtime_break_pc.load(std::memory_order_relaxed) == 0) {
        return kBlockAgain;
    }
    branched_from_ = &block;
    linked_ = block.taken_block;
    return kBlockNext;
}

// After watched instruction `i` of a pass, which went on in sequence with
// its cycles summed: a stop there, the limit, a store that rewrote the
// block, the end of the block; kBlockOn when the pass goes on.
template <bool kThumb, bool kTrusted>
inline int BridgeRun::after_watched(Block& block, const BlockPass& pass, u32 i, int* result) {
    const BlockInstr& entry = block.instrs[i];
    if (((pass.maybe_stops >> i) & 1) != 0) {
        if (((pass.stops >> i) & 1) != 0 || (entry.next != pass.entry_pc && translated_code_at(entry.next, kThumb))) {
            count_run(i + 1);
            *result = end_at_stop(End::kStop);
            return kBlockEnded;
        }
    }
    if (i == pass.last) {
        count_run(i + 1);
        if (budget_ != 0) {
            settle_clock();
            *result = 0;
            return kBlockEnded;
        }
        runaway();
    }
    // A store into the block's own pages: the words are compared again
    // before the next instruction runs from here.
    if (kTrusted && entry.stores && *block.first_page + *block.last_page != block.pages_stamp) {
        if (!block_words_hold(block)) {
            put_aside(block);
            count_run(i + 1);
            return kBlockLeft;
        }
    }
    if (i + 1 == block.count) {
        count_run(block.count);
        return kBlockNext;
    }
    return kBlockOn;
}

// Kept "translated code here" answers, by (pc, Thumb): each holds for the
// state epoch and answers stamp it was asked under.
struct AnswerSlot {
    u32 key = 1;  // pc | Thumb; 1 when empty
    bool answer = false;
    u64 state_epoch = 0;
    u64 answers = 0;
};
constexpr u32 kAnswerSlots = 256;
AnswerSlot g_answers[kAnswerSlots];

// Whether translated code takes over at pc, as stop_rule asks it: a kept
// answer in its slot in line, anything else out of line.
[[gnu::always_inline]] inline bool BridgeRun::translated_code_at(u32 pc, bool thumb) const {
    if (g_fast_paths.kept_answers && g_fast_paths.static_entry_cache &&
        (overlays_on_ || korvane::g_program_entries != 0) &&
        !(ram_entries_live_ && (in_work_ram(pc) || (pc >> 24) >= 0x08))) {
        const AnswerSlot& slot = g_answers[((pc >> 1) ^ (pc >> 9)) & (kAnswerSlots - 1)];
        if (slot.key == ((pc & ~1u) | (thumb ? 1u : 0u)) && slot.state_epoch == g_runtime_state_epoch &&
            slot.answers == answers_stamp_) {
            return slot.answer;
        }
    }
    return translated_code_asked(pc, thumb);
}

bool BridgeRun::translated_code_asked(u32 pc, bool thumb) const {
    const bool overlays_on = overlays_on_now();
    if (!translated_code_possible(overlays_on)) return false;
    const bool ram = in_work_ram(pc);
    const bool kept = g_fast_paths.kept_answers && g_fast_paths.static_entry_cache &&
                      !(ram_entries_live_ && (ram || (pc >> 24) >= 0x08));
    if (!kept) return has_translated_entry(pc, thumb ? 1 : 0, overlays_on) != 0;
    const u32 key = (pc & ~1u) | (thumb ? 1u : 0u);
    AnswerSlot& slot = g_answers[((pc >> 1) ^ (pc >> 9)) & (kAnswerSlots - 1)];
    if (slot.key != key || slot.state_epoch != g_runtime_state_epoch || slot.answers != answers_stamp_) {
        slot = {key, has_translated_entry(pc, thumb ? 1 : 0, overlays_on) != 0, g_runtime_state_epoch, answers_stamp_};
    }
    return slot.answer;
}

// Whether translated_code_at's answer for pc holds for the rest of the
// visit of run_blocks: a kept answer, or none asked, but not an answer that
// follows the code or the overlay service as they are now.
bool BridgeRun::answer_holds_for_visit(u32 pc) const {
    if (!g_fast_paths.static_entry_cache) return false;
    if (!translated_code_possible(overlays_on_)) return true;
    return g_fast_paths.kept_answers && !(ram_entries_live_ && (in_work_ram(pc) || (pc >> 24) >= 0x08));
}

// Everything after an instruction's step: its tick (or the SWI), the
// transfer bookkeeping, the stop rules and the limits. A value when the run
// ends.
std::optional<int> BridgeRun::after_step(IrOp op, u32 comment, u32 cur, bool thumb, u32 mode_before, int status,
                                         unsigned cycles) {
    ++insns_;
    ++insns_since_frame_;

    if (status == armv4t::kStepUnimplemented) fail("NotImplemented", cur);

    if (ticks_may_wait_ && !deferred_.device_access &&
        (status == armv4t::kStepContinue || status == armv4t::kStepBranched) &&
        i64{deferred_.cycles} + cycles < g_event_budget) {
        // Counting is all this tick would do: it joins the sum.
        deferred_.cycles += cycles;
    } else if (status == armv4t::kStepSwi) {
        settle_clock();
        g_cpu.R[15] = cur + (thumb ? 2 : 4);
        runtime_swi(comment);
        ++swis_;
        record(cur, g_cpu.R[15], 'S');
        after_slow_step();
    } else if (status == armv4t::kStepUndefined) {
        settle_clock();
        g_cpu.R[15] = cur + (thumb ? 2 : 4);
        runtime_enter_undefined();
        record(cur, g_cpu.R[15], 'U');
        after_slow_step();
    } else {
        settle_clock();
        if (status == armv4t::kStepExceptionReturn) runtime_note_interpreted_exception_return(mode_before);
        const u64 irqs_before = g_runtime_irq_entries.load(std::memory_order_relaxed);
        const bool plain = ticks_may_wait_ && !deferred_.device_access && status != armv4t::kStepExceptionReturn;
        tick_labelled("bridge", cycles);
        const u64 irqs_after = g_runtime_irq_entries.load(std::memory_order_relaxed);
        if (irqs_after != irqs_before) {
            irqs_ += irqs_after - irqs_before;
            record(cur, g_cpu.R[15], 'I');
        }
        after_slow_step(plain && irqs_after == irqs_before);
    }
    g_cpu.cpsr &= kPsrDefinedBits;

    if (!calm_ && g_runtime_vblank_starts != frame_mark_) {
        frame_mark_ = g_runtime_vblank_starts;
        insns_since_frame_ = 0;
    }

    const u32 next = g_cpu.R[15] & ~1u;
    const u32 sequential = (cur + (thumb ? 2 : 4)) & ~1u;
    if (next != sequential) {
        note_transfer(op, status, cur, next);
        count_transfer(op, cur, next);
        if (is_call(op)) {
            int result = 0;
            const Handover done = hand_over(op, status, next, &result);
            if (done == Handover::kEnded) return result;
            if (done == Handover::kReturned) return limit_ends_run() ? std::optional<int>(0) : std::nullopt;
        }
    }

    if (const End how = stop_rule(op, status, mode_before, cur, next, sequential); how != End::kNone) {
        return end_at_stop(how);
    }
    if (next != sequential && !is_call(op)) {
        int result = 0;
        if (hand_over(op, status, next, &result) == Handover::kEnded) return result;
        if (next < cur && status == armv4t::kStepBranched && polled_since_backedge(next)) {
            settle_clock();
            insns_ += interpreted_backedge(next, g_interp_insns + insns_);
        }
    }
    if (limit_ends_run()) return 0;
    return std::nullopt;
}

// Translated code at the target of a transfer out of sequence takes over
// there, as translated code gives control to it: a call runs it with its
// return address on the call-return stack, and the run goes on when it
// returns there (kReturned) or ends when it went elsewhere (the frame
// cancelled, as a translated caller does); any other transfer ends the run
// in dispatch at the target, whose code returns past this run's frame
// itself (kEnded, with *result). Not for IRQ continuations, which stop at
// such code, nor runs with a caller-given stop or budget, nor a transfer
// back to the entry.
BridgeRun::Handover BridgeRun::hand_over(IrOp op, int status, u32 next, int* result) {
    if (status != armv4t::kStepBranched || irq_continuation_ || caller_stop_ || budget_ != 0 || next == entry_pc_) {
        return Handover::kNone;
    }
    const u32 target = g_cpu.R[15];
    if (!translated_code_at(target, is_thumb(g_cpu))) return Handover::kNone;
    settle_clock();
    reached_by_transfer_ = false;  // dispatch tells the observer itself
    bus_.bios_readable = target <= 0x3FFF;
    if (!is_call(op)) {
        g_interp_insns += insns_;
        runtime_dispatch(target);
        *result = 1;
        return Handover::kEnded;
    }
    shadow_.pop_back();  // pushed by note_transfer: the call is not interpreted
    const u32 back = g_cpu.R[14] & ~1u;
    runtime_call_push_return(back);
    runtime_dispatch(target);
    g_cpu.cpsr &= kPsrDefinedBits;
    if (g_cpu.R[15] != back) {
        runtime_call_cancel_return(back);
        *result = end_at_frame_boundary();
        return Handover::kEnded;
    }
    after_slow_step();
    return Handover::kReturned;
}

BridgeRun::End BridgeRun::stop_rule(IrOp op, int status, u32 mode_before, u32 cur, u32 next,
                                    u32 sequential) {
    const auto reaches_translated_code = [&] {
        return next != entry_pc_ && translated_code_at(g_cpu.R[15], is_thumb(g_cpu));
    };
    if (irq_continuation_) {
        if (status == armv4t::kStepExceptionReturn && mode_before == armv4t::kModeIrq &&
            g_irq_iret_depth == g_irq_nest_depth && !korvane::runtime_has_resumable_context()) {
            return End::kStop;
        }
        return reaches_translated_code() ? End::kStop : End::kNone;
    }
    if (next == stop_) return End::kStop;
    if (top_level_) return reaches_translated_code() ? End::kStop : End::kNone;
    if (caller_stop_ || depth_ < 2) return End::kNone;

    // Outer-frame rule: a non-call transfer to the return address of an outer
    // frame that no interpreted call is waiting for.
    if (next == sequential || is_call(op)) return End::kNone;
    for (const u32 pending : shadow_) {
        if ((pending & ~1u) == next) return End::kNone;
    }
    const i64 outer = outer_frame_returning_to(next);
    if (outer < 0) return End::kNone;
    outer_frame_ = static_cast<u32>(outer);
    if (switch_on("KORVANE_SELFHEAL_VERBOSE")) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeArm, korvane::platform::LogLevel::kInfo,
                                    "SELF-HEAL bridge for 0x%08X returned past its frame from pc=0x%08X to "
                                    "0x%08X (outer frame %u of %u, stop_pc=0x%08X)\n",
                                    entry_pc_, cur, next, outer_frame_, depth_, stop_);
    }
    return End::kOuterFrame;
}

int BridgeRun::end_at_stop(End how) {
    settle_clock();
    g_interp_insns += insns_;
    bus_.bios_readable = g_cpu.R[15] <= 0x3FFF;
    if (how == End::kOuterFrame) {
        runtime_call_stack_restore(saved_stack_.data(), outer_frame_);
    } else if (!top_level_ && !irq_continuation_) {
        // The frame whose return the bridge performed is gone.
        runtime_call_stack_restore(saved_stack_.data(), depth_ - 1);
    }
    return 1;
}

int BridgeRun::end_handled_by_mod_hook() {
    settle_clock();
    g_interp_insns += insns_;
    bus_.bios_readable = g_cpu.R[15] <= 0x3FFF;
    if (!top_level_ && !irq_continuation_) runtime_call_stack_restore(saved_stack_.data(), depth_ - 1);
    return 1;
}

// A yield request or a halted CPU: the registers go back into g_cpu and the
// call-return stack stays as it is, like a top-level stop.
int BridgeRun::end_at_frame_boundary() {
    settle_clock();
    g_interp_insns += insns_;
    bus_.bios_readable = g_cpu.R[15] <= 0x3FFF;
    latch_bios_if_halted(bus_);
    return 1;
}

void BridgeRun::runaway() {
    settle_clock();
    if (const char* path = path_variable("KORVANE_BRIDGE_ABORT_FP")) {
        const u32 n = runtime_fp_save_file(path);
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeArm, korvane::platform::LogLevel::kInfo,
                                    "bridge runaway \u2014 instruction ring dumped to %s (%u records)\n", path, n);
    }
    runtime_trace_dump_recent(kTraceDumpRecords);
    g_interp_insns += insns_;
    dump_state();
    fatal_abort(
        "runtime_arm: SELF-HEAL bridge for 0x%08X exceeded %llu instructions without returning to "
        "stop_pc=0x%08X (current pc=0x%08X). Aborting rather than spinning silently.\n",
        entry_pc_, static_cast<unsigned long long>(kRunawayLimit), stop_, g_cpu.R[15]);
}

void BridgeRun::fail(const char* what, u32 cur) {
    settle_clock();
    g_interp_insns += insns_;
    dump_state();
    runtime_trace_dump_recent(kTraceDumpRecords);
    fatal_abort(
        "runtime_arm: SELF-HEAL bridge hit interpreter %s at pc=0x%08X while bridging dispatch miss 0x%08X. The "
        "reference interpreter cannot execute this op; add its lowering in src/armv4t/interpreter.\n",
        what, cur, entry_pc_);
}

void BridgeRun::dump_state() const {
    const char* mode = irq_continuation_ ? "irq-continuation" : depth_ > 0 ? "call" : "top-level";
    gba::GbaBus* bus = korvane::active_bus();
    korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeArm, korvane::platform::LogLevel::kInfo,
                                "bridge state for 0x%08X: mode=%s entry_depth=%u floor=%u irq_nest=%u cpsr=0x%08X "
                                "halted=%d insns=%llu vblanks=+%llu cycles=+%llu swis=%llu irqs=%llu\n",
                                entry_pc_, mode, depth_, runtime_call_stack_floor(), g_irq_nest_depth, g_cpu.cpsr,
                                bus != nullptr && bus->io.halted ? 1 : 0, static_cast<unsigned long long>(insns_),
                                static_cast<unsigned long long>(g_runtime_vblank_starts - entry_vblanks_),
                                static_cast<unsigned long long>(g_runtime_cycles - entry_cycles_),
                                static_cast<unsigned long long>(swis_), static_cast<unsigned long long>(irqs_));
    // The last kRingSize transfers the records stand for.
    const u32 oldest = (ring_head_ + kRingSize - ring_fill_) % kRingSize;
    u64 transfers = 0;
    for (u32 i = 0; i < ring_fill_; ++i) transfers += ring_[(oldest + i) % kRingSize].repeats;
    u64 skip = transfers > kRingSize ? transfers - kRingSize : 0;
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                "  last %llu bridged control transfers (oldest first):\n",
                                static_cast<unsigned long long>(transfers - skip));
    for (u32 i = 0; i < ring_fill_; ++i) {
        const Transfer& t = ring_[(oldest + i) % kRingSize];
        if (skip >= t.repeats) {
            skip -= t.repeats;
            continue;
        }
        for (u64 r = skip; r < t.repeats; ++r) {
            const u64 index = t.index - (t.repeats - 1 - r) * t.step;
            korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                        "    #%llu %c 0x%08X -> 0x%08X\n", static_cast<unsigned long long>(index),
                                        t.kind, t.from, t.to);
        }
        skip = 0;
    }
    RuntimeIrqLogEntry irqs[kIrqLogRecords];
    const u32 n = runtime_irq_log_copy_recent(irqs, kIrqLogRecords);
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                "  last %u IRQ vectors:\n", n);
    for (u32 i = 0; i < n; ++i) {
        korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                    "    cyc=%llu src=0x%04X ret=0x%08X cpsr=0x%08X from_halt=%u\n",
                                    static_cast<unsigned long long>(irqs[i].cycles), irqs[i].src, irqs[i].ret,
                                    irqs[i].cpsr, irqs[i].from_halt);
    }
}

// Whether a break address is set: by the guest thread between runs, or by
// another while the guest runs, which a run of calm steps sees at its next
// step that does not go on in sequence (every loop has one).
[[gnu::always_inline]] inline bool break_address_set() {
    return g_runtime_break_pc.load(std::memory_order_relaxed) != 0;
}

// Whether a forced run may go on past a calm step (see forced_step): no mod
// hook, instruction trace, bus read override or bus observer could run host
// code between or inside guest instructions, and the common paths of the
// yield check and the tick are in line. A calm step changes none of these.
// (A transfer to an observed address, which runs the dispatch observer, is
// no calm step.)
bool forced_runs_allowed(const gba::GbaBus& bus) {
    return g_fast_paths.forced_runs && g_fast_paths.inline_checks && !mod_function_hooks_enabled() &&
           g_runtime_insn_trace == 0 && g_runtime_bus_read_override == nullptr && bus.observer == nullptr;
}

// A forced step's transfer out of sequence from pc to R[15] that the
// dispatch observer hears of.
[[gnu::always_inline]] inline bool observed_transfer(int status, u32 pc, bool thumb) {
    return status == armv4t::kStepBranched && g_runtime_observed_pc_count != 0 &&
           (g_cpu.R[15] & ~1u) != ((pc + (thumb ? 2 : 4)) & ~1u) && observed_address(g_cpu.R[15] & ~1u);
}

// What a run of forced steps knows from its earlier steps.
struct ForcedRun {
    bool calm = false;         // the step before was calm, and the run may go on past it
    bool key_checked = false;  // the cartridge fetch key was found to hold (see forced_fetch)
};

korvane::ForcedFastPaths g_forced_paths;

// Decoded instructions of forced steps with the step function of each, by
// (pc, Thumb) as the decode memo, checked against the raw word. Slots lie
// 128 bytes apart, so that a slot's place comes straight from pc. `tag`:
// decode_tag, and above it the wait epoch (see forced_wait_epoch) of the run
// of calm steps that filled it, under which `cycles` was found (0 when a
// step outside such a run filled it).
struct alignas(128) ForcedSlot {
    u64 tag = 0;  // pc 0 in ARM state: slot 0's
    BlockStep step = nullptr;
    BlockStep calm_step = nullptr;  // the step calm steps take (forced_calm_step)
    // Where a calm step has its step report its cycles: null when every step
    // of the instruction costs `cycles` (constant_step_cycles), else
    // `cycles`, which then holds what the last calm step reported.
    unsigned* cycles_out = nullptr;
    unsigned cycles = 0;
    // What a step with constant cycles costs more when it branched than
    // `cycles` (a conditional branch whose condition failed costs `cycles`:
    // constant_branch_cycles); 0 for any other.
    unsigned branched_extra = 0;
    armv4t::Instr instr;
};
constexpr u32 kForcedSlots = 2048;
// The byte offset of pc's slot.
constexpr u32 forced_slot_offset(u32 pc) { return (pc << 6) & ((kForcedSlots - 1) * sizeof(ForcedSlot)); }
static_assert(sizeof(ForcedSlot) == 128 && forced_slot_offset(2) == sizeof(ForcedSlot));
static_assert(forced_slot_offset(u32{kEmptyDecodeTag}) != 0 && forced_slot_offset(0) == 0);
ForcedSlot g_forced_slots[kForcedSlots] = {{kEmptyDecodeTag, nullptr, nullptr, nullptr, 0, 0, {}}};

// The bits of a slot's tag that name its instruction (decode_tag).
constexpr u64 kForcedTagPlace = (u64{1} << 33) - 1;
constexpr u64 forced_tag(u32 pc, bool thumb, u32 epoch) { return decode_tag(pc, thumb) | (u64{epoch} << 33); }
static_assert((forced_tag(~0u, true, 0) & ~kForcedTagPlace) == 0 && (forced_tag(0, false, 1) & kForcedTagPlace) == 0);

void clear_forced_slots() {
    for (ForcedSlot& slot : g_forced_slots) slot = {};
    g_forced_slots[0].tag = kEmptyDecodeTag;
}

[[gnu::always_inline]] inline ForcedSlot& forced_slot(u32 pc) {
    return *reinterpret_cast<ForcedSlot*>(reinterpret_cast<u8*>(g_forced_slots) + forced_slot_offset(pc));
}

// The fetch wait states the slots' cycles were found under: the table and
// the rows of its wait states, numbered by an epoch (1 and up) that moves
// on whenever either changes. Asked before each run of calm steps, which
// change neither (WAITCNT and the memory-control register are I/O
// registers).
struct ForcedWaits {
    const RuntimeWaitTable* table = nullptr;
    u8 rows[offsetof(RuntimeWaitTable, prefetch_enabled)] = {};
    u32 epoch = 1;
};
ForcedWaits g_forced_waits;
constexpr u32 kLastForcedWaitEpoch = (1u << 31) - 1;  // the epochs a tag holds

[[gnu::noinline]] void forced_waits_changed(const RuntimeWaitTable* table) {
    ForcedWaits& w = g_forced_waits;
    w.table = table;
    std::memcpy(w.rows, table, sizeof w.rows);
    if (w.epoch == kLastForcedWaitEpoch) {
        clear_forced_slots();  // no slot or block may keep an epoch that comes round again
        for (Block& block : g_blocks) block.cycles_epoch = 0;
        w.epoch = 0;
    }
    ++w.epoch;
}

[[gnu::always_inline]] inline u32 forced_wait_epoch(const gba::GbaBus& bus) {
    const ForcedWaits& w = g_forced_waits;
    if (bus.waits != w.table || std::memcmp(bus.waits, w.rows, sizeof w.rows) != 0) [[unlikely]] {
        forced_waits_changed(bus.waits);
    }
    return w.epoch;
}

u32 bridge_wait_epoch(const gba::GbaBus& bus) { return forced_wait_epoch(bus); }

// The status of a calm step that went on in sequence but may have changed
// the instruction set (see forced_calm_step).
constexpr int kStepContinueChecked = -1;

// The step of `Op` as calm steps take it when an instruction of it can go on
// in sequence in the other instruction set (msr, or a compare that loads the
// CPSR from the SPSR): such a step reports kStepContinueChecked.
template <IrOp Op>
int forced_checked_step(ArmCpuState& cpu, ForceInterpBus& bus, const armv4t::Instr& in, unsigned* cycles) {
    const int status = armv4t::interp::step_as<Op, ArmCpuState, ForceInterpBus>(cpu, bus, in, cycles);
    return status == armv4t::kStepContinue ? kStepContinueChecked : status;
}

// The step calm steps take for `in`, whose step is `step`: one that reports
// every status the loop of calm steps looks at, a step that goes on in
// sequence only where it cannot change the CPSR's T bit.
BlockStep forced_calm_step(const armv4t::Instr& in, BlockStep step) {
    if (in.op == IrOp::msr) return &forced_checked_step<IrOp::msr>;
    if (!armv4t::is_compare_op(in.op) || !in.set_flags || in.rd != 15 || in.thumb) return step;
    switch (in.op) {
    case IrOp::tst: return &forced_checked_step<IrOp::tst>;
    case IrOp::teq: return &forced_checked_step<IrOp::teq>;
    case IrOp::cmp: return &forced_checked_step<IrOp::cmp>;
    default: return &forced_checked_step<IrOp::cmn>;
    }
}

// Code in work RAM rewritten in turn to a few versions keeps a slot for
// each: the slot of pc holds the one that ran last, and the slots
// kForcedSlots / kForcedWays apart from it (the slots of other addresses)
// the ones before, moved there as a newer one took their place.
constexpr u32 kForcedWays = 4;

// `b` holds what `a` held and `a` what `b` held; a slot whose step reports
// its cycles into the slot itself has them reported into its new place.
void swap_forced_slots(ForcedSlot& a, ForcedSlot& b) {
    std::swap(a, b);
    if (a.cycles_out != nullptr) a.cycles_out = &a.cycles;
    if (b.cycles_out != nullptr) b.cycles_out = &b.cycles;
}

// For `slot`, whose instruction is not `raw` at (pc, thumb) in work RAM:
// true when another way held it, which is then swapped into `slot`;
// otherwise what `slot` holds moves to another way (one holding another
// address's instruction or none, else one chosen by the word) and false.
bool forced_version_swapped(ForcedSlot& slot, u32 raw, u64 place) {
    const u32 index = static_cast<u32>(&slot - g_forced_slots);
    ForcedSlot* other = nullptr;
    for (u32 way = 1; way < kForcedWays; ++way) {
        ForcedSlot& alt = g_forced_slots[index ^ (way * (kForcedSlots / kForcedWays))];
        if ((alt.tag & kForcedTagPlace) == place && alt.instr.raw == raw) {
            swap_forced_slots(slot, alt);
            return true;
        }
        if (other == nullptr && (alt.tag & kForcedTagPlace) != (slot.tag & kForcedTagPlace)) other = &alt;
    }
    if ((slot.tag & kForcedTagPlace) != place) return false;  // another address's: replaced
    if (other == nullptr) {
        other = &g_forced_slots[index ^ ((1 + slot.instr.raw % (kForcedWays - 1)) * (kForcedSlots / kForcedWays))];
    }
    swap_forced_slots(slot, *other);
    return false;
}

// Fills `slot` for the instruction `raw` at pc, with its cycles found under
// wait epoch `epoch` on `bus` (none for epoch 0, or with constant cycles
// switched off). An instruction already there, or kept in another way, is
// not decoded again.
[[gnu::noinline]] void forced_slot_refill(ForcedSlot& slot, u32 raw, u32 pc, bool thumb, u32 epoch,
                                          const ForceInterpBus* bus) {
    const u64 place = decode_tag(pc, thumb);
    if ((slot.tag & kForcedTagPlace) != place || slot.instr.raw != raw) {
        const bool versions = g_forced_paths.versions && in_work_ram(pc);
        if (!versions || !forced_version_swapped(slot, raw, place)) {
            slot.instr = decode(raw, pc, thumb);
            slot.step = armv4t::interp::step_handler<ArmCpuState, ForceInterpBus>(slot.instr);
            slot.calm_step = forced_calm_step(slot.instr, slot.step);
        } else if (slot.tag == forced_tag(pc, thumb, epoch)) {
            return;  // its cycles were found under this epoch
        }
    }
    const bool known = epoch != 0 && g_forced_paths.constant_cycles;
    slot.cycles = known ? armv4t::interp::constant_step_cycles(slot.instr, *bus) : 0;
    slot.branched_extra = 0;
    if (known && slot.cycles == 0) {
        const armv4t::interp::BranchCycles branch = armv4t::interp::constant_branch_cycles(slot.instr, *bus);
        slot.cycles = branch.skipped;
        slot.branched_extra = branch.taken - branch.skipped;
    }
    slot.cycles_out = slot.cycles != 0 ? nullptr : &slot.cycles;
    slot.tag = forced_tag(pc, thumb, epoch);
}

// What a forced step needs of its instruction once the step ran (a nested
// run may refill the memo slot it came from).
struct ForcedInstr {
    u32 pc = 0;
    bool thumb = false;
    u32 mode_before = 0;
    u32 comment = 0;
};

// Everything of a forced step after the interpreter's: the fatal stop, the
// count, the SWI or the tick, the dispatch observer and the BIOS flags.
// `quiet`: the yield check answered from the halted flag; `lean`: the step
// came right after a calm one. True when the step was calm (see
// forced_step).
[[gnu::always_inline]] inline bool forced_after_step(gba::GbaBus& bus, const ForcedInstr& in, int status,
                                                     unsigned cycles, bool quiet, bool lean, bool device_access) {
    const u32 pc = in.pc;
    const bool thumb = in.thumb;
    if (status == armv4t::kStepUnimplemented) {
        fatal_abort(
            "runtime_arm: FORCE-INTERP hit interpreter NotImplemented at pc=0x%08X. The reference interpreter "
            "cannot execute this op; add its lowering in src/armv4t/interpreter.\n",
            pc);
    }
    ++g_interp_insns;

    bool calm = quiet && !device_access;
    if (status == armv4t::kStepSwi) {
        calm = false;
        g_cpu.R[15] = pc + (thumb ? 2 : 4);
        runtime_swi(in.comment);
    } else if (status == armv4t::kStepUndefined) {
        calm = false;
        g_cpu.R[15] = pc + (thumb ? 2 : 4);
        runtime_enter_undefined();
    } else {
        if (status == armv4t::kStepExceptionReturn) {
            calm = false;
            runtime_note_interpreted_exception_return(in.mode_before);
        }
        // Only counting: no condition of the tick and the event budget outlasts the cycles.
        const bool counting = (g_runtime_attention & kRuntimeAttentionTick) == 0 && g_event_budget > i64{cycles};
        calm = calm && counting;
        if (lean && counting) {
            // The label, back at "gen" since the step before, is read only
            // by a tick that does more than count.
            runtime_tick_fast(cycles);
        } else {
            tick_labelled("finterp", cycles);
        }
    }
    if (observed_transfer(status, pc, thumb)) {
        calm = false;  // the observer is host code
        observe_transfer(g_cpu.R[15] & ~1u, (g_cpu.cpsr & CPSR_T_BIT) != 0);
    }
    if (status == armv4t::kStepBranched && (g_cpu.R[15] & ~1u) < pc && polled_since_backedge(g_cpu.R[15])) {
        g_interp_insns += interpreted_backedge(g_cpu.R[15] & ~1u, g_interp_insns);
    }
    bus.bios_readable = g_cpu.R[15] <= 0x3FFF;
    latch_bios_if_halted(bus);
    return calm;
}

// One forced step (see runtime_force_interp_step). True when it was calm:
// the yield check and the tick stayed on their common paths (the tick only
// counted), the instruction accessed nothing but work RAM and plain
// cartridge memory, and it was no SWI or exception return. Such a step
// steps no device, takes no interrupt, runs no host code and changes
// neither the attention word nor the cartridge fetch key. After one, the
// checks before the next instruction answer as they did, but for its pc and
// the break address: unless these ask for more, the mod hook (none while
// runs are allowed), the yield check (quiet, not halted), strict static
// mode (off, or the step before would have stopped), the BIOS-readable flag
// (cleared after the step before) and the instruction trace (off) are
// passed over.
[[gnu::always_inline]] inline bool forced_step(gba::GbaBus& bus, ForcedRun& run) {
    u32 pc = g_cpu.R[15];
    const bool lean = run.calm && pc > 0x3FFF && g_runtime_break_pc.load(std::memory_order_relaxed) == 0;
    bool quiet = true;
    if (!lean) {
        if (mod_hook_takes(g_cpu.R[15], is_thumb(g_cpu))) return false;
        quiet = yield_check_quiet();
        if (yield_requested(quiet)) return false;  // the instruction runs on a later call
        pc = g_cpu.R[15];
        if (strict_static_enabled()) reject_strict_interpreter(pc, "forced");
    }

    ForcedInstr in{pc, is_thumb(g_cpu), g_cpu.cpsr & armv4t::kPsrModeMask, 0};
    // Instructions the CPU fetched before a store rewrote them: only after
    // such a store, which was not calm.
    bool held = false;
    if (!lean) {
        bus.bios_readable = pc <= 0x3FFF;
        if (g_runtime_insn_trace != 0) runtime_insn_fp();
        held = korvane::prefetched_pair_armed();
    }

    u32 raw = forced_fetch(bus, pc, in.thumb, run.key_checked);
    if (held) [[unlikely]] raw = korvane::prefetched_pair_take(pc, in.thumb, raw);
    unsigned cycles = 1;
    g_cpu.cpsr &= kPsrDefinedBits;
    // Counts no cycles: only notes an access outside work RAM.
    korvane::DeferredTicks accesses;
    ForceInterpBus pass_through(&bus, &accesses);
    int status;
    // A memo slot, which a nested run (a SWI or an interrupt) may refill:
    // what is needed of it after the step is read before.
    if (g_forced_paths.step_functions && g_fast_paths.decode_memo) {
        ForcedSlot& slot = forced_slot(pc);
        if ((slot.tag & kForcedTagPlace) != decode_tag(pc, in.thumb) || slot.instr.raw != raw) [[unlikely]] {
            forced_slot_refill(slot, raw, pc, in.thumb, 0, nullptr);
        }
        in.comment = slot.instr.comment;
        status = slot.step(g_cpu, pass_through, slot.instr, &cycles);
    } else {
        const armv4t::Instr& instr = decode_memo(raw, pc, in.thumb, g_forced_scratch);
        in.comment = instr.comment;
        status = armv4t::Interpreter::step<ArmCpuState, ForceInterpBus>(g_cpu, pass_through, instr, &cycles);
    }
    if (held) [[unlikely]] {
        // A transfer of control refills the pipeline; a word still held
        // keeps the next step off the lean path, which would not ask for it.
        if (status != armv4t::kStepContinue) korvane::prefetched_pair_drop();
        if (korvane::prefetched_pair_armed()) accesses.device_access = true;
    }
    return forced_after_step(bus, in, status, cycles, quiet, lean, accesses.device_access);
}

// Makes `window` hold the mirror of EWRAM or IWRAM that pc lies in, whose
// words fetch reads straight from the bus's arrays; nothing elsewhere or
// with direct fetches off.
void work_ram_window(const gba::GbaBus& bus, u32 pc, FetchWindow& window) {
    if (!g_fast_paths.direct_fetch) return;
    const u32 region = pc >> 24;
    if (region != 0x2 && region != 0x3) return;
    const u32 size = region == 0x2 ? gba::GbaBus::kEwramSize : gba::GbaBus::kIwramSize;
    window = {pc & ~(size - 1), size - 3, region == 0x2 ? bus.ewram : bus.iwram};
}

// The clock of calm steps, summed in `deferred` while their ticks would
// only have counted: put on the clock before anything could read it.
void forced_put_on_clock(korvane::DeferredTicks& deferred) {
    const u32 cycles = deferred.cycles;
    deferred.cycles = 0;
    g_runtime_cycles += cycles;
    g_pending_cycles += cycles;
    g_event_budget -= cycles;
}

// The most cycles calm steps sum before they are put on the clock: a budget
// above it is not waited for.
constexpr i64 kMostSummed = i64{1} << 30;

// The word at pc for a calm step outside the window `near` the steps last
// fetched from: from the cartridge window (when its key was found to hold),
// which `near` then becomes, or below the cartridge through the bus, `near`
// becoming the mirror of work RAM pc lies in, if any. kNoFarWord, with
// nothing read, anywhere else.
constexpr u64 kNoFarWord = u64{1} << 32;
template <bool Thumb>
[[gnu::noinline]] u64 forced_far_fetch(gba::GbaBus& bus, u32 pc, bool key_checked, FetchWindow& near) {
    const FetchWindow& cartridge = g_forced_window.window;
    if (key_checked && pc - cartridge.begin < cartridge.room) {
        near = cartridge;
        return code_word(near.host + (pc - near.begin), Thumb);
    }
    if (pc >= 0x08000000) return kNoFarWord;
    const u32 raw = fetch(bus, pc, Thumb);
    FetchWindow ram;
    work_ram_window(bus, pc, ram);
    if (ram.room != 0) near = ram;
    return raw;
}

// Steps after a calm one in the instruction set `Thumb` for as long as they
// stay calm (at most until `steps` reaches `max_steps`), each instruction
// through its step function and each step doing only what forced_step does
// after a calm one. Stops without stepping where the next step needs more
// than that: its pc in the BIOS, a break address set, the other instruction
// set, an instruction word that is neither in the cartridge window nor in
// work RAM, an event budget too large to sum under. `before`:
// g_runtime_cycles before the last step run. Leaves `run.calm` as the last
// step left it.
//
// The cycles and the instruction count of the calm steps are summed here
// and put on the clock and the counter when the steps stop, before the end
// of a step that is not calm (the last one), and before an access outside
// work RAM (which makes its step not calm): nothing else between or inside
// these steps reads them, and the sum stays below the event budget, so
// every tick it stands for would only have counted.
//
// A step that goes on in sequence needs no more than its cycles summed: it
// accessed nothing outside work RAM (or ended the run), it left pc past the
// BIOS and, unless its status says otherwise (kStepContinueChecked), the
// instruction set as it was, and it changed no condition of the tick (only a
// device step, an access outside work RAM or a SWI can). Everything else a
// step can do is told by its status, which is then looked at in full.
template <bool Thumb>
[[gnu::always_inline]] inline void forced_calm_steps(gba::GbaBus& bus, ForcedRun& run, bool runs, u64& steps,
                                                     u64 max_steps, u64& before) {
    constexpr u32 kTBit = Thumb ? armv4t::kPsrT : 0;
    constexpr u32 kSize = Thumb ? 2 : 4;
    u32 pc = g_cpu.R[15];
    // The event budget the sum runs up to: the steps go on while the sum
    // stays below it.
    i64 budget = g_event_budget;
    if (pc <= 0x3FFF || budget >= kMostSummed || break_address_set() || steps >= max_steps) return;
    // What the tags of the slots of this instruction set hold above pc.
    const u64 tag_above = forced_tag(0, Thumb, forced_wait_epoch(bus));
    // An access outside work RAM, which ends the run, leaves no budget.
    korvane::DeferredTicks summed{0, false, forced_put_on_clock, &budget};
    ForceInterpBus pass_through(&bus, &summed);
    const u64 first = max_steps - steps;  // steps that may run
    u64 left = first;                     // steps that may still run, at the start of a stretch
    // The window the last word came from, asked first: the cartridge window,
    // which stays as it is while the steps are calm, or the mirror of work
    // RAM the steps last fetched from, read straight from the bus's array as
    // fetch reads it there.
    FetchWindow near;
    if (run.key_checked) near = g_forced_window.window;
    unsigned cycles = 0;
    // The mode before the step: only a step whose status is looked at can
    // change it.
    u32 mode = g_cpu.cpsr & armv4t::kPsrModeMask;
    // The steps run in stretches in sequence: from pc on, as many as may
    // still run and the window holds, each word read at the host address of
    // pc (`host_below` + pc). A word from elsewhere (far fetch) makes a
    // stretch of one, read from `far_word`.
    u32 far_word = 0;
    while (true) {
        // (pc is past the BIOS, no break address was set and a step may still
        // run: checked before each stretch.)
        uintptr_t host_below;
        u64 stretch;  // steps of this stretch still to run, this one included
        if (pc - near.begin < near.room) [[likely]] {
            stretch = std::min<u64>(left, (near.room - (pc - near.begin) + kSize - 1) / kSize);
            host_below = reinterpret_cast<uintptr_t>(near.host) - near.begin;
        } else {
            const u64 far = forced_far_fetch<Thumb>(bus, pc, run.key_checked, near);
            if (far == kNoFarWord) break;
            far_word = static_cast<u32>(far);
            stretch = 1;
            host_below = reinterpret_cast<uintptr_t>(&far_word) - pc;
        }
        const u64 stretch_first = stretch;
        bool moved = false;  // a calm step moved pc out of sequence (and `left` counts the stretch's steps)
        bool stop = false;   // and the steps stop there
        while (true) {
            const u32 raw = code_word(reinterpret_cast<const u8*>(host_below + pc), Thumb);
            ForcedSlot& slot = forced_slot(pc);
            if (slot.tag != (tag_above | pc) || slot.instr.raw != raw) [[unlikely]] {
                forced_slot_refill(slot, raw, pc, Thumb, static_cast<u32>(tag_above >> 33), &pass_through);
            }

            // (The CPSR holds only defined bits: the calm step before masked
            // them, and steps write no others.)
            // (No access outside work RAM yet: a step that made one ended the run.)
            int status = slot.calm_step(g_cpu, pass_through, slot.instr, slot.cycles_out);
            cycles = slot.cycles;
            summed.cycles += cycles;
            if (status != armv4t::kStepContinue || i64{summed.cycles} >= budget) [[unlikely]] {
                if (status == armv4t::kStepBranched) {
                    cycles += slot.branched_extra;
                    summed.cycles += slot.branched_extra;
                }
                left -= stretch_first - stretch + 1;  // the steps of the stretch up to this one
                if (status == kStepContinueChecked) status = armv4t::kStepContinue;
                const bool calm = status <= armv4t::kStepBranched && !summed.device_access &&
                                  i64{summed.cycles} < budget &&
                                  (g_runtime_attention & kRuntimeAttentionTick) == 0 &&
                                  !observed_transfer(status, pc, Thumb) &&
                                  !(status == armv4t::kStepBranched && g_cpu.R[15] < pc && polled_since_backedge(g_cpu.R[15]));
                if (!calm) {
                    // Not calm (see forced_after_step): the sums go on the clock
                    // and the counter, and the run ends after this step. (A nested
                    // run may refill the memo slot from here on.)
                    const ForcedInstr in{pc, Thumb, mode, slot.instr.comment};
                    summed.cycles -= cycles;  // this step ticks its own
                    forced_put_on_clock(summed);
                    g_interp_insns += first - left - 1;  // this step counts itself
                    before = g_runtime_cycles;
                    run.calm = forced_after_step(bus, in, status, cycles, true, true, summed.device_access) && runs;
                    steps = max_steps - left;
                    return;
                }
                // The common path of forced_after_step for a calm step, whose
                // tick only counts: the BIOS-readable flag, clear before it, is
                // set and the BIOS latch (for a halted CPU, which a calm step
                // cannot halt) asked only when it moves into the BIOS.
                pc = g_cpu.R[15];
                mode = g_cpu.cpsr & armv4t::kPsrModeMask;
                moved = true;
                if (pc <= 0x3FFF) [[unlikely]] {
                    bus.bios_readable = true;
                    latch_bios_if_halted(bus);
                    stop = true;
                } else {
                    stop = left == 0 || (g_cpu.cpsr & armv4t::kPsrT) != kTBit || break_address_set();
                }
                break;
            }
            pc += kSize;
            if (--stretch == 0) break;
        }
        if (stop) break;
        if (!moved) {
            left -= stretch_first;
            if (left == 0) break;
        }
    }
    forced_put_on_clock(summed);
    g_interp_insns += first - left;
    if (left != first) before = g_runtime_cycles - cycles;  // the last step ran here, and calm
    steps = max_steps - left;
}

const korvane::InterpBridgeSeams* g_interp_bridge_seams = nullptr;

}  // namespace

void korvane::set_interp_bridge_seams(const InterpBridgeSeams* seams) { g_interp_bridge_seams = seams; }

bool korvane::interp_bridge_seams_installed() { return g_interp_bridge_seams != nullptr; }

u64 korvane::interp_bridge_runs() { return g_bridge_runs; }

extern "C" {

int runtime_bridge_interpret(u32 pc, u32 thumb, u32 stop_pc, u64 budget) {
    if (g_interp_bridge_seams != nullptr) return g_interp_bridge_seams->bridge_interpret(pc, thumb, stop_pc, budget);
    if (strict_static_enabled()) reject_strict_interpreter(pc, "bridge");
    gba::GbaBus* bus = korvane::active_bus();
    if (bus == nullptr) {
        fatal_abort("runtime_arm: bridge interpret for pc=0x%08X with no active bus \u2014 cannot bridge.\n", pc);
    }
    BridgeRun run(*bus, pc, thumb, stop_pc, budget);
    return run.run();
}

void runtime_force_interp_step() {
    if (g_interp_bridge_seams != nullptr) {
        g_interp_bridge_seams->force_interp_step();
        return;
    }
    runtime_force_interp_run(1, nullptr);
}

// Flattened, like the bridge loop: the step in line once, in the loop.
[[gnu::flatten]] u64 runtime_force_interp_run(u64 max_steps, u64* cycles_before_last) {
    gba::GbaBus* bus = g_active_bus;
    u64 before = g_runtime_cycles;
    u64 steps = 0;
    if (bus != nullptr) {
        const bool runs = forced_runs_allowed(*bus);
        const bool step_functions = runs && g_forced_paths.step_functions;
        ForcedRun run;
        do {
            if (run.calm && step_functions) {
                if (is_thumb(g_cpu)) {
                    forced_calm_steps<true>(*bus, run, runs, steps, max_steps, before);
                } else {
                    forced_calm_steps<false>(*bus, run, runs, steps, max_steps, before);
                }
                if (!run.calm || steps >= max_steps) break;
            }
            before = g_runtime_cycles;
            ++steps;
            run.calm = forced_step(*bus, run) && runs;
        } while (run.calm && steps < max_steps);
    } else {
        steps = 1;
    }
    // The host entry of forced runs: a handler that left its nest goes on.
    if (g_irq_nest_depth == 0) korvane::runtime_irq_resume_left_handler();
    if (cycles_before_last != nullptr) *cycles_before_last = before;
    return steps;
}

}  // extern "C"

namespace korvane {

void set_interp_fast_paths(const InterpFastPaths& paths) {
    g_fast_paths = paths;
    g_forced_window = {};
    for (StopsKindSlot& slot : g_stops_kinds) slot.number = 0;
}

InterpFastPaths interp_fast_paths() { return g_fast_paths; }

void set_forced_fast_paths(const ForcedFastPaths& paths) {
    g_forced_paths = paths;
    clear_forced_slots();
}

ForcedFastPaths forced_fast_paths() { return g_forced_paths; }

}  // namespace korvane

extern "C" {

void runtime_unimplemented_op(const char* op, u32 pc) {
    if (g_interp_bridge_seams != nullptr) {
        g_interp_bridge_seams->unimplemented_op(op, pc);
        return;
    }
    // Translated code reports an undefined instruction here too: it takes
    // the exception, and the handler runs from the vector.
    if (op != nullptr && std::strcmp(op, "undefined") == 0) {
        g_cpu.R[15] = pc + ((g_cpu.cpsr & CPSR_T_BIT) ? 2u : 4u);
        runtime_enter_undefined();
        runtime_dispatch(g_cpu.R[15]);
        return;
    }
    fatal_abort(
        "runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch miss \u2014 NOT "
        "self-healed). Add the lowering in src/armv4t/arm_codegen.\n",
        op != nullptr ? op : "(null)", pc);
}

}  // extern "C"
