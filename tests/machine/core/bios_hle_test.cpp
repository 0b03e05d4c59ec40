// BIOS call emulation: mode and hook, the calls it declines, results,
// register side effects and cycle counts of each served call, and the
// decompressors against encoders written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <random>

#include "tests/machine/core/bios_hle_fixture.h"

namespace {

using kvtest::BiosHleTest;
using gba::BiosHleMode;

constexpr u32 kIn = 0x02000000;    // EWRAM: inputs
constexpr u32 kOut = 0x02020000;   // EWRAM: outputs
constexpr u32 kVram = 0x06000000;

std::vector<u8> le32(u32 v) { return {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)}; }
void append(std::vector<u8>& to, const std::vector<u8>& more) { to.insert(to.end(), more.begin(), more.end()); }

std::vector<u8> sample_data(size_t size, u32 seed) {
    // Runs, repeats and noise, so that every encoding path is taken.
    std::mt19937 rng(seed);
    std::vector<u8> out;
    while (out.size() < size) {
        switch (rng() % 3) {
            case 0: out.insert(out.end(), 3 + rng() % 40, u8(rng())); break;
            case 1:
                if (out.size() > 8) {
                    const size_t from = out.size() - 1 - rng() % std::min<size_t>(out.size() - 1, 300);
                    for (size_t n = 3 + rng() % 20; n > 0; --n) out.push_back(out[from + (n % 3)]);
                }
                break;
            default:
                for (size_t n = 1 + rng() % 10; n > 0; --n) out.push_back(u8("SUNVAULT"[rng() % 8]));
        }
    }
    out.resize(size);
    return out;
}

// ---- Encoders of the BIOS formats --------------------------------------

// LZ77 (type 0x10). `min_back` 2 keeps blocks from reading the byte just
// produced, which the VRAM decoder cannot see yet.
std::vector<u8> lz77_encode(const std::vector<u8>& in, u32 min_back) {
    std::vector<u8> out = le32(u32(in.size()) << 8 | 0x10);
    size_t pos = 0;
    while (pos < in.size()) {
        const size_t flag_at = out.size();
        out.push_back(0);
        for (int k = 0; k < 8 && pos < in.size(); ++k) {
            size_t best_len = 0, best_back = 0;
            for (size_t back = min_back; back <= 4096 && back <= pos; ++back) {
                size_t len = 0;
                while (len < 18 && pos + len < in.size() && in[pos + len - back] == in[pos + len]) ++len;
                if (len > best_len) best_len = len, best_back = back;
            }
            if (best_len >= 3) {
                out[flag_at] |= u8(0x80 >> k);
                const u32 d = u32(best_back - 1);
                out.push_back(u8((best_len - 3) << 4 | d >> 8));
                out.push_back(u8(d));
                pos += best_len;
            } else {
                out.push_back(in[pos++]);
            }
        }
    }
    while (out.size() % 4) out.push_back(0);
    return out;
}

// Run-length (type 0x30).
std::vector<u8> rl_encode(const std::vector<u8>& in) {
    std::vector<u8> out = le32(u32(in.size()) << 8 | 0x30);
    size_t pos = 0;
    std::vector<u8> literal;
    const auto flush = [&] {
        if (literal.empty()) return;
        out.push_back(u8(literal.size() - 1));
        append(out, literal);
        literal.clear();
    };
    while (pos < in.size()) {
        size_t run = 1;
        while (run < 130 && pos + run < in.size() && in[pos + run] == in[pos]) ++run;
        if (run >= 3) {
            flush();
            out.push_back(u8(0x80 | (run - 3)));
            out.push_back(in[pos]);
            pos += run;
        } else {
            literal.push_back(in[pos++]);
            if (literal.size() == 128) flush();
        }
    }
    flush();
    while (out.size() % 4) out.push_back(0);
    return out;
}

