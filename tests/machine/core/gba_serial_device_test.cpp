// Serial port: the internal-clock transfer without a partner, and the link
// partner interface (attach, detach, routing, ownership).
#include "machine/core/gba_serial_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/core/gba_io.h"

namespace gba {
namespace {

constexpr u32 kSiocnt = 0x128;

// Records what the register file passes on. The log keeps reads and writes in order with offsets,
// values and masks in decimal, so a test can compare the exact sequence of calls.
class FakePartner final : public GbaSerialDevice {
public:
    u16 read16(u32 offset) override {
        log.push_back("r" + std::to_string(offset));
        // The offset shows in the low byte of the answer, so a test can tell which halfword was
        // read: 0x12A gives 0xA52A. The high byte is 0xA5 throughout the port's range.
        return static_cast<u16>(0xA500 | offset);
    }
    void write16(u32 offset, u16 value, u16 mask) override {
        log.push_back("w" + std::to_string(offset) + "=" + std::to_string(value) + "/" + std::to_string(mask));
    }
    void tick(u32 cycles) override { ticked += cycles; }
    u32 cycles_until_next_event() const override { return 77; }
    // Storing the owner as it is during the call shows that it is updated before the callback: the
    // new GbaIo on attach, null on detach.
    void connection_changed() override { changes.push_back(owner); }

