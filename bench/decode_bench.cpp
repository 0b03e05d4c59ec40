#include <random>
#include <vector>

#include "bench/bench.h"
#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/thumb_decoder.h"

// Decoding sits on the interpreter's hot path: every interpreted instruction
// is decoded. The streams imitate running code: runs of 4 to 11 instructions
// (basic blocks) taken in order from a table of common instructions of every
// class, each run starting at a random place, and now and then a random
// encoding.
namespace {

constexpr int kCount = 1 << 16;
constexpr int kRounds = 64;

template <typename Word>
std::vector<Word> blocks(const Word* code, std::size_t size, unsigned seed) {
    std::vector<Word> out;
    out.reserve(kCount);
    std::mt19937 rng(seed);
    while (out.size() < kCount) {
        std::size_t at = rng() % size;
        for (unsigned n = 4 + rng() % 8; n > 0 && out.size() < kCount; --n) out.push_back(code[at++ % size]);
        if (rng() % 8 == 0 && out.size() < kCount) out.push_back(static_cast<Word>(rng()));
    }
    return out;
}

std::vector<u32> arm_stream() {
    const u32 code[] = {
        0xE3A00001, 0xE0900312, 0xE5B10004, 0xE8BD8030, 0xE12FFF1E, 0xEB000010, 0xE1D100B4, 0xE0234192,
        0xE15FF000, 0xE92D4000, 0x1AFFFFFE, 0xE129F000, 0xE59F0010, 0xE5810000, 0xE2811001, 0xE3510010,
        0xBAFFFFFB, 0xE1A01101, 0xE0800001, 0xE1C100B0, 0xE10F0000, 0xE0810392, 0xEF000005, 0xE7D12003,
    };
    return blocks<u32>(code, std::size(code), 7);
}

std::vector<u16> thumb_stream() {
    const u16 code[] = {
        0x00D1, 0x1888, 0x20FF, 0x434A, 0x4770, 0x4801, 0x5888, 0x6FC8, 0x9FFF, 0xB500, 0xBD00, 0xD17F,
        0xE7FE, 0xF7FF, 0xFFFE, 0x3210, 0x2901, 0xD3FA, 0x6808, 0x6048, 0x1C40, 0x4288, 0x8808, 0xC30E,
    };
    return blocks<u16>(code, std::size(code), 11);
}

// Folds a few fields so the decode cannot be optimised away.
inline u32 fold(const armv4t::Instr& in) {
    return static_cast<u32>(in.op) ^ in.rd ^ in.target ^ in.offset_imm ^ in.op2.imm ^ in.reg_list;
}

}  // namespace

KV_BENCH(decode_arm) {
    const std::vector<u32> words = arm_stream();
    volatile u32 sink = 0;
    const double s = kvbench::best_seconds(5, [&] {
        u32 acc = 0;
        for (int r = 0; r < kRounds; ++r) {
            for (int i = 0; i < kCount; ++i) acc += fold(armv4t::ArmDecoder::decode(words[i], 0x08000000u + 4u * i));
        }
        sink = sink + acc;
    });
    return {double(kCount) * kRounds / s / 1e6, "M decodes/s", 100.0};
}

KV_BENCH(decode_thumb) {
    const std::vector<u16> halves = thumb_stream();
    volatile u32 sink = 0;
    const double s = kvbench::best_seconds(5, [&] {
        u32 acc = 0;
        for (int r = 0; r < kRounds; ++r) {
            for (int i = 0; i < kCount; ++i) {
                acc += fold(armv4t::ThumbDecoder::decode(halves[i], 0x08000000u + 2u * i));
            }
        }
        sink = sink + acc;
    });
    return {double(kCount) * kRounds / s / 1e6, "M decodes/s", 100.0};
}