// Huffman (type 0x20 | bits) for 4- or 8-bit symbols. Nodes are laid out in
// breadth-first order, each pair of children in one halfword slot.
std::vector<u8> huff_encode(const std::vector<u8>& in, u32 bits) {
    std::vector<u32> symbols;
    for (u8 b : in) {
        if (bits == 8) symbols.push_back(b);
        else symbols.push_back(b & 15), symbols.push_back(b >> 4);
    }
    std::map<u32, u64> freq;
    for (u32 s : symbols) ++freq[s];
    struct Node {
        u64 weight;
        int symbol;  // -1 for an inner node
        int child[2];
    };
    std::vector<Node> nodes;
    std::multimap<u64, int> queue;
    for (auto [s, f] : freq) {
        nodes.push_back({f, int(s), {-1, -1}});
        queue.emplace(f, int(nodes.size() - 1));
    }
    if (nodes.size() == 1) {  // a tree needs two leaves
        nodes.push_back({0, int(nodes[0].symbol ^ 1), {-1, -1}});
        queue.emplace(0, 1);
    }
    while (queue.size() > 1) {
        const auto a = queue.begin()->second;
        queue.erase(queue.begin());
        const auto b = queue.begin()->second;
        queue.erase(queue.begin());
        nodes.push_back({nodes[a].weight + nodes[b].weight, -1, {a, b}});
        queue.emplace(nodes.back().weight, int(nodes.size() - 1));
    }
    const int root = queue.begin()->second;
    // Breadth-first: pair p holds the children of the p-th inner node.
    std::vector<int> inner = {root};
    for (size_t i = 0; i < inner.size(); ++i) {
        for (int c : nodes[inner[i]].child) {
            if (nodes[c].symbol < 0) inner.push_back(c);
        }
    }
    std::map<int, size_t> pair_of;  // inner node -> pair of its children
    for (size_t i = 0; i < inner.size(); ++i) pair_of[inner[i]] = i;
    const auto node_byte = [&](int n, int slot_pair) -> u8 {
        const Node& node = nodes[n];
        if (node.symbol >= 0) return u8(node.symbol);
        const size_t offset = pair_of[n] - size_t(slot_pair) - 1;
        EXPECT_LT(offset, 64u) << "tree too wide for the encoder";
        return u8(offset | (nodes[node.child[0]].symbol >= 0 ? 0x80 : 0) | (nodes[node.child[1]].symbol >= 0 ? 0x40 : 0));
    };
    const size_t pairs = inner.size();
    const size_t tree_size = pairs % 2 ? pairs : pairs + 1;  // keeps the stream word-aligned
    std::vector<u8> out = le32(u32(in.size()) << 8 | 0x20 | bits);
    out.push_back(u8(tree_size));
    out.push_back(node_byte(root, -1));
    for (size_t p = 0; p < pairs; ++p) {
        for (int c : nodes[inner[p]].child) out.push_back(node_byte(c, int(p)));
    }
    out.resize(6 + 2 * tree_size, 0);
    // Codes from the tree.
    std::map<u32, std::vector<int>> codes;
    std::vector<std::pair<int, std::vector<int>>> stack = {{root, {}}};
    while (!stack.empty()) {
        auto [n, code] = stack.back();
        stack.pop_back();
        if (nodes[n].symbol >= 0) {
            codes[u32(nodes[n].symbol)] = code;
            continue;
        }
        for (int bit = 0; bit < 2; ++bit) {
            auto next = code;
            next.push_back(bit);
            stack.push_back({nodes[n].child[bit], next});
        }
    }
    u32 word = 0;
    int used = 0;
    for (u32 s : symbols) {
        for (int bit : codes[s]) {
            word |= u32(bit) << (31 - used);
            if (++used == 32) append(out, le32(word)), word = 0, used = 0;
        }
    }
    if (used) append(out, le32(word));
    append(out, le32(0));  // the decoder may fetch one more word than it needs
    return out;
}

std::vector<u8> diff8_encode(const std::vector<u8>& in) {
    std::vector<u8> out = le32(u32(in.size()) << 8 | 0x81);
    for (size_t i = 0; i < in.size(); ++i) out.push_back(u8(in[i] - (i ? in[i - 1] : 0)));
    while (out.size() % 4) out.push_back(0);
    return out;
}

std::vector<u8> diff16_encode(const std::vector<u8>& in) {
    std::vector<u8> out = le32(u32(in.size()) << 8 | 0x82);
    u16 prev = 0;
    for (size_t i = 0; i + 1 < in.size(); i += 2) {
        const u16 v = u16(in[i] | in[i + 1] << 8);
        const u16 d = u16(v - prev);
        out.push_back(u8(d)), out.push_back(u8(d >> 8));
        prev = v;
    }
    while (out.size() % 4) out.push_back(0);
    return out;
}

// ---- Mode and declined calls ---------------------------------------------

TEST_F(BiosHleTest, ModeInstallsAndClearsTheHook) {
    EXPECT_EQ(gba::bios_hle_mode(), BiosHleMode::kLle);
    EXPECT_EQ(g_bios_hle_hook, nullptr);
    gba::bios_hle_set_mode(BiosHleMode::kHle);
    EXPECT_EQ(gba::bios_hle_mode(), BiosHleMode::kHle);
    ASSERT_NE(g_bios_hle_hook, nullptr);
    g_cpu.R[0] = 9;
    EXPECT_TRUE(g_bios_hle_hook(8));  // Sqrt through the hook
    EXPECT_EQ(g_cpu.R[0], 3u);
    EXPECT_FALSE(g_bios_hle_hook(5));
    gba::bios_hle_set_mode(static_cast<BiosHleMode>(7));
    EXPECT_EQ(g_bios_hle_hook, nullptr);

    EXPECT_STREQ(gba::bios_hle_mode_name(BiosHleMode::kLle), "LLE (recompiled BIOS)");
    EXPECT_STREQ(gba::bios_hle_mode_name(BiosHleMode::kHle), "HLE (with LLE fallback)");
    EXPECT_STREQ(gba::bios_hle_mode_name(static_cast<BiosHleMode>(2)), "unknown");
    EXPECT_FALSE(gba::bios_native_math_enabled());
}

