#include "machine/core/gba_machine.h"

namespace gba {

GbaMachine build_machine() {
    GbaMachine machine{std::make_unique<GbaBus>(), std::make_unique<GbaPpu>()};
    machine.bus->io.ppu = machine.ppu.get();
    machine.bus->io.dma_bus = machine.bus.get();
    return machine;
}

}  // namespace gba
