// Overlay compiles with the GCC-compatible driver: about a second each.
#include <gtest/gtest.h>

#include "tests/src/runtime/overlay/overlay_compile_kit.h"

namespace {

// The same request gives the same unit for both back ends; the driver
// builds it as C++ into a library that binds and runs like tcc's.
TEST(OverlayCompileGcc, SameUnitAsTccAndItRuns) {
    const auto& f = kvtest::finder_fixture("overlay_functions");
    kvtest::CompileKit tcc;
    kvtest::CompileKit gcc;
    gcc.backend = korvane::HealBackend::gcc;
    gcc.cache = gcc.dir.file("cache/gcc");

    const korvane::OverlayWorkItem item = tcc.item(f, f.at("thumb_switch"), true);
    korvane::OverlayCompiled by_tcc;
    korvane::OverlayCompiled by_gcc;
    std::string error;
    ASSERT_TRUE(tcc.compile(item, true, &by_tcc, &error)) << error;
    ASSERT_TRUE(gcc.compile(item, true, &by_gcc, &error)) << error << "\n" << kvtest::read_text(gcc.stem(item) + ".log");
    EXPECT_EQ(by_gcc.crc, by_tcc.crc);
    EXPECT_EQ(by_gcc.end, by_tcc.end);
    EXPECT_EQ(kvtest::read_text(gcc.stem(item) + ".c"), kvtest::read_text(tcc.stem(item) + ".c"));
    EXPECT_EQ(gcc.files(), (std::set<std::string>{gcc.name(gcc.stem(item), ".c"), gcc.name(gcc.stem(item), ".log"),
                                                   gcc.name(gcc.stem(item), ".ranges"), gcc.name(gcc.stem(item), ".so")}));

    by_gcc.fn();
    EXPECT_EQ(g_cpu.R[0], item.pc);
}

}  // namespace
