// Run-time translation end to end: Sunvault with the build's empty tables
// compiles the functions it misses and runs them natively, and a later run
// loads them from the cache.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;

struct Miss {
    bool found = false;
    unsigned long long bridged = 0;
    bool healed = false;
    unsigned long long native_calls = 0;
};

// The image's Thumb function (its first Thumb entry), as the coverage
// document at exit reports it.
Miss thumb_miss(const std::string& doc) {
    Miss out;
    const size_t at = doc.find(R"("mode":"thumb","bridged":)");
    if (at == std::string::npos) return out;
    const std::string entry = doc.substr(at, doc.find('}', at) - at);
    out.found = true;
    out.bridged = std::stoull(entry.substr(entry.find("\"bridged\":") + 10));
    out.healed = entry.find(R"("healed":true)") != std::string::npos;
    out.native_calls = std::stoull(entry.substr(entry.find("\"native_calls\":") + 15));
    return out;
}

unsigned long long number_after(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? ~0ull : std::stoull(text.substr(at + key.size()));
}

u32 ewram_word(const Scratch& s, const std::string& dump, size_t index) {
    const std::vector<u8> b = kvtest::read_bytes(s.file(dump));
    if (b.size() < 4 * index + 4) return 0;
    const size_t at = 4 * index;
    return u32{b[at]} | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
}

// A run of a test image to the end of `frames` frames, its machine state and
// EWRAM written (`tag`.state, `tag`.ewram in the folder), the RTC fixed:
// what it printed and the state's sections but its META and TIME.
struct StateRun {
    std::map<std::string, std::vector<u8>> sections;
    kvtest::ChildResult result;
};

StateRun run_to_state(const Scratch& s, const std::string& image, const std::string& frames, const std::string& tag,
                      std::map<std::string, std::string> env) {
    env.insert(e2e::kRtc.begin(), e2e::kRtc.end());
    env["KORVANE_EWRAM_DUMP"] = s.file(tag + ".ewram");
    StateRun r;
    const std::vector<std::string> args = {"--frames", frames, "--dump-state", s.file(tag + ".state")};
    r.result = s.run(s.boot(kvtest::rom_path(image), args), env);
    EXPECT_EQ(r.result.exit_code, 0) << tag << "\n" << r.result.out << r.result.err;
    r.sections = e2e::state_sections(s.file(tag + ".state"));
    r.sections.erase("META");
    r.sections.erase("TIME");
    return r;
}

struct HealRun {
    kvtest::ChildResult result;
    std::string coverage;
};

HealRun run_heal(const Scratch& s, const std::string& tag, int frames, std::map<std::string, std::string> env) {
    env["KORVANE_COVERAGE_JSON"] = s.file(tag + ".json");
    env["KORVANE_EWRAM_DUMP"] = s.file(tag + ".ewram");
    HealRun r;
    r.result = s.run(s.boot(kvtest::rom_path("overlay_heal"), {"--frames", std::to_string(frames)}), env);
    EXPECT_EQ(r.result.exit_code, 0) << tag << "\n" << r.result.out << r.result.err;
    r.coverage = kvtest::read_text(s.file(tag + ".json"));
    EXPECT_EQ(ewram_word(s, tag + ".ewram", 1), 2080u) << tag << ": the function's sum";
    return r;
}

