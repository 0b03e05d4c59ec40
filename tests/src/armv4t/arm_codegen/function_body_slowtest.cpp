// Found and emitted function bodies built by the GCC-compatible driver, and
// bodies with native regions compiled as C++ against the translated-code
// header, where a jump that crossed a declaration would not compile.
#include <gtest/gtest.h>

#include <cstring>

#include "src/armv4t/arm_codegen/function_body.h"
#include "src/runtime/overlay/overlay_process_runner.h"
#include "tests/src/armv4t/arm_codegen/function_body_cases.h"
#include "tests/support/test_support.h"

namespace {

TEST(FunctionBodySlow, FoundFunctionsRunLikeTheInterpreterUnderGcc) {
    kvtest::run_body_cases(korvane::HealBackend::gcc, kvtest::function_body_cases());
}

// Emits `code` (ARM words or Thumb halfwords from 0x08000000) as one
// function with entries at every offset in `entries` and native regions on.
std::string region_body(bool thumb, const std::vector<u32>& code, const std::vector<u32>& entries) {
    std::vector<u8> image;
    for (const u32 w : code) {
        for (u32 i = 0; i < (thumb ? 2u : 4u); ++i) image.push_back(static_cast<u8>(w >> (8 * i)));
    }
    korvane::Function fn;
    fn.start = fn.source_start = 0x08000000u;
    fn.mode = thumb ? korvane::CpuMode::Thumb : korvane::CpuMode::Arm;
    fn.end = fn.start + static_cast<u32>(image.size());
    for (const u32 e : entries) fn.entries.push_back(fn.start + e);
    const std::unordered_map<u64, std::string> names;
    return korvane::emit_function_body_str(fn, image.data(), image.size(), fn.start, names, nullptr, nullptr, false,
                                           true);
}

TEST(FunctionBodySlow, RegionBodiesCompileAsCxxAgainstTheTranslatedCodeHeader) {
    // A loop whose body is a region of loads, stores and ALU operations,
    // entered through a resume label in its middle.
    const std::vector<u32> arm = {
        0xE3A02000u,  // mov r2, #0
        0xE5903000u,  // ldr r3, [r0]
        0xE0822003u,  // add r2, r2, r3
        0xE5802004u,  // str r2, [r0, #4]
        0xE1D030B2u,  // ldrh r3, [r0, #2]
        0xE2800008u,  // add r0, r0, #8
        0xE2511001u,  // subs r1, r1, #1
        0x1AFFFFF8u,  // bne the load
        0xE12FFF1Eu,  // bx lr
    };
    const std::vector<u32> thumb = {
        0x2200u,  // movs r2, #0
        0x6803u,  // ldr r3, [r0]
        0x18D2u,  // adds r2, r2, r3
        0x6042u,  // str r2, [r0, #4]
        0x8843u,  // ldrh r3, [r0, #2]
        0x3008u,  // adds r0, #8
        0x3901u,  // subs r1, #1
        0xD1F8u,  // bne the load
        0x4770u,  // bx lr
    };
    std::string source =
        "#define KORVANE_NATIVE_REGIONS 1\n"
        "#include \"src/runtime/core/runtime_arm.h\"\n";
    const std::string arm_body = region_body(false, arm, {0, 20});
    const std::string thumb_body = region_body(true, thumb, {0, 10});
    ASSERT_NE(arm_body.find("RuntimeNativeRegion _region;"), std::string::npos) << arm_body;
    ASSERT_NE(arm_body.find("goto NR_REF_"), std::string::npos) << arm_body;
    ASSERT_NE(thumb_body.find("RuntimeNativeRegion _region;"), std::string::npos) << thumb_body;
    source += "void arm_function(void) {\n" + arm_body + "}\n";
    source += "void thumb_function(void) {\n" + thumb_body + "}\n";

    kvtest::TempDir dir;
    kvtest::write_text(dir.path() + "/body.cpp", source);
    std::string error;
    const int rc = korvane::run_process({"g++", "-std=c++20", "-fsyntax-only", "-Werror", "-I", KV_SOURCE_DIR,
                                         dir.path() + "/body.cpp"},
                                        dir.path() + "/body.log", &error);
    EXPECT_EQ(rc, 0) << error << kvtest::read_text(dir.path() + "/body.log") << "\n" << source;
}

}  // namespace
