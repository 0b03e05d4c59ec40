// Image reads, plausibility and prologue tests, the setter test and the
// collision bookkeeping of the function finder. Every read goes through
// `bytes_at`, which maps the address through the code copies and checks the
// bounds; nothing here allocates.
#include "src/armv4t/finder/function_finder.h"
#include "src/armv4t/finder/image_bytes.h"

namespace korvane {

namespace {

using armv4t::Instr;
using armv4t::IrOp;

constexpr bool in_work_ram(u32 a) { return a >= 0x02000000u && a <= 0x03FFFFFFu; }

// STMDB sp!, {list}: a block store, pre-indexed, decrementing, written back, on r13.
bool is_stmdb_sp(const Instr& in) {
    return in.op == IrOp::stm && in.block_pre && !in.block_up && in.block_writeback && in.block_base == 13;
}

// Data operations a setter may use between its literal load and BX lr.
bool is_setter_data_op(IrOp op) {
    switch (op) {
    case IrOp::and_: case IrOp::eor: case IrOp::sub: case IrOp::rsb: case IrOp::add:
    case IrOp::adc: case IrOp::sbc: case IrOp::orr: case IrOp::mov: case IrOp::bic:
    case IrOp::mvn:
        return true;
    default:
        return false;
    }
}

bool is_setter_transfer(IrOp op) {
    switch (op) {
    case IrOp::ldr: case IrOp::str: case IrOp::ldrb: case IrOp::strb: case IrOp::ldrh:
    case IrOp::strh: case IrOp::ldrsb: case IrOp::ldrsh:
        return true;
    default:
        return false;
    }
}

bool is_store(IrOp op) { return op == IrOp::str || op == IrOp::strb || op == IrOp::strh; }

}  // namespace

// Only the first address is mapped through the copies; the remaining bytes are taken consecutively
// from the image, even where the range runs past the end of a copy.
const u8* FunctionFinder::bytes_at(u32 address, u32 length) const {
    u32 mapped = 0;
    if (!map_addr_to_source(address, mapped)) return nullptr;
    // `in_image` has ensured `mapped` is not below `base`, so the subtraction cannot go negative,
    // and 64 bits keep `offset + length` from wrapping.
    const u64 offset = u64{mapped} - base;
    if (offset + length > image_size) return nullptr;
    return image + offset;
}

bool FunctionFinder::map_addr_to_source(u32 address, u32& out) const {
    u32 mapped = address;
    for (const CodeCopy& copy : code_copies) {
        // Comparing the distance with the length avoids computing `dest + length`, which could
        // overflow. If copies overlap, the first in the list wins. With dest 0x03000000 and source
        // 0x08001000, address 0x03000020 maps to 0x08001020.
        if (copy.dest <= address && address - copy.dest < copy.length) {
            mapped = copy.source + (address - copy.dest);
            break;
        }
    }
    // An address outside the copies is tested as an image address itself. On failure `out` is left
    // untouched.
    if (!in_image(mapped)) return false;
    out = mapped;
    return true;
}

bool FunctionFinder::in_image(u32 address) const {
    return base <= address && u64{address} - base < image_size;
}

bool FunctionFinder::can_read_at(u32 address, u32 length) const { return bytes_at(address, length) != nullptr; }

u16 FunctionFinder::read_u16(u32 address) const {
    const u8* p = bytes_at(address, 2);
    // An unreadable address gives 0, just like a stored zero; a caller that must tell them apart
    // has to ask `can_read_at`. `read_u32` behaves the same way.
    return p ? le16(p) : 0;
}

u32 FunctionFinder::read_u32(u32 address) const {
    const u8* p = bytes_at(address, 4);
    return p ? le32(p) : 0;
}

u32 FunctionFinder::read_u32_public(u32 address) const { return read_u32(address); }

const DataRange* FunctionFinder::find_data_range(u32 address) const {
    for (const DataRange& range : data_ranges) {
        // Ranges exclude their end, and the first match wins. The pointer refers into
        // `data_ranges`, so it must not be held across changes to that list.
        if (range.start <= address && address < range.end) return &range;
    }
    return nullptr;
}

bool FunctionFinder::addr_in_data_range(u32 address) const { return find_data_range(address) != nullptr; }

bool FunctionFinder::looks_like_code(u32 address, CpuMode mode, bool thorough) const {
    const u32 size = instruction_size(mode);
    // The size is 2 or 4, so the mask is 1 or 3. A Thumb pointer with bit 0 set fails here;
    // callers must clear the bit first.
    if ((address & (size - 1)) != 0) return false;
    if (!can_read_at(address, size)) return false;
    // Only the first address is tested against the data ranges; the thorough check may decode on
    // into one.
    if (addr_in_data_range(address)) return false;
    const int wanted = thorough ? 6 : 1;
    int decoded = 0;
    // The counter is 64-bit so that stepping past 0xFFFFFFFF ends the loop instead of wrapping
    // round to address 0.
    for (u64 pc = address; decoded < wanted; pc += size) {
        const u8* p = pc <= 0xFFFFFFFFu ? bytes_at(static_cast<u32>(pc), size) : nullptr;
        if (!p) return decoded > 0;  // ran off the image after good instructions
        const Instr in = decode_image_instruction(p, static_cast<u32>(pc), mode);
        if (in.undefined || in.op == IrOp::UND) return false;
        ++decoded;
    }
    return true;
}

bool FunctionFinder::is_arm_func_prologue(u32 address) const {
    // The second pass allows one instruction ahead of the push, as in MOV r12, sp followed by
    // STMDB sp!, {r11, r12, lr, pc}. A push without lr (bit 14) does not count.
    for (u32 k = 0; k < 2; ++k) {
        const u32 at = address + 4 * k;
        const u8* p = bytes_at(at, 4);
        if (!p) return false;
        const Instr in = armv4t::ArmDecoder::decode(le32(p), at);
        if (is_stmdb_sp(in) && (in.reg_list & (1u << 14))) return true;
    }
    return false;
}

bool FunctionFinder::is_thumb_func_prologue(u32 address) const {
    const u8* p = bytes_at(address, 2);
    // The second byte is the high half of the little-endian halfword, and 0xB5 there is PUSH with
    // lr in the list: PUSH {r4, lr} is 0xB510, stored as 10 B5.
    return p && p[1] == 0xB5;
}

// Accepts a short routine that loads a work-RAM address from a literal, computes in r0-r3, stores
// at least once and ends in BX lr. It does not check that the store goes to the loaded address.
// `ram_address` may be null and is written only on success.
bool FunctionFinder::is_thumb_ram_leaf(u32 address, u32* ram_address) const {
    if ((address & 1) != 0) return false;
    const u8* p = bytes_at(address, 2);
    if (!p || addr_in_data_range(address)) return false;

    // LDR rd, [pc, #imm] with rd in r0-r3, loading a work-RAM address.
    const Instr load = armv4t::ThumbDecoder::decode(le16(p), address);
    if (load.undefined || load.op != IrOp::ldr || load.rd > 3 || load.base != 15 || load.offset_is_reg ||
        load.writeback) {
        return false;
    }
    // Thumb literal loads count from pc + 4 rounded down to a word: at 0x08000102 with offset 8
    // the base is 0x08000104 and the literal lies at 0x0800010C.
    const u32 literal_at = ((address + 4) & ~3u) + load.offset_imm;
    const u8* literal = bytes_at(literal_at, 4);
    if (!literal) return false;
    const u32 ram = le32(literal);
    if (!in_work_ram(ram)) return false;

    bool stored = false;
    // BX lr must turn up within the 31 halfwords after the load, and before `callback_window_end`;
    // otherwise the routine is refused.
    for (u64 i = u64{address} + 2; i < u64{address} + 64 && i < callback_window_end; i += 2) {
        const u32 at = static_cast<u32>(i);
        const u8* q = bytes_at(at, 2);
        if (!q || addr_in_data_range(at)) return false;
        const Instr in = armv4t::ThumbDecoder::decode(le16(q), at);
        if (in.undefined) return false;
        // Tested ahead of the general control-flow check below, which refuses every other BX.
        if (in.op == IrOp::bx && in.rm == 14) {
            if (!stored) return false;
            if (ram_address) *ram_address = ram;
            return true;
        }
        if (in.is_branch || in.is_call || in.writes_pc || in.op == IrOp::bx) return false;
        if (is_setter_data_op(in.op)) {
            // MOV and MVN have no first operand, so their `rn` must not be judged.
            const bool has_rn = in.op != IrOp::mov && in.op != IrOp::mvn;
            if (in.rd > 3 || (has_rn && in.rn > 3)) return false;
            if (in.op2.is_reg && (in.op2.rm > 3 || (in.op2.shift_by_reg && in.op2.shift_amount > 3))) {
                return false;
            }
        } else if (is_setter_transfer(in.op)) {
            // A load must stay within r0-r3 because it overwrites `rd`; a store only reads it, so
            // any register may be the source. Base 15 admits further literal loads, while
            // sp-relative access is refused.
            if (!is_store(in.op) && in.rd > 3) return false;
            if ((in.base > 3 && in.base != 15) || in.writeback) return false;
            if (in.offset_is_reg && in.offset_rm > 3) return false;
            stored = stored || is_store(in.op);
        } else {
            return false;  // compares, multiplies, block transfers, SWI, PSR transfers
        }
    }
    return false;
}

void FunctionFinder::record_collision(u32 address, u32 owner, const std::string& name, const std::string& kind) {
    // A speculative walk leaves no collision record, only the flag that makes
    // `FunctionWalk::finish` discard the function.
    if (speculative_walk) {
        speculative_collision = true;
        return;
    }
    // The range fields keep their zeros and empty name when no data range contains the address.
    Collision c{address, owner, name, kind, 0, 0, {}};
    if (const DataRange* range = find_data_range(address)) {
        c.range_start = range->start;
        c.range_end = range->end;
        c.range_name = range->name;
    }
    collisions.push_back(std::move(c));
}

}  // namespace korvane
