// rom: TITLE=BENCHIWRAM CODE=KBIW
// The loop of cpu_loop.c run from IWRAM: the start-up code copies it there
// with the image's initialised data (the .iwram section, ARM code), as games
// do with their hot routines, and main calls it through a long call. It
// never waits either.
typedef unsigned int u32;

static inline u32 mix(u32 x, u32 y) { return (x ^ (y << 5)) + (y >> 3) * 2654435761u; }

__attribute__((section(".iwram"), noinline, long_call)) void run_loop(void) {
    volatile u32* iwram = (volatile u32*)0x03001000;
    volatile u32* ewram = (volatile u32*)0x02000000;
    u32 a = 1, b = 7;
    for (u32 n = 0;; ++n) {
        for (u32 i = 0; i < 256; ++i) {
            a = mix(a, i + n);
            b += a >> (i & 7);
            iwram[i & 255] = a;
            ewram[(i * 17) & 4095] = b ^ iwram[(i + 3) & 255];
        }
        *(volatile unsigned short*)0x05000000 = (unsigned short)b;
    }
}

int main(void) {
    run_loop();
    return 0;
}
