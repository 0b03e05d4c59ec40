// rom: TITLE=BENCHCPU CODE=KBCP
// Never waits: a mix of ALU work, multiplies, loads and stores over IWRAM
// and EWRAM, and calls, for as long as the machine runs. The frame rate of a
// headless run of this image is the interpreter's throughput.
typedef unsigned int u32;

static u32 mix(u32 x, u32 y) { return (x ^ (y << 5)) + (y >> 3) * 2654435761u; }

int main(void) {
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
