// Native-region text of every admitted shape, compiled as C++ by g++ against
// the translated-code header's region record.
#include <gtest/gtest.h>

#include "src/armv4t/arm_codegen/arm_codegen.h"
#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "src/runtime/overlay/overlay_process_runner.h"
#include "tests/support/test_support.h"

namespace {

TEST(InstructionEmitterSlow, RegionTextCompilesAgainstTheRegionRecord) {
    const u32 arm_words[] = {
        0xE2810001u,  // add r0, r1, #1
        0xE0B10002u,  // adcs r0, r1, r2
        0xE0D10002u,  // sbcs r0, r1, r2
        0xE0F10002u,  // rscs r0, r1, r2
        0xE0510102u,  // subs r0, r1, r2, lsl #2
        0xE1B00231u,  // movs r0, r1, lsr r2
        0xE1B00061u,  // movs r0, r1, rrx
        0xE1F00251u,  // mvns r0, r1, asr r2
        0xE1910372u,  // orrs r0, r1, r2, ror r3
        0x13C10001u,  // bicne r0, r1, #1
        0xE2310480u,  // eors r0, r1, #0x80000000
        0xE1510002u,  // cmp r1, r2
        0xE1710002u,  // cmn r1, r2
        0xE3110001u,  // tst r1, #1
        0xE1310002u,  // teq r1, r2
        0xE5910004u,  // ldr r0, [r1, #4]
        0xE7B10102u,  // ldr r0, [r1, r2, lsl #2]!
        0xE4D10001u,  // ldrb r0, [r1], #1
        0xE5810000u,  // str r0, [r1]
        0xE5C10003u,  // strb r0, [r1, #3]
        0xE1D100B2u,  // ldrh r0, [r1, #2]
        0xE1C100B0u,  // strh r0, [r1]
        0xE19100D2u,  // ldrsb r0, [r1, r2]
        0xE0D100F2u,  // ldrsh r0, [r1], #2
        0xA0810002u,  // addge r0, r1, r2
    };
    const u16 thumb_halves[] = {
        0x0088u,  // lsls r0, r1, #2
        0x1888u,  // adds r0, r1, r2
        0x3001u,  // adds r0, #1
        0x4148u,  // adcs r0, r1
        0x41C8u,  // rors r0, r1
        0x4248u,  // negs r0, r1
        0x4448u,  // add r0, r9
        0x45C8u,  // cmp r8, r9
        0x4801u,  // ldr r0, [pc, #4]
        0x5088u,  // str r0, [r1, r2]
        0x5E88u,  // ldrsh r0, [r1, r2]
        0x8848u,  // ldrh r0, [r1, #2]
        0x9801u,  // ldr r0, [sp, #4]
        0xA001u,  // add r0, pc, #4
    };
    armv4t::CodegenCtx ctx{};
    ctx.native_region = true;
    // Each instruction in its own scope, as inside a region block; a memory
    // access the region may not make leaves for the instruction's ordinary
    // statements, which stand here as labels after the region.
    std::string text, outside;
    u32 pc = 0x08000000u;
    const auto add = [&](const armv4t::Instr& in) {
        text += "    {\n" + armv4t::ArmCodegen::emit_instr(in, ctx, nullptr) + "    }\n";
        char label[32];
        std::snprintf(label, sizeof label, "NR_REF_%x:;\n", in.pc);
        outside += label;
    };
    for (const u32 w : arm_words) {
        add(armv4t::ArmDecoder::decode(w, pc));
        pc += 4;
    }
    ctx.thumb = true;
    for (const u16 h : thumb_halves) {
        add(armv4t::ThumbDecoder::decode(h, pc));
        pc += 2;
    }
    const std::string source =
        "#include \"src/runtime/core/runtime_arm_vocab.h\"\n"
        "void region_code(RuntimeNativeRegion& _region) {\n"
        "    auto& g_cpu = _region.cpu;\n" +
        text + outside + "}\n";
    kvtest::TempDir dir;
    kvtest::write_text(dir.path() + "/region.cpp", source);
    std::string error;
    const int rc = korvane::run_process({"g++", "-std=c++20", "-fsyntax-only", "-I", KV_SOURCE_DIR,
                                         dir.path() + "/region.cpp"},
                                        dir.path() + "/region.log", &error);
    EXPECT_EQ(rc, 0) << error << kvtest::read_text(dir.path() + "/region.log") << "\n" << source;
}

}  // namespace