// Compiled at its first miss and native from then on; more frames interpret
// nothing more. A second run with the same cache loads it at start and never
// misses it.
TEST(OverlayEndToEnd, SynchronousHealThenWarmLoad) {
    Scratch s;
    s.with_overlays();
    const std::map<std::string, std::string> sync{{"KORVANE_SYNC_OVERLAY_HEAL", "1"}};
    const HealRun shorter = run_heal(s, "short", 20, sync);
    EXPECT_NE(shorter.result.out.find("self_heal_recompile=ENABLED backend=tcc cache=\"" + s.overlay_cache()),
              std::string::npos)
        << shorter.result.out;
    // The longer run starts from an empty cache too, so it misses the same
    // functions; which ones the short run leaves cached depends on how far
    // its frames got.
    std::filesystem::remove_all(s.overlay_cache());
    const HealRun longer = run_heal(s, "long", 60, sync);
    for (const HealRun* r : {&shorter, &longer}) {
        const Miss m = thumb_miss(r->coverage);
        ASSERT_TRUE(m.found) << r->coverage;
        EXPECT_EQ(m.bridged, 1u);
        EXPECT_TRUE(m.healed);
        EXPECT_GT(m.native_calls, 0u);
    }
    EXPECT_EQ(number_after(longer.coverage, "\"interpreted_insns\":"),
              number_after(shorter.coverage, "\"interpreted_insns\":"))
        << "nothing more is interpreted with more frames";

    const HealRun warm = run_heal(s, "warm", 20, {});
    EXPECT_EQ(warm.result.out.find("warm_loaded=0"), std::string::npos) << warm.result.out;
    EXPECT_FALSE(thumb_miss(warm.coverage).found) << warm.coverage;
}

// In the background the missed entry (the start-up code) is bridged while
// the worker compiles it, and a drain makes it active; it is in the cache for
// the next run, with the hot code the bridge ran meanwhile.
TEST(OverlayEndToEnd, BackgroundCompileIsAdopted) {
    Scratch s;
    s.with_overlays();
    const HealRun r = run_heal(s, "background", 60, {});
    EXPECT_NE(r.coverage.find(R"({"pc":"0x08000000","mode":"arm","bridged":1,"healed":true,)"), std::string::npos)
        << r.coverage;
    EXPECT_NE(r.coverage.find(R"("inflight":0,"failed":0,)"), std::string::npos) << r.coverage;
    const HealRun again = run_heal(s, "again", 5, {});
    EXPECT_NE(again.result.out.find("warm_loaded="), std::string::npos) << again.result.out;
    EXPECT_EQ(again.result.out.find("warm_loaded=0\n"), std::string::npos) << again.result.out;
}

// Forced through the interpreter, the service is on but nothing misses, and
// the guest computes the same.
TEST(OverlayEndToEnd, ForcedInterpreterComputesTheSame) {
    Scratch s;
    s.with_overlays();
    const HealRun r = run_heal(s, "forced", 20, {{"KORVANE_FORCE_INTERP", "1"}, {"KORVANE_SYNC_OVERLAY_HEAL", "1"}});
    EXPECT_NE(r.result.out.find("self_heal_recompile=ENABLED"), std::string::npos) << r.result.out;
}

