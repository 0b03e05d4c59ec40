// Runtime lifecycle and the symbol map.
#include <gtest/gtest.h>

#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_internal.h"
#include "src/runtime/core/symbol_lookup.h"

namespace {

TEST(Lifecycle, InitResetsOnlyTheSessionStacks) {
    namespace rt = korvane::runtime_arm;
    g_cpu = {};
    g_cpu.R[15] = 0x08000124;
    g_runtime_irq_entries = 17;
    runtime_call_push_return(0x100);
    rt::call_stack_set_floor(1);
    runtime_call_push_return(0x200);
    rt::g_swi_ledger_depth = 3;

    int handle = 0;
    runtime_init(&handle);
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
    EXPECT_EQ(rt::call_stack_hostless(), 0u);
    EXPECT_EQ(rt::g_swi_ledger_depth, 0u);
    EXPECT_EQ(rt::g_bus_handle, &handle);
    EXPECT_EQ(runtime_call_stack_floor(), 1u);  // left alone
    EXPECT_EQ(g_runtime_irq_entries.load(), 17u);
    EXPECT_EQ(runtime_current_pc(), 0x08000124u);

    rt::g_swi_ledger_depth = 2;
    runtime_shutdown();
    EXPECT_EQ(rt::g_swi_ledger_depth, 0u);
    EXPECT_EQ(rt::g_bus_handle, nullptr);
    rt::call_stack_set_floor(0);
    g_runtime_irq_entries = 0;
}

TEST(Lifecycle, NoTranslationIsBuiltIn) {
    EXPECT_EQ(kDispatchTableLen, 0u);
    EXPECT_EQ(kBiosDispatchTableLen, 0u);
    EXPECT_EQ(runtime_has_static_entry(0x08000000, 0), 0);
    EXPECT_EQ(gba_symbol_lookup(0x08000000, nullptr), nullptr);
}

// ---- Symbol map ----

const GbaSymbol kStateSymbols[] = {
    {0x03000030, 0, "gf_afunc_03000030"},
    {0x08000000, 0, "gf_start_vector"},
    {0x08000100, 0, "first"},
    {0x08000100, 0, "second"},  // equal addresses: the last one is found
    {0x08000200, 0, "gf_tfunc_08000200"},
};
const GbaSymbol kBios[] = {{0x0000, 0, "bios_reset"}, {0x0100, 0, nullptr}};
const GbaSymbol kData[] = {{0x02000000, 0, "table32"}, {0x02000100, 8, "small"}};

class Symbols : public ::testing::Test {
protected:
    void SetUp() override { gba_symbol_register_cart(kStateSymbols, 5); }
    void TearDown() override {
        gba_symbol_register_cart(kGbaSymbolMap, kGbaSymbolMapLen);
        gba_symbol_register_bios(nullptr, 0);
        gba_data_symbol_register_cart(nullptr, 0);
    }
};

TEST_F(Symbols, CodeLookupNamesTheLastSymbolAtOrBelow) {
    struct Case {
        u32 address;
        const char* name;
        u32 offset;
    };
    for (const Case c : {Case{0x08000200, "gf_tfunc_08000200", 0}, Case{0x08000202, "gf_tfunc_08000200", 2},
                         Case{0x080000FE, "gf_start_vector", 0xFE}, Case{0x08000104, "second", 4},
                         Case{0x04000200, "gf_afunc_03000030", 0x010001D0},
                         Case{0xFFFFFFFF, "gf_tfunc_08000200", 0xF7FFFDFF}, Case{0x02000000, nullptr, 0},
                         Case{0x00000010, nullptr, 0}}) {
        u32 offset = 0xDEAD;
        const char* name = gba_symbol_lookup(c.address, &offset);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr) << std::hex << c.address;
        } else {
            ASSERT_NE(name, nullptr) << std::hex << c.address;
            EXPECT_STREQ(name, c.name);
        }
        EXPECT_EQ(offset, c.offset) << std::hex << c.address;
    }
    EXPECT_STREQ(gba_symbol_lookup(0x08000202, nullptr), "gf_tfunc_08000200");
}

TEST_F(Symbols, BiosTableServesLowAddressesAndFallsBackOnANullName) {
    gba_symbol_register_bios(kBios, 2);
    u32 offset = 0;
    EXPECT_STREQ(gba_symbol_lookup(0x0008, &offset), "bios_reset");
    EXPECT_EQ(offset, 8u);
    EXPECT_EQ(gba_symbol_lookup(0x0104, &offset), nullptr);  // null name: the cartridge table has nothing below
    EXPECT_EQ(offset, 0u);
    gba_symbol_register_cart(nullptr, 0);
    EXPECT_EQ(gba_symbol_lookup(0x08000000, &offset), nullptr);
    EXPECT_STREQ(gba_symbol_lookup(0x00FF, &offset), "bios_reset");
}

TEST_F(Symbols, DataLookupStaysInsideTheSymbolsExtent) {
    u32 offset = 0xDEAD;
    EXPECT_EQ(gba_data_symbol_lookup(0x02000000, &offset), nullptr);  // nothing registered
    EXPECT_EQ(offset, 0u);
    gba_data_symbol_register_cart(kData, 2);
    EXPECT_STREQ(gba_data_symbol_lookup(0x0200001F, &offset), "table32");
    EXPECT_EQ(offset, 0x1Fu);
    EXPECT_EQ(gba_data_symbol_lookup(0x02000020, &offset), nullptr);
    EXPECT_EQ(offset, 0u);
    EXPECT_STREQ(gba_data_symbol_lookup(0x02000107, nullptr), "small");
    EXPECT_EQ(gba_data_symbol_lookup(0x02000108, nullptr), nullptr);
    EXPECT_EQ(gba_data_symbol_lookup(0x01FFFFFF, nullptr), nullptr);
}

}  // namespace
