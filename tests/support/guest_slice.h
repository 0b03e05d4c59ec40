// A small machine for ROM tests, driven the way the session runner drives
// the guest: one guest slice at a time. A halted CPU is ticked to the next
// device event (at most one frame); otherwise one forced interpreter step
// runs when force-interpretation is on, else dispatch runs the code at R[15].
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/core/gba_bios.h"
#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/platform/types.h"

namespace kvtest {

class GuestMachine {
public:
    // Builds a bus and a picture processor with this ROM and BIOS image and
    // binds them to the runtime; the CPU starts at the cartridge entry in
    // System mode with a clean clock, call-return stack and miss table.
    // Force-interpretation follows KORVANE_FORCE_INTERP, as in a session.
    GuestMachine(std::vector<u8> rom, const std::vector<u8>& bios_image);
    ~GuestMachine();
    GuestMachine(const GuestMachine&) = delete;
    GuestMachine& operator=(const GuestMachine&) = delete;

    // One guest slice.
    void slice();
    // Runs slices until the picture processor has counted `frames` frames
    // (forced steps joined into runs, as a windowless session runs them).
    void run_frames(u64 frames);

    gba::GbaBus& bus() { return *bus_; }
    gba::GbaPpu& ppu() { return *ppu_; }

    u64 guest_steps = 0;
    u64 halt_steps = 0;
    u64 halt_cycles = 0;

private:
    std::vector<u8> rom_;
    std::unique_ptr<gba::GbaBios> bios_;
    std::unique_ptr<gba::GbaBus> bus_;
    std::unique_ptr<gba::GbaPpu> ppu_;
};

// Everything a machine state holds apart from the session counters: the
// latched frame, every guest memory, the I/O registers, the registers with
// their banks and the clocks.
struct GuestSnapshot {
    std::vector<u8> frame, ewram, iwram, io, vram, palette, oam;
    ArmCpuState cpu{};
    u64 cycles = 0, vblanks = 0, frame_counter = 0;
    bool halted = false;
};

GuestSnapshot snapshot(GuestMachine& machine);

// Names the parts in which two snapshots differ ("" when they are equal).
std::string snapshot_difference(const GuestSnapshot& a, const GuestSnapshot& b);

// The machine's save-state sections by tag, as a state file holds them, less
// what only one path keeps: CPU0 is cut to the register file (the
// call-return stack belongs to translated code), the runner's counters
// (META) are left out and TIME's record of the VBlank translated code last
// yielded at reads 0.
std::map<std::string, std::vector<u8>> state_sections(GuestMachine& machine);

}  // namespace kvtest