TEST_F(BiosHleTest, DeclinedCallsChangeNothing) {
    std::vector<u32> declined = {0, 1, 2, 3, 4, 5, 26, 27, 28, 29, 30};
    for (u32 n = 32; n < 256; ++n) declined.push_back(n);
    for (int i = 0; i < 16; ++i) g_cpu.R[i] = 0x100u + u32(i);
    const ArmCpuState before = g_cpu;
    const u64 clock = g_runtime_cycles;
    for (u32 n : declined) EXPECT_FALSE(gba::bios_hle_call(n)) << n;
    EXPECT_EQ(std::memcmp(&before, &g_cpu, sizeof g_cpu), 0);
    EXPECT_EQ(g_runtime_cycles, clock);
}

// ---- Arithmetic ------------------------------------------------------------

TEST_F(BiosHleTest, DivisionResultsAndCycles) {
    struct Case {
        i32 n, d;
        u32 r0, r1, r3;
        u64 cycles;
    };
    const Case cases[] = {
        {7, -2, u32(-3), 1, 3, 24},                   // leading-zero difference below 1 counts as 1
        {-5, 0, 0xFFFFFFFF, u32(-5), 1, 427},
        {5, 0, 1, 5, 1, 13 * 3 + 11},                 // 32 - clz(5)
        {0, 0, 1, 0, 1, 24},
        {0, 9, 0, 0, 0, 24},
        {INT32_MIN, -1, 0x80000000, 0, 0x80000000, 24},
        {INT32_MIN, 1, 0x80000000, 0, 0x80000000, 13 * 31 + 11},
        {-1234, 10, u32(-123), u32(-4), 123, 13 * 28 + 11},
        {100, 7, 14, 2, 14, 13 * 4 + 11},
        {-100, -7, 14, u32(-2), 14, 13 * 1 + 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " / " << c.d);
        ASSERT_TRUE(call(6, u32(c.n), u32(c.d), 0x22, 0x33));
        EXPECT_EQ(g_cpu.R[0], c.r0);
        EXPECT_EQ(g_cpu.R[1], c.r1);
        EXPECT_EQ(g_cpu.R[2], 0x22u);
        EXPECT_EQ(g_cpu.R[3], c.r3);
        EXPECT_EQ(ticks, c.cycles);
        // DivArm takes the operands the other way round.
        ASSERT_TRUE(call(7, u32(c.d), u32(c.n)));
        EXPECT_EQ(g_cpu.R[0], c.r0);
        EXPECT_EQ(g_cpu.R[1], c.r1);
        EXPECT_EQ(g_cpu.R[3], c.r3);
        EXPECT_EQ(ticks, c.cycles);
    }
}

TEST_F(BiosHleTest, SqrtIsTheIntegerRootWithTheIterationsCycles) {
    ASSERT_TRUE(call(8, 0, 0x11, 0x22, 0x33));
    EXPECT_EQ(g_cpu.R[0], 0u);
    EXPECT_EQ(ticks, 53u);
    EXPECT_EQ(g_cpu.R[1], 0x11u);
    EXPECT_EQ(g_cpu.R[3], 0x33u);
    ASSERT_TRUE(call(8, 1));
    EXPECT_EQ(g_cpu.R[0], 1u);
    EXPECT_EQ(ticks, 34u);
    ASSERT_TRUE(call(8, 16));
    EXPECT_EQ(g_cpu.R[0], 4u);
    EXPECT_EQ(ticks, 67u);
    std::mt19937 rng(5);
    std::vector<u32> values = {2, 3, 15, 17, 65535, 65536, 0x3FFFFFFF, 0x40000000, 0xFFFE0001, 0xFFFFFFFF};
    for (int i = 0; i < 2000; ++i) values.push_back(u32(rng()) >> (rng() % 32));
    for (u32 x : values) {
        ASSERT_TRUE(call(8, x));
        EXPECT_EQ(g_cpu.R[0], u32(std::sqrt(double(x)))) << x;
    }
}

TEST_F(BiosHleTest, ArcTanPolynomial) {
    ASSERT_TRUE(call(9, 0, 0x11, 0x22, 0x33));
    EXPECT_EQ(g_cpu.R[0], 0u);
    EXPECT_EQ(g_cpu.R[1], 0u);
    EXPECT_EQ(g_cpu.R[3], 0xA2F9u);
    EXPECT_EQ(ticks, 45u);
    ASSERT_TRUE(call(9, 0x4000));  // tan 45 degrees in 1.14
    EXPECT_EQ(g_cpu.R[0], 0x2000u);
    ASSERT_TRUE(call(9, u32(-0x4000)));
    EXPECT_EQ(g_cpu.R[0], u32(-0x2000));
    EXPECT_GT(ticks, 45u);  // larger multipliers take more cycles
}

