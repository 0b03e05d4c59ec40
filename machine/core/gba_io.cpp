// Register routing, interrupts, keypad and diagnostics of the I/O block.
#include "machine/core/gba_io.h"

namespace gba {

GbaIo::GbaIo() {
    store16(io_reg::kKeyinput, kKeysReleased);
    store16(io_reg::kSoundbias, 0x0200);
}

GbaIo::~GbaIo() { set_serial_device(nullptr); }

}  // namespace gba
