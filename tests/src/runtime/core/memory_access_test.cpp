// Guest memory access functions: the work-RAM fast path, the access context
// stored before each read, the disturbance epoch, the read override, the
// write observer, access cycles and binding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/src/runtime/core/runtime_machine.h"

namespace {

TEST(MemoryAccessUnbound, ReadsZeroDropsWritesAndCostsOneCycle) {
    rt_machine::reset_runtime();
    EXPECT_EQ(bus_read_u32(0x03000000), 0u);
    EXPECT_EQ(bus_read_u8(0x04000006), 0u);
    const u64 epoch = g_idle_disturb_epoch;
    bus_write_u32(0x03000000, 5);
    EXPECT_EQ(g_idle_disturb_epoch, epoch + 1);
    EXPECT_EQ(runtime_mem_cycles(0x08000000, 4, 0), 1u);
    EXPECT_EQ(korvane::active_bus(), nullptr);
}

using MemoryAccess = rt_machine::Machine;

TEST_F(MemoryAccess, WorkRamIsTheBusArrayWithMirrorsAndAlignment) {
    bus_write_u32(0x03000010, 0x11223344);
    EXPECT_EQ(bus->iwram[0x10], 0x44);
    EXPECT_EQ(bus->iwram[0x13], 0x11);
    EXPECT_EQ(bus_read_u32(0x03008010), 0x11223344u);  // mirror
    EXPECT_EQ(bus_read_u16(0x03000012), 0x1122u);
    EXPECT_EQ(bus_read_u8(0x03000011), 0x33u);

    bus->ewram[0x3FFFC] = 0xAA;
    bus->ewram[0x3FFFD] = 0xBB;
    bus->ewram[0x3FFFE] = 0xCC;
    bus->ewram[0x3FFFF] = 0xDD;
    // Aligned down before anything else: never past the end of the array.
    EXPECT_EQ(bus_read_u16(0x0203FFFF), 0xDDCCu);
    EXPECT_EQ(bus_read_u32(0x0203FFFD), 0xDDCCBBAAu);
    EXPECT_EQ(bus_read_u32(0x0203FFFC), 0xDDCCBBAAu);
    bus_write_u16(0x02000001, 0xBEEF);
    EXPECT_EQ(bus->ewram[0], 0xEF);
    EXPECT_EQ(bus->ewram[1], 0xBE);
    bus_write_u32(0x0207FFFF, 0x01020304);  // mirror, aligned to 0x0203FFFC
    EXPECT_EQ(bus->ewram[0x3FFFC], 0x04);
}

TEST_F(MemoryAccess, EveryReadStoresTheAccessContextFirst) {
    struct Case {
        u32 pc;
        u32 cpsr;
        u32 address;
        bool bios_readable;
        bool thumb;
    } cases[] = {
        {0x00000128, ARM_MODE_IRQ, 0x03000000, true, false},
        {0x00003FFF, ARM_MODE_SVC | CPSR_T_BIT, 0x04000004, true, true},
        {0x00004000, ARM_MODE_SYS, 0x08000000, false, false},
        {0x08000200, ARM_MODE_SYS | CPSR_T_BIT, 0x02000000, false, true},
    };
    for (const Case& c : cases) {
        bus->access_pc = 0;
        bus->bios_readable = !c.bios_readable;
        bus->access_thumb = !c.thumb;
        g_cpu.R[15] = c.pc;
        g_cpu.cpsr = c.cpsr;
        bus_read_u16(c.address);
        EXPECT_EQ(bus->access_pc, c.pc);
        EXPECT_EQ(bus->bios_readable, c.bios_readable) << std::hex << c.pc;
        EXPECT_EQ(bus->access_thumb, c.thumb) << std::hex << c.pc;
    }
}

TEST_F(MemoryAccess, BiosReadsAreProtectedByTheStoredPc) {
    bios.image[0x1C8] = 0x5A;
    bus->bios_latch = 0xE3A02004;
    g_cpu.R[15] = 0x140;
    EXPECT_EQ(bus_read_u32(0x1C8), 0x5Au);
    g_cpu.R[15] = 0x08000000;
    EXPECT_EQ(bus_read_u32(0x1C8), 0xE3A02004u);
}

TEST_F(MemoryAccess, TheDisturbanceEpochCountsWhatAnIdleLoopCouldSee) {
    runtime_trace_reset();
    g_runtime_trace_enabled = 1;
    struct Case {
        u32 address;
        bool disturbs;
        bool traced;
    } cases[] = {
        {0x00000010, false, false}, {0x02000000, false, false}, {0x03007FFC, false, false},
        {0x04000130, true, false},  {0x05000000, true, false},  {0x07000000, true, false},
        {0x00004000, true, false},  {0x080000C4, true, false},  {0x0A0000CB, true, false},
        {0x080000CC, false, false}, {0x08000100, false, false}, {0x0E000000, true, true},
        {0x10000000, true, true},
    };
    for (const Case& c : cases) {
        const u64 epoch = g_idle_disturb_epoch;
        RuntimeTraceEntry last{};
        g_cpu.R[15] = 0x08000300;
        const u32 value = bus_read_u8(c.address);
        EXPECT_EQ(g_idle_disturb_epoch != epoch, c.disturbs) << std::hex << c.address;
        const bool traced = runtime_trace_copy_recent(&last, 1) == 1 && last.kind == RUNTIME_TRACE_MEM_READ &&
                            last.addr == c.address;
        EXPECT_EQ(traced, c.traced) << std::hex << c.address;
        if (traced) {
            EXPECT_EQ(last.pc, 0x08000300u);
            EXPECT_EQ(last.value, value);
            EXPECT_EQ(last.aux, 1u);
        }
    }
    g_runtime_trace_enabled = 0;
    runtime_trace_reset();
}

TEST_F(MemoryAccess, IoReadsRememberWhereTheyWereMade) {
    g_cpu.R[15] = 0x08000456;
    bus_read_u16(0x04000006);
    EXPECT_EQ(g_last_mmio_read_addr, 0x04000006u);
    EXPECT_EQ(g_last_mmio_read_width, 2u);
    EXPECT_EQ(g_last_mmio_read_pc, 0x08000456u);
    bus_read_u32(0x04000100);
    EXPECT_EQ(g_last_mmio_read_width, 4u);
    bus_read_u32(0x03000000);
    EXPECT_EQ(g_last_mmio_read_addr, 0x04000100u);
}

u32 g_override_calls;
int replace_reads(u32 pc, u32 address, u32 width, u32 value, u32* replacement) {
    ++g_override_calls;
    if (address != 0x03000020 && address != 0x08000000) return 0;
    *replacement = 0xA5A5A5A5u + pc + width + value;
    return 1;
}

TEST_F(MemoryAccess, TheReadOverrideReplacesValuesCutToTheWidth) {
    g_runtime_bus_read_override = reinterpret_cast<void*>(&replace_reads);
    g_cpu.R[15] = 0;
    bus_write_u32(0x03000020, 0x10);
    EXPECT_EQ(bus_read_u8(0x03000020), 0xA5u + 1 + 0x10);
    EXPECT_EQ(bus_read_u16(0x03000020), 0xA5A5u + 2 + 0x10);
    EXPECT_EQ(bus_read_u32(0x03000024), 0u);
    korvane::set_active_bus(nullptr);
    EXPECT_EQ(bus_read_u32(0x08000000), 0xA5A5A5A5u + 4);
    EXPECT_EQ(g_override_calls, 4u);
}

struct RecordingObserver : gba::BusWriteObserver {
    std::vector<u32> writes;
    bool on_bus_write(u8, u32, u32 address, u8, u32, u32 value) override {
        writes.push_back(address);
        writes.push_back(value);
        return false;
    }
};

TEST_F(MemoryAccess, AWriteObserverSeesWorkRamWrites) {
    bus_write_u32(0x02000000, 1);
    RecordingObserver observer;
    bus->observer = &observer;
    bus_write_u16(0x02000102, 0x4321);
    bus_write_u8(0x03000005, 0x77);
    bus->observer = nullptr;
    EXPECT_EQ(observer.writes, (std::vector<u32>{0x02000102, 0x4321, 0x03000005, 0x77}));
    EXPECT_EQ(bus->ewram[0x103], 0x43);
    EXPECT_EQ(bus->iwram[5], 0x77);
}

TEST_F(MemoryAccess, BindingSharesTheWaitTableAndUnbindingResetsIt) {
    EXPECT_EQ(gba::GbaBus::wait_table_owner(), bus.get());
    bus_write_u16(0x04000204, 0x4014);  // WAITCNT: WS0 3,1; prefetch on
    EXPECT_EQ(g_runtime_waits.prefetch_enabled, 1u);
    EXPECT_EQ(runtime_mem_cycles(0x08000000, 2, 0), bus->access_cycles(0x08000000, 2, false));
    EXPECT_EQ(runtime_mem_cycles(0x08000000, 4, 1), bus->access_cycles(0x08000000, 4, true));

    korvane::set_active_bus(nullptr);
    RuntimeWaitTable reset{};
    gba::waits_reset(reset);
    EXPECT_EQ(std::memcmp(&g_runtime_waits, &reset, gba::kWaitTimingBytes), 0);
    EXPECT_EQ(gba::GbaBus::wait_table_owner(), nullptr);
    EXPECT_EQ(bus->own_waits.prefetch_enabled, 1u);  // the bus keeps its own timing
    EXPECT_EQ(g_runtime_ram_code_view(0x03000000, 4), nullptr);

    korvane::set_active_bus(bus.get());
    EXPECT_EQ(g_runtime_waits.prefetch_enabled, 1u);
    EXPECT_EQ(g_runtime_ram_code_view(0x03000000, 4), bus->iwram);
}

// Translated code reads access cycles from the wait table inline: every
// region, width and order costs what the bus charges, under the power-on
// table and after WAITCNT and the EWRAM wait field change it.
TEST_F(MemoryAccess, InlineAccessCyclesAreTheBusCharges) {
    const auto compare = [&](const char* table) {
        for (u32 region = 0; region <= 0x10; ++region) {
            const u32 address = region == 0x10 ? 0x10000000u : (region << 24) | 0x102u;
            for (const u32 width : {1u, 2u, 4u}) {
                for (const u32 sequential : {0u, 1u}) {
                    EXPECT_EQ(runtime_access_cycles(address, width, sequential),
                              bus->access_cycles(address, static_cast<u8>(width), sequential != 0))
                        << table << " " << std::hex << address << " width " << width << " seq " << sequential;
                }
            }
        }
    };
    compare("power-on");
    bus_write_u16(0x04000204, 0x4317);     // SRAM 8, WS0 3/1, WS1 4/4, WS2 8/8, prefetch on
    bus_write_u32(0x04000800, 0x0E000020);  // EWRAM one wait state
    compare("changed");
}

TEST_F(MemoryAccess, PrefetchCorrectionOnlyForCartridgeCodeWithPrefetchOn) {
    EXPECT_EQ(runtime_prefetch_stall_delta(4, 0x08000100, 1), 0);  // prefetch off
    bus_write_u16(0x04000204, 0x4000);
    EXPECT_EQ(runtime_prefetch_stall_delta(4, 0x03000100, 1), 0);
    EXPECT_EQ(runtime_prefetch_stall_delta(4, 0x0E000100, 1), 0);

    RuntimeWaitTable expected = g_runtime_waits;
    const i32 delta = runtime_prefetch_stall_delta(6, 0x08000100, 1);
    EXPECT_EQ(delta, gba::waits_prefetch_stall(expected, 6, 0x08000100, true) - 6);
    EXPECT_EQ(g_runtime_waits.prefetch_head, expected.prefetch_head);

    g_runtime_shadow_tick = 1;
    const u32 head = g_runtime_waits.prefetch_head;
    RuntimeWaitTable shadow = g_runtime_waits;
    EXPECT_EQ(runtime_prefetch_stall_delta(6, 0x08000140, 1), gba::waits_prefetch_stall(shadow, 6, 0x08000140, true) - 6);
    EXPECT_EQ(g_runtime_waits.prefetch_head, head);
    g_runtime_shadow_tick = 0;
}

TEST(MemoryAccessCycles, MultiplyCyclesByOperandWidth) {
    struct Case {
        u32 operand, is_signed, base, cycles;
    } cases[] = {
        {0x000000FF, 0, 1, 2}, {0x0000FFFF, 0, 1, 3}, {0x00FFFFFF, 0, 1, 4}, {0xFF000000, 0, 1, 5},
        {0xFFFFFF80, 1, 0, 1}, {0xFFFF8000, 1, 0, 2}, {0xFF800000, 1, 0, 3}, {0xFFFFFF80, 0, 0, 4},
        {0x00000000, 0, 1, 2}, {0x00000100, 0, 1, 3}, {0x00010000, 0, 1, 4}, {0x01000000, 0, 1, 5},
        {0x00000000, 1, 0, 1}, {0xFFFFFFFF, 1, 0, 1}, {0x7FFFFFFF, 1, 2, 6}, {0x80000000, 1, 2, 6},
        {0xFFFFFF7F, 1, 0, 1}, {0x0000807F, 1, 0, 2}, {0xFFFF7FFF, 1, 0, 2}, {0xFF7FFFFF, 1, 0, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runtime_mul_cycles(c.operand, c.is_signed, c.base), c.cycles) << std::hex << c.operand;
        EXPECT_EQ(runtime_mul_wait(c.operand, c.is_signed, c.base), c.cycles) << "inline " << std::hex << c.operand;
        EXPECT_EQ(runtime_run_mul_wait(c.operand, c.is_signed, c.base), c.cycles)
            << "straight run " << std::hex << c.operand;
    }
}

}  // namespace