TEST_F(BiosHleTest, ArcTan2AxesAndEveryOctant) {
    ASSERT_TRUE(call(10, 0, u32(-5), 0x22, 0x33));
    EXPECT_EQ(g_cpu.R[0], 0xC000u);
    EXPECT_EQ(g_cpu.R[1], u32(-5));
    EXPECT_EQ(g_cpu.R[3], 0x170u);
    EXPECT_EQ(ticks, 11u);
    ASSERT_TRUE(call(10, u32(-3), 0));
    EXPECT_EQ(g_cpu.R[0], 0x8000u);
    ASSERT_TRUE(call(10, 3, 0));
    EXPECT_EQ(g_cpu.R[0], 0u);
    ASSERT_TRUE(call(10, 0, 3));
    EXPECT_EQ(g_cpu.R[0], 0x4000u);
    // A full turn in steps that visit every octant; the angle is within two
    // units of the true one (the result may read 0x10000 for a full turn).
    for (int deg = 1; deg < 360; deg += 7) {
        const double rad = deg * 3.14159265358979323846 / 180.0;
        const i32 x = i32(std::lround(std::cos(rad) * 3000)), y = i32(std::lround(std::sin(rad) * 3000));
        ASSERT_TRUE(call(10, u32(x), u32(y)));
        double ideal = std::atan2(double(y), double(x)) / (2 * 3.14159265358979323846) * 65536.0;
        if (ideal < 0) ideal += 65536.0;
        double got = double(g_cpu.R[0] & 0x1FFFF);
        if (got - ideal > 32768) got -= 65536;
        EXPECT_NEAR(got, ideal, 2.0) << "angle " << deg << " x " << x << " y " << y;
        EXPECT_EQ(g_cpu.R[3], 0x170u);
        EXPECT_GE(ticks, 45u);
    }
}

// ---- Memory copy -----------------------------------------------------------

TEST_F(BiosHleTest, CpuSetCopiesAndFillsHalfwordsAndWords) {
    poke(kIn, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_TRUE(call(11, kIn, kOut, 5, 0x33));  // 5 halfwords
    EXPECT_EQ(peek(kOut, 12), (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}));
    EXPECT_EQ(ticks, 2u * 5 + 10);
    EXPECT_EQ(g_cpu.R[0], kIn);
    EXPECT_EQ(g_cpu.R[1], kOut);
    EXPECT_EQ(g_cpu.R[3], 0x33u);

    ASSERT_TRUE(call(11, kIn + 4, kOut + 0x100, (1u << 26) | (1u << 24) | 3));  // fill 3 words
    EXPECT_EQ(peek(kOut + 0x100, 16), (std::vector<u8>{5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8, 0, 0, 0, 0}));
    ASSERT_TRUE(call(11, kIn, kOut + 0x200, (1u << 26) | 2));  // copy 2 words
    EXPECT_EQ(peek(kOut + 0x200, 12), (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));

    ASSERT_TRUE(call(11, kIn, kOut + 0x300, 1u << 26));
    EXPECT_EQ(peek(kOut + 0x300, 4), (std::vector<u8>{0, 0, 0, 0}));
    EXPECT_EQ(ticks, 10u);
}

TEST_F(BiosHleTest, CpuFastSetMovesWholeBlocksOfEightWords) {
    for (u32 i = 0; i < 16; ++i) bus_write_u32(kIn + 4 * i, 0x1000 + i);
    ASSERT_TRUE(call(12, kIn, kOut, 9, 0x33));  // 9 words: two blocks
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(bus_read_u32(kOut + 4 * i), 0x1000 + i) << i;
    EXPECT_EQ(bus_read_u32(kOut + 64), 0u);
    EXPECT_EQ(ticks, 42u);
    EXPECT_EQ(g_cpu.R[0], kIn + 64);
    EXPECT_EQ(g_cpu.R[1], kOut + 64);
    EXPECT_EQ(g_cpu.R[3], 0x1009u);  // second word of the last block

    ASSERT_TRUE(call(12, kIn + 8, kOut + 0x100, (1u << 24) | 3));
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(bus_read_u32(kOut + 0x100 + 4 * i), 0x1002u);
    EXPECT_EQ(g_cpu.R[0], kIn + 8);  // a fill does not advance the source
    EXPECT_EQ(g_cpu.R[1], kOut + 0x120);
    EXPECT_EQ(g_cpu.R[3], 0x1002u);

    ASSERT_TRUE(call(12, kIn, kOut, 0, 0x33));
    EXPECT_EQ(ticks, 10u);
    EXPECT_EQ(g_cpu.R[0], kIn);
    EXPECT_EQ(g_cpu.R[3], 0x33u);

    bus_write_u32(kOut + 0x200, 0xAAAAAAAA);
    EXPECT_FALSE(call(12, kIn + 1, kOut + 0x200, 8));
    EXPECT_FALSE(call(12, kIn, kOut + 0x202, 8));
    EXPECT_EQ(bus_read_u32(kOut + 0x200), 0xAAAAAAAAu);
    EXPECT_EQ(ticks, 0u);
}

