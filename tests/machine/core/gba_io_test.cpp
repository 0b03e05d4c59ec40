#include "machine/core/gba_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine/audio/gba_audio.h"
#include "machine/ppu/gba_ppu.h"
#include "src/runtime/core/runtime_arm.h"
#include "tests/support/test_support.h"

namespace gba {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// --- Power-on state ----------------------------------------------------------

TEST(GbaIoPowerOn, KeysReleasedSoundBiasMidpointEverythingElseZero) {
    GbaIo io;
    EXPECT_EQ(io.read16(0x130), 0x03FF);
    EXPECT_EQ(io.read16(0x088), 0x0200);
    for (u32 offset = 0; offset < GbaIo::kSize; ++offset) {
        if (offset == 0x130 || offset == 0x131 || offset == 0x089) continue;
        ASSERT_EQ(io.regs[offset], 0) << std::hex << offset;
    }
    EXPECT_FALSE(io.halted);
    EXPECT_FALSE(io.irq_pending());
    EXPECT_EQ(io.io_unhandled, 0u);
}

// --- Keypad ------------------------------------------------------------------

TEST(GbaIoKeypad, KeyinputIsTheAndOfBothSourcesAndIgnoresWrites) {
    GbaIo io;
    io.set_keyinput(0x3FE);            // A held on the host
    io.set_synthesized_keyinput(0x3F7);  // Start injected by the game layer
    EXPECT_EQ(io.read16(0x130), 0x3F6);

    io.write16(0x130, 0x0000);
    io.write8(0x130, 0x00);
    io.write8(0x131, 0x00);
    io.write32(0x130, 0);
    EXPECT_EQ(io.read16(0x130), 0x3F6);
    EXPECT_EQ(io.read8(0x131), 0x03);

    // Bits above the ten keys are dropped from both sources.
    io.set_keyinput(0xFFFF);
    EXPECT_EQ(io.physical_keyinput, 0x3FF);
    EXPECT_EQ(io.read16(0x130), 0x3F7);
    io.set_synthesized_keyinput(0xFC00);
    EXPECT_EQ(io.synthesized_keyinput, 0);
    EXPECT_EQ(io.read16(0x130), 0);
    io.set_synthesized_keyinput(0x3FF);
    EXPECT_EQ(io.read16(0x130), 0x3FF);
}

// --- Interrupts --------------------------------------------------------------

TEST(GbaIoInterrupts, WritingOnesToIfAcknowledgesThoseRequests) {
    GbaIo io;
    io.request_irq(irq::kVBlank | irq::kTimer0);
    EXPECT_EQ(io.if_reg(), 0x0009);
    io.write16(0x202, 0x0001);
    EXPECT_EQ(io.if_reg(), 0x0008);
    io.write8(0x202, 0x08);
    EXPECT_EQ(io.if_reg(), 0x0000);

    io.request_irq(irq::kDma0 << 3 | irq::kHBlank);
    io.write8(0x203, 0x08);  // DMA3 is bit 11, the high byte's bit 3
    EXPECT_EQ(io.if_reg(), irq::kHBlank);

    // A word write to IE/IF stores IE and acknowledges in IF.
    io.request_irq(irq::kVCount);
    io.write32(0x200, 0x0002'3FFF);
    EXPECT_EQ(io.ie(), 0x3FFF);
    EXPECT_EQ(io.if_reg(), irq::kVCount);
}

TEST(GbaIoInterrupts, PendingNeedsEnableRequestAndMasterBit0) {
    struct Case {
        u16 ie, if_bits, ime;
        bool pending;
    };
    const Case cases[] = {
        {0x0001, 0x0001, 0x0000, false}, {0x0001, 0x0001, 0x0003, true}, {0x0001, 0x0001, 0x0002, false},
        {0x0002, 0x0001, 0x0001, false}, {0x2000, 0x2000, 0x0001, true},
    };
    for (const Case& c : cases) {
        GbaIo io;
        io.write16(0x200, c.ie);
        io.request_irq(c.if_bits);
        io.write16(0x208, c.ime);
        EXPECT_EQ(io.irq_pending(), c.pending) << c.ie << " " << c.if_bits << " " << c.ime;
        EXPECT_EQ(io.ime(), c.ime & 1);
    }
}

// --- Display status ----------------------------------------------------------

class GbaIoDisplay : public ::testing::Test {
protected:
    void SetUp() override { io.ppu = &ppu; }
    void at(u32 line, u32 dot) {
        ppu.line = line;
        ppu.vcount = static_cast<u16>(line);
        ppu.dot = dot;
    }
    GbaPpu ppu;
    GbaIo io;
};

TEST_F(GbaIoDisplay, DispstatReadsTheStatusBitsOfTheCurrentLineAndDot) {
    io.write16(0x004, 0x6428);  // VCOUNT setting 100, HBlank IRQ enable
    struct Case {
        u32 line, dot;
        u16 status;
    };
    const Case cases[] = {
        {100, 260, 0x6}, {100, 251, 0x4}, {100, 252, 0x6}, {99, 307, 0x2}, {0, 0, 0x0},
        {159, 0, 0x0},   {160, 0, 0x1},   {227, 307, 0x3},
    };
    for (const Case& c : cases) {
        at(c.line, c.dot);
        EXPECT_EQ(io.read16(0x004), 0x6428 | c.status) << c.line << ":" << c.dot;
        EXPECT_EQ(io.read8(0x004), 0x28 | c.status) << c.line << ":" << c.dot;
        EXPECT_EQ(io.read32(0x004), (u32{c.line} << 16) | 0x6428 | c.status);
    }
    EXPECT_EQ(io.read8(0x005), 0x64);
}

TEST_F(GbaIoDisplay, DispstatWritesKeepTheStoredStatusBits) {
    io.write8(0x004, 0x05);  // a byte write stores the low bits as they come
    io.write16(0x004, 0x0007);
    EXPECT_EQ(io.dispstat(), 0x0005);
    io.write16(0x004, 0xFF3A);
    EXPECT_EQ(io.dispstat(), 0xFF3D);

    io.ppu = nullptr;  // without a picture processor the stored value reads back
    EXPECT_EQ(io.read16(0x004), 0xFF3D);
}

TEST_F(GbaIoDisplay, VcountComesFromThePictureProcessorAndIgnoresWrites) {
    at(123, 10);
    EXPECT_EQ(io.read16(0x006), 123);
    EXPECT_EQ(io.read8(0x006), 123);
    io.write16(0x006, 0x55);
    EXPECT_EQ(io.read16(0x006), 123);

    GbaIo bare;
    EXPECT_EQ(bare.read16(0x006), 0);
    bare.write8(0x006, 0x44);  // byte writes store; the stored byte reads back without a picture processor
    EXPECT_EQ(bare.read8(0x006), 0x44);
}

TEST_F(GbaIoDisplay, AffineReferenceWritesMarkTheirLayerAndAxis) {
    struct Case {
        u32 offset;
        int width;
        int layer;
        bool y;
    };
    const Case cases[] = {
        {0x028, 2, 2, false}, {0x02A, 2, 2, false}, {0x02C, 2, 2, true}, {0x02E, 2, 2, true},
        {0x02B, 1, 2, false}, {0x02F, 1, 2, true},  {0x038, 2, 3, false}, {0x03C, 1, 3, true},
        {0x03C, 4, 3, true},  {0x038, 4, 3, false},
    };
    for (const Case& c : cases) {
        ppu.affine_reference[0] = {};
        ppu.affine_reference[1] = {};
        if (c.width == 1) io.write8(c.offset, 0x12);
        if (c.width == 2) io.write16(c.offset, 0x1234);
        if (c.width == 4) io.write32(c.offset, 0x12345678);
        const GbaAffineReference& hit = ppu.affine_reference[c.layer - 2];
        const GbaAffineReference& other = ppu.affine_reference[3 - c.layer];
        EXPECT_EQ(hit.y_reload, c.y) << std::hex << c.offset;
        EXPECT_EQ(hit.x_reload, !c.y) << std::hex << c.offset;
        EXPECT_FALSE(other.x_reload || other.y_reload) << std::hex << c.offset;
    }
    ppu.affine_reference[0] = {};
    ppu.affine_reference[1] = {};
    io.write16(0x020, 0x0100);  // BG2PA is not a reference point
    io.write16(0x030, 0x0100);
    EXPECT_FALSE(ppu.affine_reference[0].x_reload || ppu.affine_reference[1].x_reload);
}

// --- HALTCNT and POSTFLG -----------------------------------------------------

// Every width of write that covers HALTCNT halts (a stop request like a halt
// request), and POSTFLG takes its byte's bit 0 and keeps a 1 once written.
TEST(GbaIoSystemControl, WritesCoveringPostflgAndHaltcnt) {
    struct Case {
        const char* what;
        void (*write)(GbaIo&);
        bool halted;
        u8 postflg;
    };
    const Case cases[] = {
        {"byte to HALTCNT", [](GbaIo& io) { io.write8(0x301, 0x00); }, true, 0},
        {"byte to HALTCNT, stop", [](GbaIo& io) { io.write8(0x301, 0x80); }, true, 0},
        {"byte to POSTFLG", [](GbaIo& io) { io.write8(0x300, 0x03); }, false, 1},
        {"halfword", [](GbaIo& io) { io.write16(0x300, 0x0001); }, true, 1},
        {"halfword, stop", [](GbaIo& io) { io.write16(0x300, 0x8000); }, true, 0},
        {"word", [](GbaIo& io) { io.write32(0x300, 0x00000101); }, true, 1},
        {"POSTFLG set, then a 0 written",
         [](GbaIo& io) {
             io.write8(0x300, 1);
             io.write16(0x300, 0x0000);
         },
         true, 1},
    };
    for (const Case& c : cases) {
        GbaIo io;
        c.write(io);
        EXPECT_EQ(io.halted, c.halted) << c.what;
        EXPECT_EQ(io.read8(0x300), c.postflg) << c.what;
    }
}

// --- Sound -------------------------------------------------------------------

TEST(GbaIoSound, SoundcntHFifoResetBitsReadAsZero) {
    auto audio = std::make_unique<GbaAudio>();
    GbaIo io;
    io.audio = audio.get();

    // SOUNDCNT_L bits 3 and 7 and SOUNDCNT_H bits 4-7 are unused.
    io.write32(0x080, 0x12345678);
    EXPECT_EQ(io.read16(0x080), 0x5670);
    EXPECT_EQ(io.read16(0x082), 0x1204);

    io.write16(0x082, 0xFFFF);
    EXPECT_EQ(io.read16(0x082), 0x770F);
    io.write32(0x080, 0xFFFF0000);
    EXPECT_EQ(io.read32(0x080), 0x770F0000u);
    io.write8(0x083, 0x8B);
    EXPECT_EQ(io.read8(0x083), 0x03);

    GbaIo bare;  // the same masking without a sound unit
    bare.write16(0x082, 0xFFFF);
    EXPECT_EQ(bare.read16(0x082), 0x770F);
    bare.write32(0x080, 0x8800FFFF);
    EXPECT_EQ(bare.read32(0x080), 0x0000FF77u);
}

TEST(GbaIoSound, SoundWritesReachTheSoundUnit) {
    auto audio = std::make_unique<GbaAudio>();
    GbaIo io;
    io.audio = audio.get();

    io.write8(0x084, 0x80);
    EXPECT_TRUE(audio->master_enable);
    EXPECT_EQ(io.read8(0x084), 0x80);

    io.write16(0x082, 0x4400);  // FIFO A on timer 1, FIFO B on timer 1
    EXPECT_TRUE(audio->dsound[0].timer1);
    EXPECT_TRUE(audio->dsound[1].timer1);

    io.write32(0x0A0, 0x04030201);  // one word into FIFO A
    io.write32(0x0A4, 0x08070605);
    io.write32(0x0A4, 0x0C0B0A09);
    EXPECT_EQ(audio->fifo_a.count, 1);
    EXPECT_EQ(audio->fifo_b.count, 2);
    EXPECT_EQ(io.read32(0x0A4), 0u);  // write-only (the bus answers with its open bus)
}

// --- Plain registers and word splitting --------------------------------------

TEST(GbaIoRegisters, PlainRegistersStoreEveryWidthLittleEndian) {
    GbaIo io;
    io.write32(0x00C, 0x11223344);  // BG2CNT, BG3CNT: every bit readable
    EXPECT_EQ(io.read8(0x00C), 0x44);
    EXPECT_EQ(io.read8(0x00F), 0x11);
    EXPECT_EQ(io.read16(0x00E), 0x1122);
    io.write8(0x00D, 0xAB);
    EXPECT_EQ(io.read32(0x00C), 0x1122AB44u);
    io.write32(0x008, 0xFFFFFFFF);  // BG0CNT, BG1CNT: bit 13 unused
    EXPECT_EQ(io.read32(0x008), 0xDFFFDFFFu);
    EXPECT_EQ(io.regs[0x009], 0xFF);  // stored as written
    io.write16(0x204, 0x4317);  // WAITCNT is stored as written; the bus masks its own copy
    EXPECT_EQ(io.read16(0x204), 0x4317);
    io.write16(0x132, 0xC3FF);  // KEYCNT: stored, no other effect
    EXPECT_EQ(io.read16(0x132), 0xC3FF);
    EXPECT_EQ(io.if_reg(), 0);
}

TEST(GbaIoRegisters, TimerCounterReadsTheLiveCounterNotTheReload) {
    GbaIo io;
    io.timer_cnt[2] = 0xBEEF;
    EXPECT_EQ(io.read16(0x108), 0xBEEF);
    EXPECT_EQ(io.read32(0x108), 0xBEEFu | u32{io.reg16(0x10A)} << 16);
    EXPECT_EQ(io.read8(0x108), 0xEF);  // bytes read the live counter too
    EXPECT_EQ(io.read8(0x109), 0xBE);
}

TEST(GbaIoRegisters, DeviceControlRegistersReadBackAsWritten) {
    GbaIo io;  // no memory interface: nothing can transfer
    io.write8(0x0BB, 0x80);
    EXPECT_EQ(io.read16(0x0BA), 0x8000);
    io.write16(0x0C6, 0x8400);
    EXPECT_EQ(io.read16(0x0C6), 0x8400);
    io.write32(0x0DC, 0x80000010);  // DMA3 count, then control
    EXPECT_EQ(io.reg16(0x0DC), 0x0010);
    EXPECT_EQ(io.read16(0x0DC), 0x0000);  // the count is write-only
    EXPECT_EQ(io.read16(0x0DE), 0x8000);
    io.write16(0x102, 0x00C3);
    EXPECT_EQ(io.read16(0x102), 0x00C3);
    io.write16(0x12A, 0x00FF);
    EXPECT_EQ(io.read16(0x12A), 0x00FF);
}

TEST(GbaIoRegisters, ControlBytesOfDmaTimersAndSerialAreRecognised) {
    const u32 control[] = {0x0BA, 0x0BB, 0x0C6, 0x0C7, 0x0D2, 0x0D3, 0x0DE, 0x0DF, 0x102,
                           0x103, 0x106, 0x107, 0x10A, 0x10B, 0x10E, 0x10F, 0x128, 0x129};
    const u32 plain[] = {0x0B9, 0x0BC, 0x0C5, 0x0C8, 0x0E0, 0x100, 0x101, 0x104, 0x110, 0x12A, 0x127};
    for (u32 offset : control) EXPECT_TRUE(GbaIo::is_control_byte(offset)) << std::hex << offset;
    for (u32 offset : plain) EXPECT_FALSE(GbaIo::is_control_byte(offset)) << std::hex << offset;
}

// --- Unhandled accesses ------------------------------------------------------

TEST(GbaIoUnhandled, AccessesPastTheBlockReturnZeroAndAreCounted) {
    GbaIo io;
    EXPECT_EQ(io.read16(0x3FE), 0);
    EXPECT_EQ(io.io_unhandled, 0u);

    struct Case {
        const char* what;
        void (*access)(GbaIo&);
    };
    const Case cases[] = {
        {"read16 0x3FF", [](GbaIo& i) { EXPECT_EQ(i.read16(0x3FF), 0); }},
        {"read32 0x3FE", [](GbaIo& i) { EXPECT_EQ(i.read32(0x3FE), 0u); }},
        {"read32 0x3FD", [](GbaIo& i) { EXPECT_EQ(i.read32(0x3FD), 0u); }},
        {"read8 0x400", [](GbaIo& i) { EXPECT_EQ(i.read8(0x400), 0); }},
        {"read16 0xFFFFFE", [](GbaIo& i) { EXPECT_EQ(i.read16(0xFFFFFE), 0); }},
        {"write8 0x400", [](GbaIo& i) { i.write8(0x400, 0xFF); }},
        {"write16 0x3FF", [](GbaIo& i) { i.write16(0x3FF, 0xFFFF); }},
        {"write32 0x3FD", [](GbaIo& i) { i.write32(0x3FD, 0xFFFFFFFF); }},
        {"write32 0x410", [](GbaIo& i) { i.write32(0x410, 1); }},
    };
    for (const Case& c : cases) {
        GbaIo fresh;
        c.access(fresh);
        EXPECT_EQ(fresh.io_unhandled, 1u) << c.what;
        EXPECT_EQ(fresh.regs[0x3FF], 0) << c.what;
        EXPECT_EQ(fresh.regs[0x3FE], 0) << c.what;
        EXPECT_EQ(fresh.regs[0x3FD], 0) << c.what;
    }

    io.write8(0x410, 0x5A);  // the capture marker is the one silent exception
    EXPECT_EQ(io.io_unhandled, 0u);
}

void unhandled_warnings_child() {
    GbaIo io;
    g_cpu.R[15] = 0x08000124;
    g_runtime_cycles = 77;
    io.read16(0x500);
    io.read16(0x500);
    io.write16(0x500, 0xBEEF);  // another direction: another case
    io.read8(0x500);            // another width: another case
    for (u32 i = 0; i < 70; ++i) io.read32(0x1000 + 4 * i);
    EXPECT_EQ(io.io_unhandled, 74u);
}

TEST(GbaIoUnhandled, VerboseSwitchPrintsEachCaseOnceUpTo64) {
    if (kvtest::in_child()) {
        unhandled_warnings_child();
        return;
    }
    kvtest::ChildResult r = kvtest::run_test_in_child("GbaIoUnhandled.VerboseSwitchPrintsEachCaseOnceUpTo64",
                                                      {{"KORVANE_VERBOSE_IO_WARNINGS", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 65u) << r.err;
    EXPECT_EQ(lines[0], "[gba:io] unhandled R2 @ 0x04000500 = 0x0 pc=0x08000124 cycles=77");
    EXPECT_EQ(lines[1], "[gba:io] unhandled W2 @ 0x04000500 = 0xbeef pc=0x08000124 cycles=77");
    EXPECT_EQ(lines[2], "[gba:io] unhandled R1 @ 0x04000500 = 0x0 pc=0x08000124 cycles=77");
    EXPECT_EQ(lines[3], "[gba:io] unhandled R4 @ 0x04001000 = 0x0 pc=0x08000124 cycles=77");
    EXPECT_EQ(lines[63], "[gba:io] unhandled R4 @ 0x040010f0 = 0x0 pc=0x08000124 cycles=77");
    EXPECT_EQ(lines[64],
              "[gba:io] further unhandled-I/O warnings suppressed; the aggregate io_unhandled counter remains "
              "available");

    for (const char* off : {"0", ""}) {
        r = kvtest::run_test_in_child("GbaIoUnhandled.VerboseSwitchPrintsEachCaseOnceUpTo64",
                                      {{"KORVANE_VERBOSE_IO_WARNINGS", off}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "") << "switch '" << off << "'";
    }
}

// --- Fingerprint and dump ----------------------------------------------------

TEST(GbaIoFingerprint, CoversRegistersHaltTimersAndLatchesOnly) {
    GbaIo base;
    const u64 h = base.cosim_hash();
    EXPECT_EQ(GbaIo().cosim_hash(), h);

    struct Change {
        const char* what;
        void (*apply)(GbaIo&);
        bool changes;
    };
    const Change changes[] = {
        {"register byte", [](GbaIo& io) { io.regs[0x3FF] = 1; }, true},
        {"halted", [](GbaIo& io) { io.halted = true; }, true},
        {"timer reload", [](GbaIo& io) { io.timer_rld[0] = 0x0100; }, true},
        {"timer counter", [](GbaIo& io) { io.timer_cnt[3] = 1; }, true},
        {"timer control", [](GbaIo& io) { io.timer_ctl[1] = 0x8000; }, true},
        {"timer remainder", [](GbaIo& io) { io.timer_acc[3] = 0x01000000; }, true},
        {"dma source latch", [](GbaIo& io) { io.dma_next_source[2] = 4; }, true},
        {"dma destination latch", [](GbaIo& io) { io.dma_next_dest[3] = 0x80000000; }, true},
        {"unhandled counter", [](GbaIo& io) { io.io_unhandled = 9; }, false},
        {"dma counters", [](GbaIo& io) { io.dma_runs[0] = io.dma_words[1] = 3; }, false},
        {"stolen cycles", [](GbaIo& io) { io.dma_steal_cycles = 40; }, false},
        {"serial state", [](GbaIo& io) { io.sio_busy = true, io.sio_remaining = 5; }, false},
        {"key sources", [](GbaIo& io) { io.physical_keyinput = io.synthesized_keyinput = 0; }, false},
    };
    for (const Change& c : changes) {
        GbaIo io;
        c.apply(io);
        EXPECT_EQ(io.cosim_hash() != h, c.changes) << c.what;
    }
    // Order matters: the same bytes in other places give another fingerprint.
    GbaIo a, b;
    a.timer_rld[0] = 1;
    b.timer_cnt[0] = 1;
    EXPECT_NE(a.cosim_hash(), b.cosim_hash());
}

TEST(GbaIoFingerprint, DumpIsOneLineAndReportsTheFullLengthWhenCut) {
    GbaIo io;
    io.write16(0x200, 0x0005);
    io.request_irq(0x0001);
    io.write16(0x208, 0x0001);
    io.write16(0x204, 0x4317);
    io.halted = true;
    io.timer_cnt[1] = 0xFF00;
    io.timer_acc[3] = 0x3F;
    io.dma_next_source[3] = 0x08001234;
    io.dma_next_dest[0] = 0x06000000;

    const std::string expected =
        "ie 0005 if 0001 ime 1 dispstat 0000 waitcnt 4317 halted 1"
        " t0_cnt 0000 t0_rld 0000 t0_ctl 0000 t0_acc 00000000"
        " t1_cnt ff00 t1_rld 0000 t1_ctl 0000 t1_acc 00000000"
        " t2_cnt 0000 t2_rld 0000 t2_ctl 0000 t2_acc 00000000"
        " t3_cnt 0000 t3_rld 0000 t3_ctl 0000 t3_acc 0000003f"
        " d0_src 00000000 d0_dst 06000000 d1_src 00000000 d1_dst 00000000"
        " d2_src 00000000 d2_dst 00000000 d3_src 08001234 d3_dst 00000000\n";
    char buffer[512];
    EXPECT_EQ(io.cosim_dump(buffer, sizeof buffer), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(buffer), expected);

    // Cut inside the timer part: the text stops there and the length counts
    // what was attempted (the header and the first timer).
    const int header = 57;
    char small[64];
    std::memset(small, 'x', sizeof small);
    const int n = io.cosim_dump(small, 64);
    EXPECT_EQ(std::string(small), expected.substr(0, 63));
    EXPECT_EQ(n, header + 52);  // " t0_cnt 0000 t0_rld 0000 t0_ctl 0000 t0_acc 00000000"

    EXPECT_EQ(io.cosim_dump(nullptr, 0), header);
}

}  // namespace
}  // namespace gba