namespace {

// Straight runs' loads and stores (runtime_run_load_u* / runtime_run_store_u*
// over g_runtime_work_ram) against the bus calls they stand for, in work RAM
// and the video memories, in a tile mode and a bitmap mode: the same bytes
// everywhere, the same value, the same page counts and the same disturbance.
struct RunAccessEnd {
    std::vector<u8> memory;  // EWRAM's first page, IWRAM's last, palette, VRAM, OAM
    std::vector<u64> ram_writes;
    u64 disturbs = 0;
    u32 value = 0;
    bool operator==(const RunAccessEnd&) const = default;
};

RunAccessEnd run_access_end(gba::GbaBus& bus, u64 epoch_before, u32 value) {
    RunAccessEnd end;
    end.memory.insert(end.memory.end(), bus.ewram, bus.ewram + 0x100);
    end.memory.insert(end.memory.end(), bus.iwram + 0x7F00, bus.iwram + 0x8000);
    end.memory.insert(end.memory.end(), bus.palette, bus.palette + gba::GbaBus::kPaletteSize);
    end.memory.insert(end.memory.end(), bus.vram, bus.vram + gba::GbaBus::kVramSize);
    end.memory.insert(end.memory.end(), bus.oam, bus.oam + gba::GbaBus::kOamSize);
    end.ram_writes.assign(bus.ram_writes, bus.ram_writes + gba::kRamWritePages);
    end.disturbs = g_idle_disturb_epoch - epoch_before;
    end.value = value;
    return end;
}

void fill_run_access_memory(gba::GbaBus& bus, u16 dispcnt) {
    for (u32 i = 0; i < 0x100; ++i) bus.ewram[i] = static_cast<u8>(i * 7 + 1);
    for (u32 i = 0; i < 0x100; ++i) bus.iwram[0x7F00 + i] = static_cast<u8>(i * 5 + 3);
    for (u32 i = 0; i < gba::GbaBus::kPaletteSize; ++i) bus.palette[i] = static_cast<u8>(i * 3 + 2);
    for (u32 i = 0; i < gba::GbaBus::kVramSize; ++i) bus.vram[i] = static_cast<u8>(i * 11 + (i >> 8));
    for (u32 i = 0; i < gba::GbaBus::kOamSize; ++i) bus.oam[i] = static_cast<u8>(i * 13 + 5);
    std::memset(bus.ram_writes, 0, sizeof(u64) * gba::kRamWritePages);
    bus.io.store16(gba::io_reg::kDispcnt, dispcnt);
}

TEST_F(MemoryAccess, StraightRunTransfersAreTheBusCalls) {
    const u32 addresses[] = {
        0x02000011, 0x0203FF02, 0x03007F13, 0x03FFFF46,  // work RAM and its mirrors
        0x05000001, 0x050003FE, 0x05000407, 0x05FFFC0A,  // palette RAM and its mirrors
        0x06000003, 0x0600FFFE, 0x06010005, 0x06013FFD,  // background VRAM (the second pair in bitmap modes)
        0x06014001, 0x06017FFE,                          // sprite VRAM in every mode
        0x06018002, 0x0601BFFF, 0x0601C009, 0x0601FFFF,  // the mirror of sprite VRAM; the bitmap hole
        0x06020007, 0x06FF8011,                          // the 128 KiB window repeated
        0x07000001, 0x070003FE, 0x07000405, 0x07FFFF0B,  // OAM and its mirrors
    };
    const RuntimeRunContext context = runtime_run_context();
    for (const u16 dispcnt : {u16{0x0000}, u16{0x0403}, u16{0x0005}}) {
        for (const u32 address : addresses) {
            const bool ram = (address >> 24) <= 0x03;
            EXPECT_EQ(runtime_run_in_ram(address, context.store_regions), ram) << std::hex << address;
            EXPECT_EQ(runtime_run_in_ram(address, context.load_regions), ram) << std::hex << address;
            EXPECT_EQ(runtime_run_in_video(address, context.store_regions), !ram) << std::hex << address;
            EXPECT_EQ(runtime_run_in_video(address, context.load_regions), !ram) << std::hex << address;
            for (const u32 width : {1u, 2u, 4u}) {
                for (const bool store : {true, false}) {
                    SCOPED_TRACE(::testing::Message() << std::hex << "DISPCNT " << dispcnt << ", " << address
                                                      << (store ? " store" : " load") << std::dec << width);
                    const u32 data = 0xA1B2C3D4u;
                    RunAccessEnd ends[2];
                    for (const bool run : {false, true}) {
                        fill_run_access_memory(*bus, dispcnt);
                        const u64 epoch = g_idle_disturb_epoch;
                        u32 value = 0;
                        const RuntimeWorkRam& m = g_runtime_work_ram;
                        if (!run) {
                            if (store && width == 1) bus_write_u8(address, u8(data));
                            if (store && width == 2) bus_write_u16(address, u16(data));
                            if (store && width == 4) bus_write_u32(address, data);
                            if (!store) {
                                value = width == 1 ? bus_read_u8(address)
                                        : width == 2 ? bus_read_u16(address) : bus_read_u32(address);
                            }
                        } else if (ram) {
                            if (store && width == 1) runtime_run_store_u8(m, address, u8(data));
                            if (store && width == 2) runtime_run_store_u16(m, address, u16(data));
                            if (store && width == 4) runtime_run_store_u32(m, address, data);
                            if (!store) {
                                value = width == 1 ? runtime_run_load_u8(m, address)
                                        : width == 2 ? runtime_run_load_u16(m, address)
                                                     : runtime_run_load_u32(m, address);
                            }
                        } else {
                            if (store && width == 1) runtime_run_video_store_u8(m, address, u8(data));
                            if (store && width == 2) runtime_run_video_store_u16(m, address, u16(data));
                            if (store && width == 4) runtime_run_video_store_u32(m, address, data);
                            if (!store) {
                                value = width == 1 ? runtime_run_video_load_u8(m, address)
                                        : width == 2 ? runtime_run_video_load_u16(m, address)
                                                     : runtime_run_video_load_u32(m, address);
                            }
                        }
                        ends[run] = run_access_end(*bus, epoch, value);
                    }
                    EXPECT_TRUE(ends[1] == ends[0]);
                    EXPECT_EQ(ends[1].value, ends[0].value);
                    EXPECT_EQ(ends[1].disturbs, ends[0].disturbs);
                    if (ram && width == 4) {
                        // A word of a block transfer, its region picked once
                        // and its disturbance counted by the run.
                        fill_run_access_memory(*bus, dispcnt);
                        const u64 epoch = g_idle_disturb_epoch;
                        const RuntimeWorkRam& m = g_runtime_work_ram;
                        u8* const memory = runtime_run_block_memory(m, address);
                        const u32 mask = runtime_run_block_mask(address);
                        u32 value = 0;
                        if (store) {
                            g_idle_disturb_epoch += 1;
                            runtime_run_block_store_u32(memory, mask, runtime_run_block_pages(m, address), address,
                                                        data);
                        } else {
                            value = runtime_run_block_load_u32(memory, mask, address);
                        }
                        const RunAccessEnd block = run_access_end(*bus, epoch, value);
                        EXPECT_TRUE(block == ends[0]);
                        EXPECT_EQ(block.value, ends[0].value);
                        EXPECT_EQ(block.disturbs, ends[0].disturbs);
                    }
                }
            }
        }
    }
    // The rest of the map leaves the run for the bus call.
    for (const u32 address : {0x00000010u, 0x01000000u, 0x04000006u, 0x08000000u, 0x0E000000u, 0x10000000u,
                              0x16000000u, 0xF3000000u}) {
        for (const u32 regions : {context.store_regions, context.load_regions}) {
            EXPECT_FALSE(runtime_run_in_ram(address, regions) || runtime_run_in_video(address, regions))
                << std::hex << address;
        }
    }
}

// A straight run's I/O access against the bus call the framed text makes
// `run` cycles later: made alike (the same value, registers and
// disturbances) for the picture's registers and the interrupt controller's
// while the catch-up to the access reaches no event, and otherwise nothing
// done at all (the run leaves for the framed text). Registers: GBATEK, LCD
// and interrupt I/O maps.
TEST_F(MemoryAccess, StraightRunIoAccessesAreTheBusCallsOrNothing) {
    struct Case {
        u32 address, width;
        bool store, made;
    };
    const Case cases[] = {
        {0x04000006, 2, false, true},   // VCOUNT
        {0x04000004, 4, false, true},   // DISPSTAT and VCOUNT
        {0x04000000, 2, false, true},   // DISPCNT
        {0x0400000C, 1, false, true},   // BG2CNT's low byte
        {0x04000202, 2, false, true},   // IF
        {0x04000200, 4, false, true},   // IE and IF
        {0x04000208, 1, false, true},   // IME
        {0x04000204, 2, false, true},   // WAITCNT
        {0x04000100, 2, false, false},  // a timer's counter moves between events
        {0x04000130, 2, false, false},  // KEYINPUT
        {0x04000084, 2, false, false},  // SOUNDCNT_X
        {0x040000BA, 2, false, false},  // DMA0CNT_H
        {0x04000020, 2, true, true},    // BG2PA
        {0x04000028, 4, true, true},    // BG2X
        {0x04000048, 2, true, true},    // WININ
        {0x04000054, 2, true, true},    // BLDY
        {0x04000010, 1, true, false},   // a byte store
        {0x04000000, 2, true, false},   // DISPCNT
        {0x04000004, 2, true, false},   // DISPSTAT: its VCount setting moves an interrupt
        {0x04000202, 2, true, true},    // IF: an acknowledgement
        {0x04000203, 2, true, true},    // IF, the address unaligned as STRH leaves it
        {0x04000200, 4, true, false},   // IE with IF
        {0x04000200, 2, true, false},   // IE
        {0x04000208, 2, true, false},   // IME
        {0x04000204, 2, true, false},   // WAITCNT changes the wait states
        {0x04000102, 2, true, false},   // TM0CNT_H
    };
    struct End {
        std::vector<u8> io;
        u32 value = 0;
        u64 disturbs = 0;
        u32 attention = 0;  // the interrupt bit
        bool operator==(const End&) const = default;
    };
    // The picture processor 300 cycles into line 3 with the HBlank flags
    // of lines 0-2 in IF, IE and DISPSTAT's enables set (no request both
    // enabled and flagged: none waits), the budget found again.
    const auto start = [&] {
        TearDown();
        SetUp();
        bus->io.store16(gba::io_reg::kDispstat, 0x0018);
        runtime_resync_horizon();
        for (u32 spent = 0; spent < 3 * gba::GbaPpu::kCyclesPerLine + 300; spent += 100) runtime_tick(100);
        bus->io.request_irq(0x0004);
        enable_irqs(0x0001, 0x0018);
        runtime_resync_horizon();
        ASSERT_EQ(bus->io.if_reg(), 0x0006u);
    };
    const auto end = [&](u64 epoch, u32 value) {
        return End{std::vector<u8>(bus->io.regs, bus->io.regs + sizeof bus->io.regs), value,
                   g_idle_disturb_epoch - epoch, g_runtime_attention & kRuntimeAttentionIrq};
    };
    const u32 data = 0x5A3C9617u;
    for (const Case& c : cases) {
        for (const u32 run : {0u, 7u, 5000u}) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.address << (c.store ? " store" : " load") << std::dec
                                              << c.width << ", " << run << " cycles into the run");
            start();
            ASSERT_GT(g_event_budget, 7);
            ASSERT_LT(g_event_budget, 5000);  // the run's cycles reach the line's HBlank
            g_cpu.R[15] = 0x08000100;
            u64 epoch = g_idle_disturb_epoch;
            u32 value = 0;
            const std::vector<u8> before(bus->io.regs, bus->io.regs + sizeof bus->io.regs);
            const int made = c.store ? runtime_run_io_store(c.address, c.width, data, run)
                                     : runtime_run_io_load(c.address, c.width, 0x08000100, run, &value);
            const End in_run = end(epoch, value);
            EXPECT_EQ(made != 0, c.made && run < 5000u);
            if (!made) {
                EXPECT_EQ(in_run, (End{before, 0, 0, in_run.attention}));
                continue;
            }
            EXPECT_TRUE(c.store || bus->access_pc == 0x08000100u);  // a load's access context
            start();
            if (run != 0) runtime_tick(run);
            g_cpu.R[15] = 0x08000100;
            epoch = g_idle_disturb_epoch;
            value = 0;
            if (c.store && c.width == 2) bus_write_u16(c.address, static_cast<u16>(data));
            if (c.store && c.width == 4) bus_write_u32(c.address, data);
            if (!c.store) {
                value = c.width == 1   ? bus_read_u8(c.address)
                        : c.width == 2 ? bus_read_u16(c.address)
                                       : bus_read_u32(c.address);
            }
            End framed = end(epoch, value);
            // The catch-up of the bus call may count a disturbance of its
            // own: idle loops ask only whether anything disturbed them, and
            // a timer poll how often DISPSTAT and VCOUNT were read besides.
            const bool raster = c.address >= 0x04000004 && c.address < 0x04000008;
            if (!raster && framed.disturbs >= 1 && in_run.disturbs == 1) framed.disturbs = 1;
            EXPECT_EQ(in_run, framed);
        }
    }
    // Nothing while a read override, a write observer or the trace ring wants the call.
    start();
    u32 value = 0;
    g_runtime_bus_read_override = reinterpret_cast<void*>(+[](u32, u32, u32, u32, u32*) { return 0; });
    EXPECT_EQ(runtime_run_io_load(0x04000006, 2, 0x08000100, 0, &value), 0);
    g_runtime_bus_read_override = nullptr;
    g_runtime_trace_enabled = 1;
    EXPECT_EQ(runtime_run_io_store(0x04000020, 2, data, 0), 0);
    g_runtime_trace_enabled = 0;
    EXPECT_EQ(runtime_run_io_store(0x04000020, 2, data, 0), 1);
}

}  // namespace