TEST_F(BiosHleTest, ChecksumAndSoundBias) {
    ASSERT_TRUE(call(13, 0, 0, 0x22, 0));
    EXPECT_EQ(g_cpu.R[0], 0xBAAE187Fu);
    EXPECT_EQ(g_cpu.R[1], 1u);
    EXPECT_EQ(g_cpu.R[2], 0x22u);
    EXPECT_EQ(g_cpu.R[3], 0x4000u);
    EXPECT_EQ(ticks, 45u);

    ASSERT_TRUE(call(25, 1));
    EXPECT_EQ(bus_read_u16(0x04000088) & 0x3FF, 0x200u);
    EXPECT_EQ(ticks, 45u);
    ASSERT_TRUE(call(25, 0));
    EXPECT_EQ(bus_read_u16(0x04000088) & 0x3FF, 0u);
}

// ---- Affine matrices ---------------------------------------------------------

struct BgRecord {
    i32 ox, oy;
    i16 cx, cy, sx, sy;
    u16 angle;
};

TEST_F(BiosHleTest, BgAffineSetRotatesScalesAndCentres) {
    const BgRecord records[] = {
        {0, 0, 0, 0, 0x100, 0x100, 0},             // identity
        {120 << 8, 80 << 8, 60, 40, 0x200, 0x100, 0x4000},  // 90 degrees, x scaled by 2
    };
    std::vector<u8> in;
    for (const BgRecord& r : records) {
        append(in, le32(u32(r.ox)));
        append(in, le32(u32(r.oy)));
        for (i16 h : {r.cx, r.cy, r.sx, r.sy}) in.push_back(u8(h)), in.push_back(u8(u16(h) >> 8));
        in.push_back(u8(r.angle)), in.push_back(u8(r.angle >> 8)), in.push_back(0), in.push_back(0);
    }
    poke(kIn, in);
    ASSERT_TRUE(call(14, kIn, kOut, 2, 0x33));
    EXPECT_EQ(ticks, 130u);
    const auto half = [&](u32 a) { return i16(bus_read_u16(a)); };
    const auto word = [&](u32 a) { return i32(bus_read_u32(a)); };
    EXPECT_EQ(half(kOut), 0x100);
    EXPECT_EQ(half(kOut + 2), 0);
    EXPECT_EQ(half(kOut + 4), 0);
    EXPECT_EQ(half(kOut + 6), 0x100);
    EXPECT_EQ(word(kOut + 8), 0);
    EXPECT_EQ(word(kOut + 12), 0);
    // 90 degrees: pa = pd = 0 (to rounding), pb = -2, pc = 1.
    EXPECT_NEAR(half(kOut + 16), 0, 1);
    EXPECT_EQ(half(kOut + 18), -0x200);
    EXPECT_EQ(half(kOut + 20), 0x100);
    EXPECT_NEAR(half(kOut + 22), 0, 1);
    // x = 120 - (60 pa + 40 pb) = 200; y = 80 - (60 pc + 40 pd) = 20.
    EXPECT_NEAR(word(kOut + 24), 200 << 8, 2);
    EXPECT_NEAR(word(kOut + 28), 20 << 8, 2);
    EXPECT_EQ(g_cpu.R[0], kIn);
    EXPECT_EQ(g_cpu.R[3], 0x33u);
}

TEST_F(BiosHleTest, ObjAffineSetWritesAtTheStride) {
    poke(kIn, {0x00, 0x01, 0x80, 0x00, 0x00, 0x20, 0, 0,    // sx 1, sy 0.5, 45 degrees
               0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0, 0});  // sx = sy = 2, no turn
    ASSERT_TRUE(call(15, kIn, kOut, 2, 8));  // OAM layout: one term every 8 bytes
    EXPECT_EQ(ticks, 90u);
    const auto half = [&](u32 a) { return i16(bus_read_u16(a)); };
    EXPECT_EQ(half(kOut), 181);       // 256 cos 45
    EXPECT_EQ(half(kOut + 8), -181);
    EXPECT_EQ(half(kOut + 16), 90);   // 128 sin 45
    EXPECT_EQ(half(kOut + 24), 90);
    EXPECT_EQ(half(kOut + 32), 0x200);
    EXPECT_EQ(half(kOut + 40), 0);
    EXPECT_EQ(half(kOut + 48), 0);
    EXPECT_EQ(half(kOut + 56), 0x200);
    EXPECT_EQ(bus_read_u16(kOut + 2), 0u);  // nothing between the terms
}