    std::vector<std::string> log;
    std::vector<GbaIo*> changes;
    u64 ticked = 0;
};

TEST(GbaSerialPort, InternalClockTransferCompletesWithAllOnes) {
    GbaIo io;
    io.write16(0x120, 0x1234);
    io.write16(kSiocnt, 0x4083);  // start, internal clock, 2 MHz, IRQ, 8-bit
    // 2 MHz is 8 CPU cycles per bit, so 8 bits take 64 cycles. When they run out the start bit
    // 0x80 clears, turning 0x4083 into 0x4003, and the data registers read as ones because nobody
    // drives the line.
    EXPECT_EQ(io.cycles_until_next_sio_event(), 64u);
    io.tick_sio(63);
    EXPECT_EQ(io.cycles_until_next_sio_event(), 1u);
    EXPECT_EQ(io.read16(kSiocnt), 0x4083);
    io.tick_sio(1);
    EXPECT_EQ(io.read16(kSiocnt), 0x4003);
    EXPECT_EQ(io.read16(0x120), 0xFFFF);
    EXPECT_EQ(io.read32(0x120), 0xFFFFFFFFu);
    EXPECT_EQ(io.if_reg(), irq::kSerial);
    EXPECT_EQ(io.cycles_until_next_sio_event(), 0xFFFFFFFFu);
}

TEST(GbaSerialPort, TransferLengthBySizeAndClock) {
    struct Case {
        u16 control;
        u32 cycles;
    };
    // Bit 1 picks 8 cycles per bit instead of 64, and bit 12 picks 32 bits instead of 8. So 0x1081
    // takes 32 * 64 = 2048 cycles and 0x1083 takes 32 * 8 = 256.
    for (const Case c : {Case{0x0081, 512}, Case{0x0083, 64}, Case{0x1081, 2048}, Case{0x1083, 256}}) {
        GbaIo io;
        io.write16(kSiocnt, c.control);
        EXPECT_EQ(io.cycles_until_next_sio_event(), c.cycles) << std::hex << c.control;
        io.tick_sio(c.cycles + 100);  // a longer step still completes once
        EXPECT_EQ(io.read16(kSiocnt), c.control & ~0x80);
        EXPECT_EQ(io.if_reg(), 0);  // IRQ not enabled
    }
}

TEST(GbaSerialPort, SecondStartWhileBusyDoesNotRestart) {
    GbaIo io;
    io.write16(kSiocnt, 0x0081);
    io.tick_sio(500);
    // Clearing the start bit does not stop the running transfer, and setting it again does not
    // reload the time: 512 - 500 = 12 cycles remain.
    io.write16(kSiocnt, 0x0001);
    io.write16(kSiocnt, 0x0081);
    EXPECT_EQ(io.cycles_until_next_sio_event(), 12u);
}

TEST(GbaSerialPort, ExternalClockNeverCompletes) {
    GbaIo io;
    io.write16(kSiocnt, 0x0080);
    // With bit 0 clear the other side has to supply the clock. Nothing is scheduled, and the start
    // bit stays set however much time passes.
    EXPECT_FALSE(io.sio_busy);
    io.tick_sio(100000);
    EXPECT_EQ(io.read16(kSiocnt), 0x0080);
    EXPECT_EQ(io.cycles_until_next_sio_event(), 0xFFFFFFFFu);
}

TEST(GbaSerialPort, ControlByteWriteStartsATransfer) {
    GbaIo io;
    io.write8(kSiocnt + 1, 0x40);  // IRQ enable, stored
    EXPECT_FALSE(io.sio_busy);
    // The low byte holds the start bit, so this write begins the transfer. The IRQ bit stored
    // before it still applies, as the interrupt at the end shows.
    io.write8(kSiocnt, 0x83);
    EXPECT_TRUE(io.sio_busy);
    EXPECT_EQ(io.cycles_until_next_sio_event(), 64u);
    io.tick_sio(64);
    EXPECT_EQ(io.read16(kSiocnt), 0x4003);
    EXPECT_EQ(io.if_reg(), irq::kSerial);
}

TEST(GbaSerialDevice, AttachedPartnerTakesRegistersAndTime) {
    GbaIo io;
    FakePartner partner;
    io.set_serial_device(&partner);
    EXPECT_EQ(io.serial_device, &partner);
    EXPECT_EQ(partner.owner, &io);
    EXPECT_EQ(partner.changes, (std::vector<GbaIo*>{&io}));

    EXPECT_EQ(io.read16(0x12A), 0xA52A);
    EXPECT_EQ(io.read8(0x129), 0xA5);
    EXPECT_EQ(io.read32(0x120), 0xA522A520u);
    io.write16(kSiocnt, 0x4083);
    io.write8(0x135, 0x80);
    EXPECT_FALSE(io.sio_busy);
    // The partner sees halfwords only. The byte read at 0x129 becomes a read of 0x128 (296), the
    // 32-bit read becomes 288 then 290, and the byte write to 0x135 arrives at 0x134 (308) as
    // 0x8000 with mask 0xFF00, which is 32768/65280.
    EXPECT_EQ(partner.log, (std::vector<std::string>{"r298", "r296", "r288", "r290", "w296=16515/65535",
                                                     "w308=32768/65280"}));

    io.tick_sio(40);
    EXPECT_EQ(partner.ticked, 40u);
    EXPECT_EQ(io.cycles_until_next_sio_event(), 77u);

    partner.request_irq();
    EXPECT_EQ(io.if_reg(), irq::kSerial);

    io.set_serial_device(&partner);  // the same device again: nothing
    EXPECT_EQ(partner.changes.size(), 1u);
    io.set_serial_device(nullptr);
    EXPECT_EQ(partner.owner, nullptr);
    EXPECT_EQ(io.serial_device, nullptr);
    EXPECT_EQ(partner.changes, (std::vector<GbaIo*>{&io, nullptr}));
    io.set_serial_device(nullptr);
    EXPECT_EQ(partner.changes.size(), 2u);
}

TEST(GbaSerialDevice, DetachedPartnerRaisesNothing) {
    FakePartner partner;
    partner.request_irq();  // no owner: nothing to crash into
    EXPECT_EQ(partner.owner, nullptr);
}

TEST(GbaSerialDevice, SecondOwnerIsRefused) {
    GbaIo first;
    GbaIo second;
    FakePartner partner;
    FakePartner other;
    first.set_serial_device(&partner);
    second.set_serial_device(&other);
    try {
        // The refusal has to come before anything is detached: second must still hold other
        // afterwards, and both owner pointers must be unchanged.
        second.set_serial_device(&partner);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "serial device already belongs to a GBA");
    }
    EXPECT_EQ(first.serial_device, &partner);
    EXPECT_EQ(second.serial_device, &other);
    EXPECT_EQ(partner.owner, &first);
    EXPECT_EQ(other.owner, &second);
}

TEST(GbaSerialDevice, AttachingCancelsARunningTransfer) {
    GbaIo io;
    io.write16(kSiocnt, 0x0081);
    ASSERT_TRUE(io.sio_busy);
    FakePartner partner;
    io.set_serial_device(&partner);
    EXPECT_FALSE(io.sio_busy);
    EXPECT_EQ(io.sio_remaining, 0u);
    io.set_serial_device(nullptr);
}

TEST(GbaSerialDevice, DestroyingAnAttachedPartnerDetachesItQuietly) {
    GbaIo io;
    auto partner = std::make_unique<FakePartner>();
    io.set_serial_device(partner.get());
    partner->changes.clear();
    // The busy state is set by hand, since a start written while a partner is attached goes to
    // that partner. Detaching has to clear it, or a transfer that nobody started would finish
    // later.
    io.sio_busy = true;
    io.sio_remaining = 5;
    partner.reset();
    EXPECT_EQ(io.serial_device, nullptr);
    EXPECT_FALSE(io.sio_busy);
    EXPECT_EQ(io.sio_remaining, 0u);
    EXPECT_EQ(io.cycles_until_next_sio_event(), 0xFFFFFFFFu);
}

TEST(GbaSerialDevice, DestroyingTheRegisterFileDetachesThePartner) {
    FakePartner partner;
    {
        // The partner outlives the register file here, so its owner pointer must be cleared, or it
        // would point to a destroyed object. It also gets the usual detach callback.
        GbaIo io;
        io.set_serial_device(&partner);
    }
    EXPECT_EQ(partner.owner, nullptr);
    EXPECT_EQ(partner.changes.size(), 2u);
    EXPECT_EQ(partner.changes.back(), nullptr);
}

}  // namespace
}  // namespace gba
