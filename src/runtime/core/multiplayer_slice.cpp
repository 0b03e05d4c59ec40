// Whether the guest instruction at R[15] may run inside a multiplayer time
// slice: register and flag operations, branches, multiplies, status moves,
// and loads and stores that touch only work RAM, palette, VRAM or OAM (loads
// also the cartridge ROM above its first 256 bytes, where the GPIO port
// lies). Everything else, I/O above all, may only open a slice.
//
// The check runs before every instruction of a slice, so it reads guest
// memory straight from the bus's arrays and images, answers the common Thumb
// register operations from their encoding, and decodes every other
// instruction word once: decodes are cached by the word alone (the decoders
// are given address 0), so a cached decode holds wherever the word occurs.
#include "src/runtime/core/multiplayer_slice.h"

#include <memory>
#include <unordered_map>

#include "machine/core/gba_bus.h"
#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "src/runtime/core/runtime_arm.h"

namespace {

using armv4t::Instr;
using armv4t::IrOp;

// The ARM map is emptied before a new word would grow it past this size.
constexpr size_t kArmCacheLimit = 16384;

// Thumb halfwords below this are shifts, add/subtract, immediate moves and
// compares, register ALU operations, high-register operations and BX.
constexpr u16 kThumbFirstMemoryOp = 0x4800;

u64 g_decodes;

std::unordered_map<u32, Instr>& arm_cache() {
    static std::unordered_map<u32, Instr> cache = [] {
        std::unordered_map<u32, Instr> map;
        map.max_load_factor(1.0f);
        return map;
    }();
    return cache;
}

std::unique_ptr<Instr>* thumb_cache() {
    static const auto table = std::make_unique<std::unique_ptr<Instr>[]>(65536);
    return table.get();
}

const Instr& decoded_arm(u32 word) {
    auto& cache = arm_cache();
    if (const auto it = cache.find(word); it != cache.end()) [[likely]] return it->second;
    if (cache.size() > kArmCacheLimit) cache.clear();
    ++g_decodes;
    return cache.emplace(word, armv4t::ArmDecoder::decode(word, 0)).first->second;
}

const Instr& decoded_thumb(u16 halfword) {
    std::unique_ptr<Instr>& slot = thumb_cache()[halfword];
    if (!slot) [[unlikely]] {
        ++g_decodes;
        slot = std::make_unique<Instr>(armv4t::ThumbDecoder::decode(halfword, 0));
    }
    return *slot;
}

inline u32 little_endian(const u8* p, u32 size) {
    return size == 2 ? u32{p[0]} | (u32{p[1]} << 8)
                     : u32{p[0]} | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24);
}

// The instruction at pc, read without touching the machine; false where
// there is no code to read (I/O, SRAM, unmapped, past the ROM image) or pc is
// not aligned to the instruction size.
inline bool fetch(const gba::GbaBus& bus, u32 pc, u32 size, u32& out) {
    if (pc <= 0x3FFF) {
        if (pc + size > 0x4000 || bus.bios == nullptr || !bus.bios->loaded) return false;
        out = size == 2 ? bus.bios->read16(pc) : bus.bios->read32(pc);
        return true;
    }
    if ((pc & (size - 1)) != 0) return false;
    switch (pc >> 24) {
    case 0x02: out = little_endian(bus.ewram + (pc & (gba::GbaBus::kEwramSize - 1)), size); return true;
    case 0x03: out = little_endian(bus.iwram + (pc & (gba::GbaBus::kIwramSize - 1)), size); return true;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: {
        const u32 offset = pc & 0x1FFFFFF;
        if (bus.rom == nullptr || offset + size > bus.rom_size) return false;
        out = little_endian(bus.rom + offset, size);
        return true;
    }
    default: return false;
    }
}