TEST_F(BiosHleTest, AffineCallsWithNoRecordsWriteNothingAndChargeTheBase) {
    for (u32 number : {14u, 15u}) {
        for (u32 count : {0u, u32(-1), 0x80000000u}) {
            SCOPED_TRACE(testing::Message() << number << " count " << count);
            bus->observer = nullptr;
            kvtest::RecordingObserver observer;
            bus->observer = &observer;
            ASSERT_TRUE(call(number, kIn, kOut, count, 2));
            bus->observer = nullptr;
            EXPECT_TRUE(observer.writes.empty());
            EXPECT_EQ(ticks, 10u);
        }
    }
}

// ---- BitUnPack ---------------------------------------------------------------

TEST_F(BiosHleTest, BitUnPackWidensFieldsAndAddsTheOffset) {
    poke(kIn, {0b10110001, 0b01000010});
    poke(kIn + 0x10, {2, 0, 1, 4, 0x02, 0, 0, 0});  // 2 bytes, 1 -> 4 bits, +2 to non-zero
    ASSERT_TRUE(call(16, kIn, kOut, kIn + 0x10, 0x33));
    EXPECT_EQ(bus_read_u32(kOut), 0x30330003u);
    EXPECT_EQ(bus_read_u32(kOut + 4), 0x03000030u);
    EXPECT_EQ(g_cpu.R[0], kIn + 2);
    EXPECT_EQ(g_cpu.R[1], kOut + 8);
    EXPECT_EQ(g_cpu.R[3], 0x33u);
    EXPECT_EQ(ticks, 45u);

    poke(kIn + 0x10, {1, 0, 4, 16, 0x01, 0, 0, 0x80});  // 4 -> 16 bits, +1 to every field
    ASSERT_TRUE(call(16, kIn, kOut + 0x20, kIn + 0x10));
    EXPECT_EQ(bus_read_u32(kOut + 0x20), 0x000C0002u);

    // A width the BIOS does not support: served, nothing done.
    poke(kIn + 0x10, {2, 0, 3, 8, 0, 0, 0, 0});
    bus_write_u32(kOut + 0x40, 0xAAAAAAAA);
    ASSERT_TRUE(call(16, kIn, kOut + 0x40, kIn + 0x10, 0x33));
    EXPECT_EQ(bus_read_u32(kOut + 0x40), 0xAAAAAAAAu);
    EXPECT_EQ(g_cpu.R[0], kIn);
    EXPECT_EQ(g_cpu.R[1], kOut + 0x40);
    EXPECT_EQ(ticks, 45u);
}

// ---- Decompression -----------------------------------------------------------

// Decodes `packed` from EWRAM into `dst` with call `number` and checks the
// bytes; a VRAM destination must only ever see aligned halfword writes.
void expect_decodes(BiosHleTest& t, gba::GbaBus& bus, u32 number, const std::vector<u8>& packed,
                    const std::vector<u8>& plain, u32 dst) {
    t.poke(kIn, packed);
    kvtest::RecordingObserver observer;
    bus.observer = &observer;
    const u32 r2 = 0x1234;
    g_cpu.R[0] = kIn, g_cpu.R[1] = dst, g_cpu.R[2] = r2;
    ASSERT_TRUE(gba::bios_hle_call(number));
    bus.observer = nullptr;
    std::vector<u8> got(plain.size());
    for (size_t i = 0; i < plain.size(); ++i) got[i] = u8(bus_read_u8(dst + u32(i)));
    const auto diff = std::mismatch(got.begin(), got.end(), plain.begin());
    EXPECT_TRUE(diff.first == got.end()) << "first difference at byte " << (diff.first - got.begin()) << " of "
                                         << plain.size();
    EXPECT_EQ(g_cpu.R[2], r2);
    if (dst >> 24 == 6) {
        for (const kvtest::WriteRecord& w : observer.writes) {
            ASSERT_EQ(w.width, 2) << std::hex << "write at 0x" << w.address;
            ASSERT_EQ(w.address % 2, 0u);
        }
    }
}

