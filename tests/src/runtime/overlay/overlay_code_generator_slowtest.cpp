// Overlay units with the code generator's bodies, built by both back ends
// (the GCC-compatible driver takes about a second).
#include <gtest/gtest.h>

#include "tests/src/runtime/overlay/overlay_compile_kit.h"

namespace {

// The unit carries the function's own mod entry check; both back ends get
// the same text and bind what they build.
TEST(OverlayCodeGenerator, BothBackEndsBuildTheGeneratedUnit) {
    const auto& f = kvtest::finder_fixture("overlay_functions");
    const u32 pc = f.at("thumb_switch");
    u32 end = 0;
    const std::string text = korvane::emit_overlay_c(pc, true, f.bytes.data(), f.bytes.size(), f.base, &end);
    EXPECT_EQ(end, f.at("thumb_table"));
    EXPECT_NE(text.find("    if (gba_mod_function_entry(0x08000018u, 1u, &g_cpu)) return;\n"), std::string::npos)
        << text;

    for (const korvane::HealBackend backend : {korvane::HealBackend::tcc, korvane::HealBackend::gcc}) {
        SCOPED_TRACE(korvane::heal_backend_name(backend));
        kvtest::CompileKit kit;
        kit.backend = backend;
        kit.toolchain.unit = korvane::overlay_unit;
        const korvane::OverlayWorkItem item = kit.item(f, pc, true);
        korvane::OverlayCompiled out;
        std::string error;
        ASSERT_TRUE(kit.compile(item, true, &out, &error)) << error << "\n"
                                                            << kvtest::read_text(kit.stem(item) + ".log");
        EXPECT_EQ(kvtest::read_text(kit.stem(item) + ".c"), text);
        EXPECT_NE(out.fn, nullptr);
    }
}

}  // namespace
