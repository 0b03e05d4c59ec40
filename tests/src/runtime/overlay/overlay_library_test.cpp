#include "src/runtime/overlay/overlay_library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "src/platform/dynlib.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/overlay/overlay_callbacks_fill.h"
#include "src/runtime/overlay/overlay_header_version.h"
#include "tests/src/runtime/overlay/overlay_unit.h"
#include "tests/support/test_support.h"

namespace {

using korvane::HealBackend;

// Shifts r0 left by 4 with the shifter's carry, adds r1 and sets the flags;
// leaves a resume address for whoever is entered next.
const char* kWriterBody =
    "    if (gba_mod_function_entry(0x08000100u, 0u, &g_cpu)) return;\n"
    "    g_cpu.R[0] = arm_shift_lsl(g_cpu.R[0], 4u, 1) + g_cpu.R[1];\n"
    "    arm_set_nzcv_add(g_cpu.R[0], 0u, g_cpu.R[0]);\n"
    "    g_runtime_resume_pc = 0x08000104u;\n";

// Takes the resume address over into r2, as a re-entered function does.
const char* kReaderBody =
    "    g_cpu.R[2] = g_runtime_resume_pc;\n"
    "    g_runtime_resume_pc = 0u;\n"
    "    g_cpu.R[3] = runtime_should_yield() ? 0x59u : 0x4Eu;\n";

struct Bound {
    void* module = nullptr;
    RuntimeGuestFn fn = nullptr;
};

constexpr u32 kWriterPc = 0x08000100;
constexpr u32 kReaderPc = 0x080002A0;

// Two libraries per back end, each built on first use and kept for the
// other tests of this process: the writer and the reader.
class OverlayLibrary : public ::testing::TestWithParam<HealBackend> {
protected:
    static void SetUpTestSuite() { dir_ = new kvtest::TempDir; }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
        for (std::string& lib : built_) lib.clear();
    }

    void SetUp() override { korvane::fill_overlay_callbacks(&table_); }

    // The library of `pc` with `body` for this back end, "" when it failed.
    std::string library(u32 pc, const char* body) {
        const int backend = static_cast<int>(GetParam());
        std::string& lib = built_[2 * backend + (pc == kReaderPc ? 1 : 0)];
        if (lib.empty()) {
            const std::string dir = dir_->file(korvane::heal_backend_name(GetParam()));
            std::filesystem::create_directories(dir);
            std::string log;
            lib = kvtest::build_overlay(GetParam(), dir, korvane::overlay_export_name(pc),
                                        kvtest::overlay_unit(pc, body), KV_BUILD_DIR, &log);
            EXPECT_FALSE(lib.empty()) << log;
        }
        return lib;
    }
    std::string writer() { return library(kWriterPc, kWriterBody); }
    std::string reader() { return library(kReaderPc, kReaderBody); }

    void TearDown() override {
        g_cpu = ArmCpuState{};
        g_runtime_resume_pc = 0;
        g_frame_present_quit = false;
    }

    Bound bind(const std::string& lib, u32 pc) {
        Bound b;
        std::string error;
        EXPECT_TRUE(korvane::load_and_resolve(lib, pc, &table_, &b.module, &b.fn, &error)) << error;
        return b;
    }

    static kvtest::TempDir* dir_;
    static std::string built_[4];
    GbaOverlayRuntime table_{};
};

kvtest::TempDir* OverlayLibrary::dir_ = nullptr;
std::string OverlayLibrary::built_[4];