TEST_F(BiosHleTest, Lz77DecodesIntoWorkRamAndVideoRam) {
    for (u32 seed : {1u, 2u, 3u}) {
        const std::vector<u8> plain = sample_data(3000 + seed * 17, seed);
        const std::vector<u8> packed = lz77_encode(plain, 1);
        expect_decodes(*this, *bus, 17, packed, plain, kOut);
        EXPECT_EQ(g_cpu.R[1], kOut + plain.size());
        EXPECT_EQ(g_cpu.R[3], 0u);
        EXPECT_LE(g_cpu.R[0], kIn + packed.size());
        EXPECT_GT(g_cpu.R[0], kIn + packed.size() - 4);

        // An odd last byte has no partner and is never written to VRAM.
        const std::vector<u8> paired(plain.begin(), plain.begin() + (plain.size() & ~size_t{1}));
        const u32 last = kVram + u32(paired.size());
        bus_write_u16(last, 0xAAAA);
        expect_decodes(*this, *bus, 18, lz77_encode(plain, 2), paired, kVram);
        if (plain.size() % 2) {
            EXPECT_EQ(bus_read_u16(last), 0xAAAAu) << "odd byte written";
        }
    }
}

TEST_F(BiosHleTest, Lz77CyclesAndWholeBlocksPastTheEnd) {
    // Size 5: literal 'a', then a block of 6 copies of it (back 1), which is
    // copied whole although only 4 bytes remain.
    poke(kIn, {0x10, 5, 0, 0, 0x40, 'a', 0x30, 0x00});
    bus_write_u32(kOut + 4, 0);
    ASSERT_TRUE(call(17, kIn, kOut));
    EXPECT_EQ(peek(kOut, 8), (std::vector<u8>{'a', 'a', 'a', 'a', 'a', 'a', 'a', 0}));
    EXPECT_EQ(ticks, 20u + 14 + 32 + 62 + 10 * 3);
    EXPECT_EQ(g_cpu.R[0], kIn + 8);
    EXPECT_EQ(g_cpu.R[1], kOut + 7);

    ASSERT_TRUE(call(18, kIn, kVram));
    EXPECT_EQ(ticks, 20u + 14 + 32 + 74 + 14 * 3);
    // VRAM: the odd trailing byte is never written; the block's first byte
    // reads the pending 'a' back as the stale 0 in memory.
    EXPECT_EQ(peek(kVram, 8), (std::vector<u8>{'a', 0, 0, 0, 0, 0, 0, 0}));

    poke(kIn, {0x10, 0, 0, 0});
    ASSERT_TRUE(call(17, kIn, kOut));
    EXPECT_EQ(ticks, 20u);
    EXPECT_EQ(g_cpu.R[0], kIn + 4);
    EXPECT_EQ(g_cpu.R[1], kOut);
}

TEST_F(BiosHleTest, HuffmanDecodesFourAndEightBitSymbols) {
    std::vector<u8> plain = sample_data(1024, 9);
    for (u8& b : plain) b = u8("BRINDLE AND THE SUNKEN VAULT"[b % 28]);
    for (u32 bits : {8u, 4u}) {
        SCOPED_TRACE(bits);
        const std::vector<u8> packed = huff_encode(plain, bits);
        expect_decodes(*this, *bus, 19, packed, plain, kOut);
        EXPECT_EQ(g_cpu.R[1], kOut + plain.size());
        EXPECT_EQ(g_cpu.R[0] % 4, 0u);
        EXPECT_LE(g_cpu.R[0], kIn + packed.size());
    }
    // The source address is rounded down to a word.
    const std::vector<u8> packed = huff_encode(plain, 8);
    poke(kIn, packed);
    ASSERT_TRUE(call(19, kIn + 3, kOut + 0x1000, 0, 0x33));
    EXPECT_EQ(peek(kOut + 0x1000, plain.size()), plain);
    EXPECT_EQ(g_cpu.R[3], 0x33u);
    EXPECT_EQ(ticks, 45u);

    // A data size that does not divide 32: served, nothing written.
    poke(kIn, {0x23, 8, 0, 0});
    bus_write_u32(kOut + 0x2000, 0xAAAAAAAA);
    ASSERT_TRUE(call(19, kIn, kOut + 0x2000));
    EXPECT_EQ(bus_read_u32(kOut + 0x2000), 0xAAAAAAAAu);
    EXPECT_EQ(g_cpu.R[1], kOut + 0x2000);
}

TEST_F(BiosHleTest, RunLengthPadsToAWordInWorkRamAndVideoRam) {
    const std::vector<u8> plain = sample_data(2001, 4);
    const std::vector<u8> packed = rl_encode(plain);
    std::vector<u8> padded = plain;
    padded.resize(2004, 0);
    bus_write_u32(kOut + 2000, 0xAAAAAAAA);
    expect_decodes(*this, *bus, 20, packed, padded, kOut);
    EXPECT_EQ(g_cpu.R[1], kOut + 2004);
    expect_decodes(*this, *bus, 21, packed, padded, kVram);
    EXPECT_EQ(g_cpu.R[1], kVram + 2004);

    // The header comes from the rounded address, the data from r0 + 4.
    poke(kIn, {0x30, 4, 0, 0, 0x00, 0x81, 'x', 0x00, 'y'});
    ASSERT_TRUE(call(20, kIn + 1, kOut + 0x1000));
    EXPECT_EQ(peek(kOut + 0x1000, 4), (std::vector<u8>{'x', 'x', 'x', 'x'}));
    EXPECT_EQ(g_cpu.R[0], kIn + 7);
    EXPECT_EQ(ticks, 45u);
}

