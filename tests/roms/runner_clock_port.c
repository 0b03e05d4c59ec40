// rom: TITLE=RUNCLOCKPORT CODE=KRCP
// A cartridge with the real-time clock: its library's marker "SIIRTC_V" is
// in the image, so the GPIO port at 0x080000C4 is there (GBATEK, "GBA Cart
// I/O Port (GPIO)"): once its control register (0x080000C8) is 1 the port
// reads back, the control register as 1, the direction register
// (0x080000C6) as written and the data register's output pins as written;
// the cartridge's own bytes there are not what is read. Results as in
// hw_check.h.
#include "hw_check.h"

#define GPIO_DATA REG16(0x080000C4)
#define GPIO_DIRECTION REG16(0x080000C6)
#define GPIO_CONTROL REG16(0x080000C8)

__attribute__((used)) static const char kClockLibrary[] = "SIIRTC_V001";

int main(void) {
    checks_begin();
    GPIO_CONTROL = 1;
    check(GPIO_CONTROL, 1);
    // Every pin an output (SCK, SIO, CS), chip select low: no command starts.
    GPIO_DIRECTION = 7;
    check(GPIO_DIRECTION, 7);
    GPIO_DATA = 1;
    check(GPIO_DATA, 1);
    GPIO_DATA = 3;
    check(GPIO_DATA, 3);
    checks_end();
}