// Built as C by tcc and as C++ by the GCC-compatible driver, a unit binds:
// its contract answers match, overlay_init keeps the table, and the guest
// function works on the runtime's registers through it.
TEST_P(OverlayLibrary, BindsAndRunsOnTheRuntimeThroughTheTable) {
    const Bound b = bind(writer(), kWriterPc);
    ASSERT_NE(b.fn, nullptr);

    auto abi = reinterpret_cast<u32 (*)()>(korvane::platform::library_symbol(b.module, "overlay_abi"));
    auto header = reinterpret_cast<u32 (*)()>(korvane::platform::library_symbol(b.module, "overlay_header_version"));
    ASSERT_NE(abi, nullptr);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(abi(), 7u);
    EXPECT_EQ(header(), GBA_OVERLAY_HEADER_VERSION);
    auto stored = static_cast<const GbaOverlayCallbacks**>(korvane::platform::library_symbol(b.module, "g_ovl"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, &table_.table);

    g_cpu.R[0] = 0x90000001u;  // bit 28 is shifted out last: carry set
    g_cpu.R[1] = 0x5u;
    g_cpu.cpsr = ARM_MODE_SYS;
    b.fn();
    EXPECT_EQ(g_cpu.R[0], 0x00000015u);
    EXPECT_EQ(g_cpu.cpsr & (CPSR_N_BIT | CPSR_Z_BIT), 0u);
    EXPECT_EQ(g_runtime_resume_pc, 0x08000104u);
}

// Two libraries get the same table: a resume address one writes is what the
// other reads, and the yield answer reaches both as 0 or 1.
TEST_P(OverlayLibrary, TwoLibrariesShareOneTable) {
    const Bound w = bind(writer(), kWriterPc);
    const Bound r = bind(reader(), kReaderPc);
    ASSERT_TRUE(w.fn && r.fn);

    w.fn();
    r.fn();
    EXPECT_EQ(g_cpu.R[2], 0x08000104u);
    EXPECT_EQ(g_runtime_resume_pc, 0u);
    EXPECT_EQ(g_cpu.R[3], 0x4Eu);
    g_frame_present_quit = true;
    r.fn();
    EXPECT_EQ(g_cpu.R[3], 0x59u);
}

// The entry is found by the upper-case name of the address with bit 0 clear,
// also for an odd (Thumb) address; the lower-case name is not exported.
TEST_P(OverlayLibrary, EntryIsTheUpperCaseExport) {
    const Bound b = bind(reader(), kReaderPc | 1u);
    ASSERT_NE(b.fn, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(b.fn), korvane::platform::library_symbol(b.module, "func_080002A0"));
    EXPECT_EQ(korvane::platform::library_symbol(b.module, "func_080002a0"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, OverlayLibrary, ::testing::Values(HealBackend::tcc, HealBackend::gcc),
                         [](const auto& info) { return std::string(korvane::heal_backend_name(info.param)); });

// A header that is not this program's: the shipped one with another version.
std::string foreign_header_exe_dir(const kvtest::TempDir& dir) {
    std::string text = kvtest::read_text(KV_OVERLAY_HEADER);
    char ours[16];
    std::snprintf(ours, sizeof ours, "0x%08Xu", GBA_OVERLAY_HEADER_VERSION);
    const size_t at = text.find(ours);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, std::string(ours).size(), "0x0BADF00Du");
    std::filesystem::create_directories(dir.file("exe/overlay_toolchain/include"));
    kvtest::write_text(dir.file("exe/overlay_toolchain/include/overlay_runtime_arm.h"), text);
    return dir.file("exe");
}

// Libraries that break the contract are refused. A wrong contract or header
// version, or none, deletes the file (its table layout cannot be trusted);
// a missing initialiser or entry keeps it.
TEST(OverlayLibraryContract, BrokenLibrariesAreRefused) {
    kvtest::TempDir dir;
    const std::string foreign = foreign_header_exe_dir(dir);
    const std::string frame = kvtest::overlay_unit(0x08000300, "    g_cpu.R[0] = 1u;\n");
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = frame;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct Case {
        const char* name;
        std::string source;
        std::string exe_dir;
        u32 pc;
        const char* error_start;
        bool deleted;
    } cases[] = {
        {"abi6", replaced("return 7u;", "return 6u;"), KV_BUILD_DIR, 0x08000300,
         "ABI mismatch in %s (dll=6 runtime=7) \u2014 rejecting", true},
        {"no_abi", replaced("OVL_EXPORT uint32_t overlay_abi(void) { return 7u; }\n", ""), KV_BUILD_DIR,
         0x08000300, "ABI mismatch in %s (dll=0 runtime=7)", true},
        {"foreign_header", frame, foreign, 0x08000300, "overlay header mismatch in %s (dll=0x0BADF00D runtime=",
         true},
        {"no_header_version",
         "#include <stdint.h>\n"
         "__attribute__((visibility(\"default\"))) uint32_t overlay_abi(void) { return 7u; }\n"
         "__attribute__((visibility(\"default\"))) void overlay_init(const void* t) { (void)t; }\n"
         "__attribute__((visibility(\"default\"))) void func_08000300(void) {}\n",
         KV_BUILD_DIR, 0x08000300, "overlay header mismatch in %s (dll=0x00000000 runtime=", true},
        {"no_init", replaced("OVL_EXPORT void overlay_init", "void overlay_setup"), KV_BUILD_DIR, 0x08000300,
         "no overlay_init in %s", false},
        {"no_entry", frame, KV_BUILD_DIR, 0x08000304, "no func_08000304 export in %s", false},
    };
    GbaOverlayRuntime table{};
    korvane::fill_overlay_callbacks(&table);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        const std::string lib = kvtest::build_overlay(HealBackend::tcc, dir.path(), c.name, c.source, c.exe_dir, &log);
        ASSERT_FALSE(lib.empty()) << log;
        void* module = reinterpret_cast<void*>(1);
        RuntimeGuestFn fn = nullptr;
        std::string error;
        EXPECT_FALSE(korvane::load_and_resolve(lib, c.pc, &table, &module, &fn, &error));
        char expected[512];
        std::snprintf(expected, sizeof expected, c.error_start, lib.c_str());
        EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
        EXPECT_EQ(module, reinterpret_cast<void*>(1));
        EXPECT_EQ(kvtest::file_exists(lib), !c.deleted);
    }
    std::string error;
    void* module = nullptr;
    RuntimeGuestFn fn = nullptr;
    EXPECT_FALSE(korvane::load_and_resolve(dir.file("missing.so"), 0x08000300, &table, &module, &fn, &error));
    EXPECT_EQ(error.rfind("LoadLibrary(" + dir.file("missing.so") + ") failed: ", 0), 0u) << error;
}

TEST(OverlayTable, EverySlotAndLinkIsFilledAndYieldIsZeroOrOne) {
    GbaOverlayRuntime record{};
    korvane::fill_overlay_callbacks(&record);
    const GbaOverlayCallbacks& table = record.table;
    EXPECT_EQ(table.abi, 7u);
    EXPECT_EQ(sizeof(GbaOverlayCallbacks), 424u);
    auto slots = reinterpret_cast<void* const*>(&record);
    for (size_t i = 1; i < sizeof(record) / sizeof(void*); ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    EXPECT_EQ(table.cpu, &g_cpu);
    EXPECT_EQ(table.native_ram_base, &g_runtime_native_ram_base);
    EXPECT_EQ(record.links.attention, &g_runtime_attention);
    EXPECT_EQ(record.links.event_budget, &g_event_budget);
    EXPECT_EQ(static_cast<void*>(record.links.work_ram), static_cast<void*>(&g_runtime_work_ram));
    EXPECT_EQ(static_cast<void*>(record.links.ram_code_span), static_cast<void*>(&g_runtime_ram_code_span));
    EXPECT_EQ(ovl_should_yield(), 0);
    // The frame end sets the quit flag and refreshes the attention word,
    // which the slot's common path reads.
    g_frame_present_quit = true;
    runtime_attention_refresh();
    EXPECT_EQ(table.should_yield(), 1);
    g_frame_present_quit = false;
    runtime_attention_refresh();
    EXPECT_EQ(table.should_yield(), 0);
}

}  // namespace
