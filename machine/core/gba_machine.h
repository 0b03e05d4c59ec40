// The machine every user builds: a bus and a picture processor wired to each
// other. The I/O block reads DISPSTAT's status bits and VCOUNT from the
// picture processor, and DMA reads, writes and prices its transfers through
// the bus itself. The session runner, the test machines and the benchmarks
// all take their machine from here, so none of them can leave a wire out.
#pragma once

#include <memory>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"

namespace gba {

struct GbaMachine {
    std::unique_ptr<GbaBus> bus;
    std::unique_ptr<GbaPpu> ppu;
};

// A fresh machine at power-on, wired.
GbaMachine build_machine();

}  // namespace gba