// The 4-byte-aligned span [lo, hi] lies in memory a slice may touch.
inline bool safe_window(u32 lo, u32 hi, bool load) {
    if (lo >= 0x02000000 && hi <= 0x03FFFFFF) return true;  // EWRAM, IWRAM
    if (lo >= 0x05000000 && hi <= 0x07FFFFFF) return true;  // palette, VRAM, OAM
    return load && lo >= 0x08000100 && hi <= 0x09FFFFFF;    // ROM past the GPIO port
}

// R15 as an operand: the address of the instruction plus the pipeline.
inline u32 read_register(const ArmCpuState& cpu, u32 r, u32 pc, bool thumb) {
    return r == 15 ? pc + (thumb ? 4 : 8) : cpu.R[r];
}

bool single_transfer_safe(const Instr& in, const ArmCpuState& cpu, u32 pc, bool thumb) {
    const u32 base = in.base == 15 ? (thumb ? (pc + 4) & ~3u : pc + 8) : cpu.R[in.base];
    u32 offset = in.offset_imm;
    if (in.offset_is_reg) {
        if (in.offset_shift != armv4t::kShiftLsl || in.offset_shift_amount > 4) return false;
        offset = read_register(cpu, in.offset_rm, pc, thumb) << in.offset_shift_amount;
    }
    const u32 a = !in.pre_index ? base : in.add_offset ? base + offset : base - offset;
    const bool load = in.op != IrOp::str && in.op != IrOp::strb && in.op != IrOp::strh;
    return safe_window(a & ~3u, a | 3u, load);
}

// The register list and addressing mode are not decoded: 64 bytes either
// side of the base cover every one of them.
bool block_transfer_safe(const Instr& in, const ArmCpuState& cpu, u32 pc, bool thumb) {
    const u32 b = read_register(cpu, in.block_base, pc, thumb);
    if (b <= 63 || b > 0xFFFFFFFFu - 64) return false;
    return safe_window(b - 64, b + 64, in.op == IrOp::ldm);
}

bool decoded_safe(const Instr& in, const ArmCpuState& cpu, u32 pc, bool thumb) {
    if (in.undefined) return false;
    switch (in.op) {
    case IrOp::and_: case IrOp::eor: case IrOp::sub: case IrOp::rsb:
    case IrOp::add: case IrOp::adc: case IrOp::sbc: case IrOp::rsc:
    case IrOp::tst: case IrOp::teq: case IrOp::cmp: case IrOp::cmn:
    case IrOp::orr: case IrOp::mov: case IrOp::bic: case IrOp::mvn:
    case IrOp::b: case IrOp::bl: case IrOp::bx: case IrOp::bl_hi: case IrOp::bl_lo:
    case IrOp::mul: case IrOp::mla: case IrOp::umull: case IrOp::umlal: case IrOp::smull: case IrOp::smlal:
    case IrOp::mrs: case IrOp::msr:
        return true;
    case IrOp::ldr: case IrOp::str: case IrOp::ldrb: case IrOp::strb:
    case IrOp::ldrh: case IrOp::strh: case IrOp::ldrsb: case IrOp::ldrsh:
        return single_transfer_safe(in, cpu, pc, thumb);
    case IrOp::ldm: case IrOp::stm:
        return block_transfer_safe(in, cpu, pc, thumb);
    default:  // UND, blx, swp, swpb, swi
        return false;
    }
}

}  // namespace

namespace korvane {

bool multiplayer_slice_safe(const gba::GbaBus& bus, const ArmCpuState& cpu) {
    const bool thumb = (cpu.cpsr & CPSR_T_BIT) != 0;
    const u32 pc = cpu.R[15];
    u32 word;
    if (!fetch(bus, pc, thumb ? 2 : 4, word)) return false;
    if (thumb) {
        if (word < kThumbFirstMemoryOp) return true;
        return decoded_safe(decoded_thumb(static_cast<u16>(word)), cpu, pc, true);
    }
    return decoded_safe(decoded_arm(word), cpu, pc, false);
}

}  // namespace korvane

namespace korvane::multiplayer_slice {

u64 decode_count() { return g_decodes; }

size_t arm_cache_size() { return arm_cache().size(); }

}  // namespace korvane::multiplayer_slice
