#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/bench.h"
#include "bench/finder_image.h"
#include "src/armv4t/arm_codegen/function_body.h"
#include "src/armv4t/finder/function_finder.h"

// Function bodies as the overlay writer asks for them: every function that
// discovery finds in the image of finder_image.h (each with an entry at
// every instruction) is emitted in the normal mode with its own mod entry
// key. The figure is guest instructions emitted per second.
namespace {

using namespace kvbench::finder_image;

// Instruction comment lines of a body: one per emitted guest instruction.
u64 instructions_in(const std::string& body) {
    u64 n = 0;
    for (size_t at = body.find("\n    /* "); at != std::string::npos; at = body.find("\n    /* ", at + 1)) {
        if (body.compare(at + 8, 12, "fall-through") != 0) ++n;
    }
    return n;
}

}  // namespace

KV_BENCH(body_emit) {
    const Image image = generate();
    korvane::FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase);
    finder.add_seed(korvane::FunctionSeed{kBase, korvane::CpuMode::Arm, "", 0, false, false});
    finder.run(256);
    const std::unordered_map<u64, std::string> names;

    std::vector<std::unordered_set<u64>> keys;
    for (const korvane::Function& fn : finder.functions) keys.push_back({korvane::seed_key(fn.start, fn.mode)});
    const auto emit = [&](size_t i) {
        const korvane::Function& fn = finder.functions[i];
        return korvane::emit_function_body_str(fn, image.bytes.data(), image.bytes.size(), kBase, names, nullptr,
                                               &keys[i], false, false);
    };
    const double s = kvbench::best_seconds(5, [&] {
        for (size_t i = 0; i < finder.functions.size(); ++i) emit(i);
    });
    u64 instructions = 0, bytes = 0;
    for (size_t i = 0; i < finder.functions.size(); ++i) {
        const std::string body = emit(i);
        instructions += instructions_in(body);
        bytes += body.size();
    }
    std::printf("  body_emit: %zu functions, %llu instructions, %llu bytes of text\n", finder.functions.size(),
                static_cast<unsigned long long>(instructions), static_cast<unsigned long long>(bytes));
    if (instructions == 0) return {0, "instructions/s", 250000.0};
    return {double(instructions) / s, "instructions/s", 250000.0};
}
