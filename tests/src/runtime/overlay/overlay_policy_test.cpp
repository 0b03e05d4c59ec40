#include "src/runtime/overlay/overlay_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/src/runtime/overlay/overlay_loader_kit.h"

namespace {

using korvane::kSettleHitLimit;
using korvane::RamSettling;
using korvane::RamView;
using Env = std::map<std::string, std::string>;

// Unchanged requests to wait for: twice as many after each rewrite, at least
// what pays a compile at the call time seen, never more than the limit.
TEST(OverlayPolicy, SettleHitsNeeded) {
    struct Case {
        u32 rewrites;
        u64 compile_ns;
        u64 call_ns;
        u64 needed;
    } cases[] = {
        {0, 10'000'000, 1'000, 0},            // never rewritten: the switches decide
        {0, 10'000'000, 0, 0},
        {1, 1'000, 1'000, 2},                 // the backoff alone
        {3, 1'000, 1'000, 8},
        {3, 1'000'000, 1'000, 1'000},         // a compile costs 1000 calls
        {3, 1'000'001, 1'000, 1'001},         // rounded up
        {1, 10'000'000, 0, kSettleHitLimit},  // no call time known yet
        {13, 1, 1, u64{1} << 13},
        {14, 1, 1, kSettleHitLimit},
        {200, 1, 1, kSettleHitLimit},
        {2, 10'000'000'000, 1, kSettleHitLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rewrites << " rewrites, " << c.compile_ns << " / " << c.call_ns);
        EXPECT_EQ(korvane::settle_hits_needed(c.rewrites, c.compile_ns, c.call_ns), c.needed);
    }
}

struct Ram {
    std::vector<u8> ewram = std::vector<u8>(0x40000);
    std::vector<u8> iwram = std::vector<u8>(0x8000);
    RamView view() const { return RamView{ewram.data(), iwram.data()}; }
};

// The probe stands for code at an entry before its first compile, clipped
// to its memory; addresses outside work RAM have none.
TEST(OverlayPolicy, ProbeRanges) {
    using R = korvane::GuestRange;
    EXPECT_EQ(korvane::settling_probe(0x03000100), (std::vector<R>{R{0x03000100, 0x03000120}}));
    EXPECT_EQ(korvane::settling_probe(0x03007FF0), (std::vector<R>{R{0x03007FF0, 0x03008000}}));
    EXPECT_EQ(korvane::settling_probe(0x0203FFFE), (std::vector<R>{R{0x0203FFFE, 0x02040000}}));
    EXPECT_TRUE(korvane::settling_probe(0x08000000).empty());
    EXPECT_TRUE(korvane::settling_probe(0x03008000).empty());
}

// Requests count hits while the watched bytes stay, and a rewrite each time
// they change, which starts the hits again; a write beside them changes
// nothing. The call time is the shortest time between two requests.
TEST(OverlayPolicy, RequestsCountHitsAndRewrites) {
    Ram ram;
    RamSettling s;
    korvane::settling_watch(s, {{0x03000100, 0x03000110}, {0x02000000, 0x02000004}}, ram.view());
    EXPECT_EQ(s.pages, (std::vector<u32>{0x401, 0x000}));
    EXPECT_FALSE(korvane::settling_request(s, ram.view(), 1'000));
    EXPECT_FALSE(korvane::settling_request(s, ram.view(), 1'500));
    EXPECT_EQ(s.hits, 2u);
    EXPECT_EQ(s.rewrites, 0u);

    ram.iwram[0x110] = 7;  // just past the watched bytes
    ram.ewram[4] = 7;
    EXPECT_FALSE(korvane::settling_request(s, ram.view(), 3'500));
    EXPECT_EQ(s.hits, 3u);

    ram.iwram[0x10F] = 1;
    EXPECT_TRUE(korvane::settling_request(s, ram.view(), 3'800));
    EXPECT_EQ(s.rewrites, 1u);
    EXPECT_EQ(s.hits, 1u);
    ram.ewram[0] = 1;
    EXPECT_TRUE(korvane::settling_request(s, ram.view(), 4'000));
    EXPECT_EQ(s.rewrites, 2u);
    EXPECT_FALSE(korvane::settling_request(s, ram.view(), 9'000)) << "the new bytes are watched";
    EXPECT_EQ(s.hits, 2u);
    EXPECT_EQ(s.call_ns, 200u);

    // Watching other ranges starts the hits again and keeps the rewrites.
    korvane::settling_watch(s, {{0x03000200, 0x03000204}}, ram.view());
    EXPECT_EQ(s.hits, 0u);
    EXPECT_EQ(s.rewrites, 2u);
}

// Rewrites count per page: an entry whose bytes lie on a page where other
// code was rewritten takes on the most rewrites seen there.
TEST(OverlayPolicy, PagesKeepTheMostRewrites) {
    Ram ram;
    korvane::PageRewrites pages;
    RamSettling churned;
    korvane::settling_watch(churned, {{0x03006000, 0x03006020}}, ram.view());
    for (u8 n = 1; n <= 5; ++n) {
        ram.iwram[0x6000] = n;
        ASSERT_TRUE(korvane::settling_request(churned, ram.view(), n));
        korvane::note_page_rewrites(pages, churned);
    }
    RamSettling calm;
    korvane::settling_watch(calm, {{0x03006010, 0x03006014}}, ram.view());
    RamSettling elsewhere;
    korvane::settling_watch(elsewhere, {{0x03006100, 0x03006104}}, ram.view());
    RamSettling spanning;
    korvane::settling_watch(spanning, {{0x030060F0, 0x03006110}}, ram.view());
    EXPECT_EQ(korvane::settling_rewrites(pages, churned), 5u);
    EXPECT_EQ(korvane::settling_rewrites(pages, calm), 5u);
    EXPECT_EQ(korvane::settling_rewrites(pages, elsewhere), 0u);
    EXPECT_EQ(korvane::settling_rewrites(pages, spanning), 5u);
}

// Sightings count the contents the code at an entry was seen with; the one
// seen longest ago makes room for a new one. Only the probe's bytes count.
TEST(OverlayPolicy, SightingsCountContentsThatComeBack) {
    Ram ram;
    RamSettling s;
    constexpr u32 pc = 0x03006000;
    const auto sight = [&](u8 content) {
        ram.iwram[0x6000] = content;
        return korvane::settling_sighting(s, ram.view(), pc, false);
    };
    EXPECT_EQ(sight(1), 1u);
    EXPECT_EQ(sight(2), 1u);
    EXPECT_EQ(sight(1), 2u);
    EXPECT_EQ(sight(2), 2u);
    ram.iwram[0x6000 + korvane::kSettleProbeBytes] = 9;  // past the probe
    EXPECT_EQ(sight(1), 3u);
    // Seven new contents: the last of them takes the place of 2, seen
    // longest ago; 1 stays.
    for (u8 content = 10; content < 10 + korvane::kRecentContents - 1; ++content) EXPECT_EQ(sight(content), 1u);
    EXPECT_EQ(s.recent.size(), korvane::kRecentContents);
    EXPECT_EQ(sight(1), 4u);
    EXPECT_EQ(sight(2), 1u) << "forgotten";
    // Near the end of IWRAM the probe is clipped; outside work RAM nothing counts.
    RamSettling end;
    EXPECT_EQ(korvane::settling_sighting(end, ram.view(), 0x03007FFC, false), 1u);
    EXPECT_EQ(korvane::settling_sighting(end, ram.view(), 0x03007FFC, false), 2u);
    EXPECT_EQ(korvane::settling_sighting(end, ram.view(), 0x08000000, false), 0u);
}

// Two contents of an entry that differ only in the immediate field of an
// unconditional MOV or ADD that sets no flags and names no r15 (ARM
// encodings: GBATEK, "ARM Opcodes: Data Processing (ALU)") make that word's
// immediate live: from then on the contents count as one, whatever the
// field holds. Any other difference keeps them apart.
TEST(OverlayPolicy, ImmediatesThatAloneChangeAreReadLive) {
    constexpr u32 pc = 0x03006000;
    const struct Case {
        const char* what;
        u32 first, second;
        bool arm;
        bool live;
    } cases[] = {
        {"mov r1, #1 / #5", 0xE3A01001, 0xE3A01005, true, true},
        {"mov r1, #1 / #0x40000 (the rotate too)", 0xE3A01001, 0xE3A01701, true, true},
        {"add r0, r1, #3 / #7", 0xE2810003, 0xE2810007, true, true},
        {"movs r1, #1 / #5 (sets flags)", 0xE3B01001, 0xE3B01005, true, false},
        {"moveq r1, #1 / #5 (conditional)", 0x03A01001, 0x03A01005, true, false},
        {"sub r1, r1, #1 / #2", 0xE2411001, 0xE2411002, true, false},
        {"mov r1, #1 / mov r2, #1", 0xE3A01001, 0xE3A02001, true, false},
        {"mov pc, #0x100 / #0x200", 0xE3A0FC01, 0xE3A0FC02, true, false},
        {"add r0, pc, #4 / #8", 0xE28F0004, 0xE28F0008, true, false},
        {"the same words at a Thumb entry", 0xE3A01001, 0xE3A01005, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ram ram;
        RamSettling s;
        const auto sight = [&](u32 word) {
            for (int i = 0; i < 4; ++i) ram.iwram[0x6000 + i] = static_cast<u8>(word >> (8 * i));
            return korvane::settling_sighting(s, ram.view(), pc, c.arm);
        };
        ram.iwram[0x6004] = 0x1E;  // bx lr after it
        ram.iwram[0x6005] = 0xFF;
        ram.iwram[0x6006] = 0x2F;
        ram.iwram[0x6007] = 0xE1;
        EXPECT_EQ(sight(c.first), 1u);
        EXPECT_EQ(sight(c.second), c.live ? 2u : 1u);
        EXPECT_EQ(korvane::settling_immediates(s, pc), c.live ? std::vector<u32>{pc} : std::vector<u32>{});
        // A third value of the field is the same content again.
        if (c.live) {
            EXPECT_EQ(sight(c.second ^ 0x80), 3u);
        }
    }
}

// Live RAM holds compiled code when it matches it but for the immediate
// fields (the low 12 bits) of the live words; the compiled copy holds them
// zero.
TEST(OverlayPolicy, BytesCompareButForTheirImmediates) {
    constexpr u32 start = 0x03000100;
    const std::vector<u8> code = {0x05, 0x17, 0xA0, 0xE3, 0x1E, 0xFF, 0x2F, 0xE1};  // mov r1, #0x140000; bx lr
    std::vector<u8> held = code;
    korvane::clear_immediates(held.data(), start, static_cast<u32>(held.size()), {start});
    EXPECT_EQ(held, (std::vector<u8>{0x00, 0x10, 0xA0, 0xE3, 0x1E, 0xFF, 0x2F, 0xE1}));
    const std::vector<u32> live = {start};
    EXPECT_TRUE(korvane::same_but_immediates(code.data(), held.data(), start, 8, live));
    EXPECT_FALSE(korvane::same_but_immediates(code.data(), held.data(), start, 8, {})) << "no live words";
    std::vector<u8> other = code;
    other[1] = 0x27;  // mov r2
    EXPECT_FALSE(korvane::same_but_immediates(other.data(), held.data(), start, 8, live));
    other = code;
    other[4] = 0x1F;  // bx pc
    EXPECT_FALSE(korvane::same_but_immediates(other.data(), held.data(), start, 8, live));
    // A live word outside the bytes compared is left alone.
    EXPECT_TRUE(korvane::same_but_immediates(code.data() + 4, held.data() + 4, start + 4, 4, live));
}

// A harness that copies one of a few routines to the same address before
// each call: the code never settles, but each content is compiled once it
// came back kRecurrencesNeeded times, and from then on runs whenever it is
// back, without another compile. The contents compiled so stay within
// kRecentContents a key.
TEST(OverlayPolicy, CodeThatTakesTurnsIsCompiledOncePerContent) {
    kvtest::LoaderKit kit(Env{{"KORVANE_SYNC_OVERLAY_HEAL", "1"}, {"KORVANE_RAM_OVERLAY_HEAL", "1"}});
    kit.start();
    std::copy(kit.image.bytes.begin(), kit.image.bytes.end(), kit.bus->iwram);
    const u32 pc = 0x03000000 + kit.image.at("thumb_only") - 0x08000000;
    const korvane::OverlayKey key = korvane::overlay_key(pc, true);
    korvane::OverlayService& service = korvane::overlay_service();
    const u8 first = kit.bus->iwram[pc - 0x03000000];  // movs r0, #imm
    ASSERT_TRUE(korvane::overlay_request_compile(pc, true)) << "never rewritten: compiled at its first miss";

    // Two other contents take turns with the first.
    const u8 turns[] = {static_cast<u8>(first + 1), static_cast<u8>(first + 2), first};
    std::vector<bool> answers;
    for (u32 round = 0; round < 4; ++round) {
        for (const u8 content : turns) {
            kit.bus->write8(pc, content);
            answers.push_back(korvane::overlay_request_compile(pc, true));
        }
    }
    // The first comes back compiled; the others are compiled at their
    // third sighting and then run as they are.
    EXPECT_EQ(answers, (std::vector<bool>{false, false, true, false, false, true, true, true, true, true, true, true}));
    EXPECT_EQ(service.ram_compiles[key], 3u);
    for (const u8 content : turns) {
        kit.bus->write8(pc, content);
        EXPECT_EQ(kit.run(pc, true), pc) << "content " << int{content};
    }
    EXPECT_EQ(service.ram_compiles[key], 3u);

    // A new content whose turns alternate with a compiled one: its requests
    // follow one another, but the writes between them count it as back.
    const u8 newcomer = static_cast<u8>(first + 3);
    for (u32 turn = 1; turn <= korvane::kRecurrencesNeeded; ++turn) {
        kit.bus->write8(pc, first);
        EXPECT_TRUE(korvane::overlay_request_compile(pc, true));
        kit.bus->write8(pc, newcomer);
        EXPECT_EQ(korvane::overlay_request_compile(pc, true), turn == korvane::kRecurrencesNeeded) << "turn " << turn;
    }
    EXPECT_EQ(service.ram_compiles[key], 4u);

    // Many contents, each back only after more than the entry remembers:
    // none is compiled.
    for (u32 round = 0; round < 3; ++round) {
        for (u32 n = 0; n <= korvane::kRecentContents; ++n) {
            kit.bus->write8(pc, static_cast<u8>(first + 0x20 + n));
            EXPECT_FALSE(korvane::overlay_request_compile(pc, true));
        }
    }
    EXPECT_EQ(service.ram_compiles[key], 4u);
    EXPECT_EQ(kvtest::failed_count(), 0u);
}

// Through the service with every missed function compiled at once: code
// rewritten before each of its calls is compiled once (its first miss) and
// then stays on the bridge, however often it is called; an entry new to the
// same buffer waits too. Once the bytes stay, the code is compiled within
// the longest wait, and not before the backoff of its rewrites.
TEST(OverlayPolicy, RewrittenCodeWaitsUntilItSettles) {
    kvtest::LoaderKit kit(Env{{"KORVANE_SYNC_OVERLAY_HEAL", "1"}, {"KORVANE_RAM_OVERLAY_HEAL", "1"}});
    kit.start();
    std::copy(kit.image.bytes.begin(), kit.image.bytes.end(), kit.bus->iwram);
    const u32 pc = 0x03000000 + kit.image.at("thumb_only") - 0x08000000;
    korvane::OverlayService& service = korvane::overlay_service();
    const u8 first = kit.bus->iwram[pc - 0x03000000];  // movs r0, #imm

    ASSERT_TRUE(korvane::overlay_request_compile(pc, true)) << "never rewritten: compiled at its first miss";
    constexpr u32 kRewrites = 3;
    for (u32 n = 1; n <= kRewrites; ++n) {
        kit.bus->write8(pc, static_cast<u8>(first + n));
        EXPECT_FALSE(korvane::overlay_request_compile(pc, true)) << "rewrite " << n;
    }
    EXPECT_EQ(service.ram_compiles[korvane::overlay_key(pc, true)], 1u);
    const u32 other = pc + 2;  // its bx lr, an entry of its own
    EXPECT_FALSE(korvane::overlay_request_compile(other, true)) << "the buffer was rewritten";
    EXPECT_EQ(service.ram_compiles.count(korvane::overlay_key(other, true)), 0u);

    u64 requests = 1;
    while (!korvane::overlay_request_compile(pc, true) && requests <= kSettleHitLimit) ++requests;
    EXPECT_GE(requests, u64{1} << kRewrites);
    EXPECT_LE(requests, kSettleHitLimit);
    EXPECT_EQ(service.ram_compiles[korvane::overlay_key(pc, true)], 2u);
    EXPECT_EQ(kit.run(pc, true), pc);
    EXPECT_EQ(kvtest::failed_count(), 0u);
    EXPECT_GT(service.ram_compiles_timed, 0u) << "compiles are timed";
}

// Code that settles again and again after each rewrite is compiled each
// time, up to kRamCompileLimit compiles of the key (their libraries stay
// loaded); after that it stays on the bridge, while its earlier compiles
// still run where their bytes are back.
TEST(OverlayPolicy, CompilesOfAKeyAreBounded) {
    kvtest::LoaderKit kit(Env{{"KORVANE_RAM_OVERLAY_HEAL", "1"}});
    kit.start();
    std::copy(kit.image.bytes.begin(), kit.image.bytes.end(), kit.bus->iwram);
    const u32 pc = 0x03000000 + kit.image.at("thumb_only") - 0x08000000;
    const u32& compiles = korvane::overlay_service().ram_compiles[korvane::overlay_key(pc, true)];
    const u8 first = kit.bus->iwram[pc - 0x03000000];  // movs r0, #imm

    ASSERT_TRUE(korvane::overlay_request_compile(pc, true));
    for (u32 n = 1; n < korvane::kRamCompileLimit; ++n) {
        kit.bus->write8(pc, static_cast<u8>(first + n));
        u64 requests = 0;
        while (!korvane::overlay_request_compile(pc, true) && requests <= kSettleHitLimit) ++requests;
        ASSERT_LT(requests, kSettleHitLimit) << "settled after rewrite " << n;
    }
    EXPECT_EQ(compiles, korvane::kRamCompileLimit);
    EXPECT_EQ(kvtest::failed_count(), 0u);

    kit.bus->write8(pc, static_cast<u8>(first + korvane::kRamCompileLimit));
    for (u64 requests = 0; requests <= kSettleHitLimit; ++requests) {
        ASSERT_FALSE(korvane::overlay_request_compile(pc, true)) << "request " << requests;
    }
    EXPECT_EQ(compiles, korvane::kRamCompileLimit);
    EXPECT_EQ(kvtest::failed_count(), 1u);
    kit.bus->write8(pc, static_cast<u8>(first + 5));
    EXPECT_TRUE(korvane::overlay_request_compile(pc, true)) << "an earlier compile comes back where it matches";
    EXPECT_EQ(kit.run(pc, true), pc);
}

}  // namespace
