/*
 * Turns copied guest code into compare templates and a sorted index over their instructions.
 * cut_ram_templates slices the bytes and marks the instructions whose immediate may change;
 * ram_template_index then reads those marks, so a live instruction is keyed without its immediate,
 * just as it is masked.
 */
#include "tools/korvane_translate/translate_templates.h"

#include <algorithm>
#include <tuple>

namespace korvane::translate {

namespace {

u32 word_at(const u8* p, u32 size) {
    u32 w = 0;
    for (u32 i = 0; i < size; ++i) w |= static_cast<u32>(p[i]) << (8 * i);
    return w;
}

}  // namespace

bool live_immediate_shape(u32 word) {
    const u32 cond = word >> 28;
    const u32 op = (word >> 21) & 0xF;
    const bool data_immediate = ((word >> 25) & 0x7) == 0x1;
    const bool sets_flags = ((word >> 20) & 1) != 0;
    const u32 rd = (word >> 12) & 0xF;
    const u32 rn = (word >> 16) & 0xF;
    // Rd 15 would make the instruction a jump, and an Rn of 15 below would make the ADD depend on
    // its own address. 0xE3A00010 (MOV r0, #16) passes: condition 0xE, op 0xD, S clear.
    if (cond != 0xE || !data_immediate || sets_flags || rd == 15) return false;
    if (op == 0xD) return true;               // MOV Rd, #imm
    return op == 0x4 && rn != 15;             // ADD Rd, Rn, #imm
}

std::vector<RamTemplate> cut_ram_templates(const u8* code, u32 length, u32 source, CpuMode mode,
                                           const std::set<u32>& patched) {
    const u32 size = instruction_size(mode);
    length -= length % size;
    std::vector<RamTemplate> out;
    // 64 is a multiple of both instruction sizes, so no cut splits an instruction; 150 Thumb bytes
    // give 64, 64 and 22.
    for (u32 at = 0; at < length; at += kTemplateMaxBytes) {
        RamTemplate t;
        t.mode = mode;
        t.source = source + at;
        const u32 n = std::min(kTemplateMaxBytes, length - at);
        t.bytes.assign(code + at, code + at + n);
        if (mode == CpuMode::Arm) {
            for (u32 o = 0; o < n; o += size) {
                if (patched.count(t.source + o) != 0 && live_immediate_shape(word_at(&t.bytes[o], size))) {
                    t.live_offsets.insert(o);
                }
            }
        }
        if (!t.live_offsets.empty()) {
            t.mask.assign(n, 0xFF);
            for (u32 o : t.live_offsets) {
                // The mask follows guest byte order, so a live word gets 00 F0 FF FF: its low 12
                // bits are free.
                for (u32 i = 0; i < 4; ++i) t.mask[o + i] = static_cast<u8>(kLiveImmediateMask >> (8 * i));
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

u64 ram_index_key(u32 word, bool thumb, bool live_immediate) {
    // Doubling leaves bit 0 for the instruction set and needs 33 bits; live words are ARM, so
    // theirs stays 0.
    if (live_immediate) return static_cast<u64>(word & kLiveImmediateMask) * 2;
    return static_cast<u64>(word) * 2 + (thumb ? 1 : 0);
}

std::vector<RamIndexRow> ram_template_index(const std::vector<RamTemplate>& templates) {
    std::vector<RamIndexRow> rows;
    for (u32 i = 0; i < templates.size(); ++i) {
        const RamTemplate& t = templates[i];
        const bool thumb = t.mode == CpuMode::Thumb;
        const u32 size = instruction_size(t.mode);
        for (u32 o = 0; o + size <= t.bytes.size(); o += size) {
            const bool live = t.live_offsets.count(o) != 0;
            rows.push_back({ram_index_key(word_at(&t.bytes[o], size), thumb, live), i, o});
        }
    }
    // The sizes are swapped between the tuples to sort them descending while the other parts
    // ascend.
    std::sort(rows.begin(), rows.end(), [&](const RamIndexRow& a, const RamIndexRow& b) {
        const auto size_a = templates[a.template_index].bytes.size();
        const auto size_b = templates[b.template_index].bytes.size();
        return std::make_tuple(a.key, size_b, a.template_index, a.offset) <
               std::make_tuple(b.key, size_a, b.template_index, b.offset);
    });
    return rows;
}

}  // namespace korvane::translate
