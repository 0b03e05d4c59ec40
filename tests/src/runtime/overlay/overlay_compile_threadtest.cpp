#include <gtest/gtest.h>

#include <thread>

#include "tests/src/runtime/overlay/overlay_compile_kit.h"

namespace {

// Two compiles of one function at once (a background compile and one on the
// game thread): each writes its own files and both bind a whole library.
TEST(OverlayCompileThreads, TwoCompilesOfOneFunctionBothBind) {
    const auto& f = kvtest::finder_fixture("overlay_functions");
    kvtest::CompileKit kit;
    const korvane::OverlayWorkItem item = kit.item(f, f.at("thumb_switch"), true);
    korvane::OverlayCompiled out[2];
    std::string error[2];
    bool ok[2] = {};
    {
        std::thread other([&] { ok[1] = kit.compile(item, true, &out[1], &error[1]); });
        ok[0] = kit.compile(item, true, &out[0], &error[0]);
        other.join();
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ok[i]) << error[i];
        out[i].fn();
        EXPECT_EQ(g_cpu.R[0], item.pc);
        g_cpu.R[0] = 0;
    }
    const std::string stem = kit.stem(item);
    EXPECT_EQ(kit.files(), (std::set<std::string>{kit.name(stem, ".c"), kit.name(stem, ".log"),
                                                   kit.name(stem, ".ranges"), kit.name(stem, ".so")}));
}

}  // namespace