// Overlay code takes an interrupt where the hardware does: at the
// instruction after the store to IME or IE, or after the MSR clearing
// CPSR.I, that made it pending (the ARM7TDMI data sheet: an IRQ is taken at
// the end of the instruction during which the I bit is found clear). A cold
// run compiles every function at its first miss, a warm run loads them.
TEST(OverlayEndToEnd, InterruptsAreTakenWhereTheyBecomePending) {
    Scratch s;
    s.with_overlays();
    for (const char* tag : {"cold", "warm"}) {
        SCOPED_TRACE(tag);
        const std::string dump = std::string(tag) + ".ewram";
        const kvtest::ChildResult r =
            s.run(s.boot(kvtest::rom_path("runner_irq_point"), {"--frames", "10"}),
                  {{"KORVANE_SYNC_OVERLAY_HEAL", "1"}, {"KORVANE_EWRAM_DUMP", s.file(dump)}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(ewram_word(s, dump, 0), 0x600DF00Du) << "done";
        EXPECT_EQ(ewram_word(s, dump, 1), 0u) << "IME made it pending, ARM in ROM: bytes past the store";
        EXPECT_EQ(ewram_word(s, dump, 2), 0u) << "IE made it pending, ARM in ROM";
        EXPECT_EQ(ewram_word(s, dump, 5), 0u) << "IME made it pending, Thumb in ROM";
        EXPECT_EQ(ewram_word(s, dump, 6), 0u) << "IME made it pending, ARM in IWRAM";
        EXPECT_EQ(ewram_word(s, dump, 7), 0u) << "an MSR clearing CPSR.I made it pending";
        EXPECT_EQ(ewram_word(s, dump, 3), 5u) << "interrupts handled";
    }
}

// A cache folder whose path holds a double quote and a backslash compiles
// like any other: the compiler never sees the path inside a text of its own.
TEST(OverlayEndToEnd, CacheFolderWithQuotesInItsPathCompiles) {
    Scratch s;
    s.with_overlays();
    const std::string cache = s.file("a \"quoted\" \\ cache");
    const HealRun r = run_heal(s, "quoted", 20, {{"KORVANE_SYNC_OVERLAY_HEAL", "1"}, {"KORVANE_HEAL_CACHE", cache}});
    EXPECT_NE(r.result.out.find("cache=\"" + cache), std::string::npos) << r.result.out;
    EXPECT_NE(r.coverage.find(R"("inflight":0,"failed":0,)"), std::string::npos) << r.coverage << r.result.err;
    EXPECT_EQ(r.coverage.find(R"("healed_native":0,)"), std::string::npos) << r.coverage;
}

// Work RAM code the program rewrites: runner_self_modify stores over the
// instruction after the store, a later one of its own run and a function it
// then calls, and has DMA patch another; runner_ram_rewrite's hot routine is
// copied over between calls and rewritten while it runs, by an interrupt
// handler, DMA and its own stores. Made native because the bridge counts it
// hot (the RAM switch stays off), it must leave the machine the forced
// interpreter and the bridge leave, with an empty cache and a warm one, and
// interpret less than the bridge: runner_self_modify at most three quarters
// of it; runner_ram_rewrite's routine, rewritten several times in each call,
// never stays the same long enough for a compile to pay after its first
// ones and stays on the bridge.
TEST(OverlayEndToEnd, RewrittenRamCodeEndsAsInterpreted) {
    struct Image {
        const char* name;
        size_t done_word;         // the EWRAM word that holds 0x600DF00D at the end
        u64 interpreted_quarters;  // at most this many quarters of what the bridge interprets
    };
    for (const Image image : {Image{"runner_self_modify", 5, 3}, Image{"runner_ram_rewrite", 3, 4}}) {
        SCOPED_TRACE(image.name);
        Scratch plain;
        Scratch with;
        with.with_overlays();
        using Run = StateRun;
        const auto run = [&](const Scratch& s, const std::string& tag, std::map<std::string, std::string> env) {
            const Run r = run_to_state(s, image.name, "12", tag, std::move(env));
            EXPECT_EQ(ewram_word(s, tag + ".ewram", image.done_word), 0x600DF00Du) << tag << ": all passes ran";
            return r;
        };
        const Run forced = run(plain, "forced", {{"KORVANE_FORCE_INTERP", "1"}});
        const Run bridge = run(plain, "bridge", {});
        const Run cold = run(with, "cold", {{"KORVANE_COVERAGE_JSON", with.file("cold.json")}});
        const Run warm = run(with, "warm", {});
        ASSERT_TRUE(forced.sections.count("CPU0") && forced.sections.count("BUS0"));
        for (const Run* r : {&bridge, &cold, &warm}) EXPECT_TRUE(r->sections == forced.sections);
        const std::string coverage = kvtest::read_text(with.file("cold.json"));
        const size_t ram_entry = coverage.find(R"({"pc":"0x03)");
        EXPECT_NE(ram_entry, std::string::npos) << coverage;
        EXPECT_NE(coverage.find(R"("healed":true)", ram_entry), std::string::npos) << coverage;
        EXPECT_LT(number_after(warm.result.out, "interpreted="),
                  number_after(bridge.result.out, "interpreted=") / 4 * image.interpreted_quarters)
            << warm.result.out;
    }
}

// runner_patched_immediates patches the immediates of two instructions of
// a routine in IWRAM before each of its 4,096 calls (the first one's rotate
// field too), and the routine stores into the immediate of a third, the
// second instruction after the store, which the CPU has fetched by then
// (ARM7TDMI data sheet, the three-stage pipeline: while one instruction
// executes the next is decoded and the one after it fetched), so that it
// runs with what the call before stored. Every 64th pass the patch also
// makes the first one write r2 in place of r1. The sums it leaves follow
// the rule for immediate operands (GBATEK, "ARM Opcodes: Data Processing
// (ALU)": an 8-bit immediate rotated right by twice the 4-bit rotate
// field) on every path, and every path leaves the machine the forced
// interpreter leaves. With overlays the routine's contents (about as many
// as the calls) are compiled at most twice at its entry once it is hot,
// once for each destination register: its immediates are read when it
// runs.
TEST(OverlayEndToEnd, PatchedImmediatesAreReadWhenTheCodeRuns) {
    u32 r0_sum = 0, r1r2_sum = 0, stored = 0;
    for (u32 pass = 0; pass < 4096; ++pass) {
        const u32 imm8 = pass & 0xFF, rotate = 2 * ((pass >> 8) & 0xF);
        const u32 imm = rotate == 0 ? imm8 : (imm8 >> rotate) | (imm8 << (32 - rotate));
        const bool into_r2 = (pass & 63) == 63;
        const u32 r1 = into_r2 ? 0x1234 : imm;
        const u32 r2 = into_r2 ? imm : 0;
        const u32 v = r1 + ((3 * pass) & 0xFF);
        r0_sum += v + stored;
        stored = v & 0xFF;
        r1r2_sum += r1 + 2 * r2;
    }
    Scratch plain;
    Scratch with;
    with.with_overlays();
    using Run = StateRun;
    const auto run = [&](const Scratch& s, const std::string& tag, std::map<std::string, std::string> env) {
        env["KORVANE_SELFHEAL_VERBOSE"] = "1";
        const Run r = run_to_state(s, "runner_patched_immediates", "6", tag, std::move(env));
        EXPECT_EQ(ewram_word(s, tag + ".ewram", 3), 0x600DF00Du) << tag << ": all passes ran";
        EXPECT_EQ(ewram_word(s, tag + ".ewram", 0), 4096u) << tag;
        EXPECT_EQ(ewram_word(s, tag + ".ewram", 1), r0_sum) << tag << ": the sum of r0";
        EXPECT_EQ(ewram_word(s, tag + ".ewram", 2), r1r2_sum) << tag << ": the sum of r1 + 2 * r2";
        return r;
    };
    const Run forced = run(plain, "forced", {{"KORVANE_FORCE_INTERP", "1"}});
    const Run bridge = run(plain, "bridge", {});
    const Run cold = run(with, "cold", {});
    const Run warm = run(with, "warm", {});
    const Run hot = run(with, "hot", {{"KORVANE_SYNC_OVERLAY_HEAL", "1"}});
    const Run native = run(with, "native", {{"KORVANE_SYNC_OVERLAY_HEAL", "1"}, {"KORVANE_RAM_OVERLAY_HEAL", "1"}});
    ASSERT_TRUE(forced.sections.count("CPU0") && forced.sections.count("BUS0"));
    for (const Run* r : {&bridge, &cold, &warm, &hot, &native}) EXPECT_TRUE(r->sections == forced.sections);
    // The routine's entry is compiled once it is hot, or in the fully native mode also at its
    // first call, before any immediate was seen to change.
    const struct {
        const Run* run;
        size_t most;
    } compiled[] = {{&hot, 2}, {&native, 3}};
    for (const auto& c : compiled) {
        size_t compiles = 0;
        for (size_t at = c.run->result.err.find("HEALED RAM 0x03000400 "); at != std::string::npos;
             at = c.run->result.err.find("HEALED RAM 0x03000400 ", at + 1)) {
            ++compiles;
        }
        EXPECT_GE(compiles, 1u) << c.run->result.err;
        EXPECT_LE(compiles, c.most) << c.run->result.err;
    }
}

}  // namespace
