// Test helper: runs short assembled ARM or Thumb programs on the interpreter.
//
// A table of snippets is assembled in one go with the arm-none-eabi tools:
// snippet i is placed at kSnippetBase + i * kSnippetStride and followed by
// the sentinel "swi 0xab" and a literal pool. Snippets use numeric local
// labels ("1:", "1b", "1f") only, since they share one source file. A run
// fetches, decodes and steps from the snippet's address over a TestBus until
// the sentinel SWI; instruction fetches do not appear in the bus's log.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/interpreter.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "src/platform/process.h"
#include "tests/src/armv4t/cpu/interp_test_bus.h"
#include "tests/support/test_support.h"

namespace armv4t::test {

inline constexpr u32 kSnippetBase = 0x08000000;
inline constexpr u32 kSnippetStride = 0x400;
inline constexpr u32 kSentinelSwi = 0xAB;

inline u32 snippet_address(size_t index) { return kSnippetBase + static_cast<u32>(index) * kSnippetStride; }

// The flat image of all snippets, linked at kSnippetBase; empty with `error`
// set when a tool fails.
inline std::vector<u8> assemble_snippets(const std::vector<std::string>& sources, bool thumb, std::string* error) {
    kvtest::TempDir dir;
    std::string text = std::string(".syntax unified\n") + (thumb ? ".thumb\n" : ".arm\n") + ".text\n";
    for (size_t i = 0; i < sources.size(); ++i) {
        text += ".org " + std::to_string(i * kSnippetStride) + "\n";
        text += sources[i] + "\n";
        text += "swi 0xab\n.ltorg\n";
    }
    kvtest::write_text(dir.file("s.s"), text);
    const std::vector<std::vector<std::string>> steps = {
        {"arm-none-eabi-as", "-mcpu=arm7tdmi", "--fatal-warnings", "-o", dir.file("s.o"), dir.file("s.s")},
        {"arm-none-eabi-ld", "-Ttext=0x08000000", "-e", "0x08000000", "-o", dir.file("s.elf"), dir.file("s.o")},
        {"arm-none-eabi-objcopy", "-O", "binary", "-j", ".text", dir.file("s.elf"), dir.file("s.bin")},
    };
    for (const auto& argv : steps) {
        korvane::platform::SpawnOptions options;
        options.search_path = true;
        options.stdout_path = dir.file("log");
        options.stderr_to_stdout = true;
        korvane::platform::ChildProcess child;
        std::string spawn_error;
        if (!korvane::platform::spawn_process(argv, options, &child, &spawn_error)) {
            *error = spawn_error;
            return {};
        }
        const korvane::platform::ExitStatus st = korvane::platform::wait_process(&child);
        if (st.kind != korvane::platform::ExitKind::kExited || st.code != 0) {
            *error = argv[0] + " failed:\n" + kvtest::read_text(dir.file("log")) + "\nsource:\n" + text;
            return {};
        }
    }
    return kvtest::read_bytes(dir.file("s.bin"));
}

struct RunResult {
    bool ok = false;          // reached the sentinel
    std::string failure;      // why not
    u32 steps = 0;            // instructions stepped, the sentinel not counted
    u64 cycles = 0;           // their cycle counts summed
    std::vector<int> statuses;
};

// Steps from state.r[15] (in the state's T mode) until the sentinel SWI.
inline RunResult run_to_sentinel(CPUState& s, TestBus& bus, u32 max_steps = 10000) {
    RunResult out;
    for (; out.steps < max_steps; ++out.steps) {
        const u32 pc = s.r[15];
        const Instr in = s.cpsr.t ? ThumbDecoder::decode(bus.peek16(pc), pc) : ArmDecoder::decode(bus.peek32(pc), pc);
        unsigned cycles = 0;
        const int status = Interpreter::step(s, bus, in, &cycles);
        if (status == kStepSwi && in.comment == kSentinelSwi) {
            out.ok = true;
            return out;
        }
        out.cycles += cycles;
        out.statuses.push_back(status);
        if (status >= kStepSwi) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "status %d at 0x%08x (raw 0x%08x)", status, pc, in.raw);
            out.failure = buf;
            return out;
        }
    }
    out.failure = "no sentinel after " + std::to_string(max_steps) + " steps";
    return out;
}

// Flag text: four letters N Z C V, capital = set, e.g. "nZCv".
inline void set_flags_text(CPSR& p, const char* text) {
    p.n = text[0] == 'N';
    p.z = text[1] == 'Z';
    p.c = text[2] == 'C';
    p.v = text[3] == 'V';
}

inline std::string flags_text(const CPSR& p) {
    return {p.n ? 'N' : 'n', p.z ? 'Z' : 'z', p.c ? 'C' : 'c', p.v ? 'V' : 'v'};
}

using RegValues = std::vector<std::pair<int, u32>>;
using WordValues = std::vector<std::pair<u32, u32>>;

// One table case: registers, flags and memory words before, and what must
// hold at the sentinel.
struct SnippetCase {
    SnippetCase(std::string name_, std::string source_, RegValues regs_in_, RegValues regs_out_,
                const char* flags_in_ = "nzcv", const char* flags_out_ = nullptr, WordValues mem_in_ = {},
                WordValues mem_out_ = {}, u32 mode_ = kModeSystem)
        : name(std::move(name_)), source(std::move(source_)), regs_in(std::move(regs_in_)),
          regs_out(std::move(regs_out_)), flags_in(flags_in_), flags_out(flags_out_), mem_in(std::move(mem_in_)),
          mem_out(std::move(mem_out_)), mode(mode_) {}

    std::string name;
    std::string source;
    RegValues regs_in;
    RegValues regs_out;
    const char* flags_in = "nzcv";
    const char* flags_out = nullptr;  // null: not checked
    WordValues mem_in;
    WordValues mem_out;
    u32 mode = kModeSystem;
};

// Assembles the table and runs every case on a fresh state and bus.
inline void run_snippet_table(const std::vector<SnippetCase>& cases, bool thumb) {
    std::vector<std::string> sources;
    for (const SnippetCase& c : cases) sources.push_back(c.source);
    std::string error;
    const std::vector<u8> image = assemble_snippets(sources, thumb, &error);
    ASSERT_FALSE(image.empty()) << error;
    for (size_t i = 0; i < cases.size(); ++i) {
        const SnippetCase& c = cases[i];
        SCOPED_TRACE(c.name + ":\n" + c.source);
        TestBus bus;
        bus.load(kSnippetBase, image);
        for (const auto& [a, v] : c.mem_in) bus.poke32(a, v);
        CPUState s;
        s.cpsr.mode = c.mode;
        s.cpsr.t = thumb;
        s.thumb = thumb;
        set_flags_text(s.cpsr, c.flags_in);
        for (const auto& [r, v] : c.regs_in) s.r[r] = v;
        s.r[15] = snippet_address(i);
        const RunResult run = run_to_sentinel(s, bus);
        EXPECT_TRUE(run.ok) << run.failure;
        for (const auto& [r, v] : c.regs_out) EXPECT_EQ(s.r[r], v) << "r" << r << std::hex << " = 0x" << s.r[r];
        if (c.flags_out) {
            EXPECT_EQ(flags_text(s.cpsr), c.flags_out);
        }
        for (const auto& [a, v] : c.mem_out) EXPECT_EQ(bus.peek32(a), v) << std::hex << "word at 0x" << a;
    }
}

}  // namespace armv4t::test