TEST_F(BiosHleTest, DifferenceFilters) {
    const std::vector<u8> plain = sample_data(999, 6);
    expect_decodes(*this, *bus, 22, diff8_encode(plain), plain, kOut);
    EXPECT_EQ(g_cpu.R[0], kIn + 4 + 999);
    EXPECT_EQ(g_cpu.R[1], kOut + 999);
    std::vector<u8> even = plain;
    even.resize(998);
    expect_decodes(*this, *bus, 23, diff8_encode(plain), even, kVram);
    expect_decodes(*this, *bus, 24, diff16_encode(even), even, kOut + 0x1000);
    EXPECT_EQ(g_cpu.R[0], kIn + 4 + 998);
    EXPECT_EQ(g_cpu.R[1], kOut + 0x1000 + 998);
    ASSERT_TRUE(call(24, kIn + 2, kOut + 0x1000));  // rounded down to the header
    EXPECT_EQ(peek(kOut + 0x1000, 998), even);
    EXPECT_EQ(ticks, 45u);
}

// ---- MidiKey2Freq ----------------------------------------------------------------

TEST_F(BiosHleTest, MidiKey2FreqScalesTheSampleRate) {
    bus_write_u32(kIn + 4, 13379u * 1024);
    ASSERT_TRUE(call(31, kIn, 60, 0, 0x33));
    EXPECT_EQ(g_cpu.R[0], 13379u);  // key 60 is ten octaves below 180
    EXPECT_EQ(ticks, 45u);
    EXPECT_EQ(g_cpu.R[3], 0x33u);
    ASSERT_TRUE(call(31, kIn, 72, 0));
    EXPECT_EQ(g_cpu.R[0], 2u * 13379);
    ASSERT_TRUE(call(31, kIn, 61, 128));  // one and a half semitones up
    EXPECT_NEAR(double(g_cpu.R[0]), 13379 * std::pow(2.0, 1.5 / 12), 1.0);
}

// ---- Boot skip ---------------------------------------------------------------------

TEST_F(BiosHleTest, BootSkipLeavesTheStateOfTheBiosIntro) {
    for (int i = 0; i < 16; ++i) g_cpu.R[i] = 0x1111u * u32(i + 1);
    g_cpu.cpsr = 0xF00000D3;
    bus_write_u32(0x03007FFC, 0x08001234);
    gba::bios_hle_boot_skip(0x08000000);
    for (int i = 0; i <= 12; ++i) EXPECT_EQ(g_cpu.R[i], 0u) << i;
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
    EXPECT_EQ(g_cpu.R[14], 0u);
    EXPECT_EQ(g_cpu.R[15], 0x08000000u);
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
    EXPECT_EQ(g_cpu.bank_r13[0], 0x03007F00u);
    EXPECT_EQ(g_cpu.bank_r13[2], 0x03007FA0u);
    EXPECT_EQ(g_cpu.bank_r13[3], 0x03007FE0u);
    EXPECT_EQ(g_cpu.bank_r14[2], 0u);
    EXPECT_EQ(g_cpu.bank_r14[3], 0u);
    EXPECT_EQ(bus_read_u32(0x03007FFC), 0u);
    EXPECT_EQ(bus->io.reg16(0x20), 0x100);
    EXPECT_EQ(bus->io.reg16(0x26), 0x100);
    EXPECT_EQ(bus->io.reg16(0x30), 0x100);
    EXPECT_EQ(bus->io.reg16(0x36), 0x100);
    EXPECT_EQ(bus_read_u8(0x04000300), 1u) << "POSTFLG";
    EXPECT_EQ(bus->io.reg16(0x000), 0x0080) << "DISPCNT: forced blank";
}

// After the intro the protected BIOS reads as the opcode fetched by its
// last instruction, at 0xDC: the word at 0xE4.
TEST_F(BiosHleTest, BootSkipLatchesTheFetchOfTheIntrosLastInstruction) {
    auto bios = std::make_unique<gba::GbaBios>();
    std::vector<u8> image(gba::GbaBios::kSize);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i * 7 + (i >> 8));
    ASSERT_TRUE(bios->load_from_bytes(image.data(), image.size(), "", nullptr));
    bus->bios = bios.get();
    gba::bios_hle_boot_skip(0x08000000);
    const u32 word = image[0xE4] | image[0xE5] << 8 | image[0xE6] << 16 | u32(image[0xE7]) << 24;
    EXPECT_EQ(bus->bios_latch, word);
    bus->bios_readable = false;
    EXPECT_EQ(bus->read32(0x00000000), word);
    bus->bios = nullptr;
}

}  // namespace
