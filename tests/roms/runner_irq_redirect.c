// rom: TITLE=RUNIRQREDIR CODE=KRIR
// An interrupt handler that returns somewhere else than where it came in:
// the overflow interrupt of timer 0 arrives while a counting loop runs, and
// the handler moves the return address the BIOS saved (the interrupted
// instruction + 4) to the loop's exit, so the loop ends there with its count
// so far. Four loops, each 16 times, the timer started 7 cycles later each
// time, so the interrupt comes in at many of their instructions: ARM code in
// the cartridge that only works on registers, ARM code in the cartridge
// that loads from the cartridge, Thumb code in the cartridge, and ARM code
// in IWRAM. A loop that runs out of iterations returns 1, one the handler
// ended returns 2; each returns its count.
// EWRAM words: 0 done; per loop l (0 ARM registers, 1 ARM cartridge loads,
// 2 Thumb, 3 IWRAM) 1 + 2l the runs the handler ended, 2 + 2l the sum of
// their counts.
#include "runner_rom.h"

#define WAITCNT REG16(0x04000204)
#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)

// The loop the handler ends: the saved return addresses it moves (from the
// first to one past the last instruction of the loop, each + 4) and what it
// puts there (the loop's exit + 4).
volatile u32 redirect[3];

struct Ended {
    u32 how;    // 1 ran out, 2 ended by the handler
    u32 count;  // iterations counted
};

void redirect_irq(void);
void arm_count(struct Ended* result, u32 n);
void arm_table(struct Ended* result, u32 n);
void thumb_count(struct Ended* result, u32 n);
void iwram_count(struct Ended* result, u32 n);
extern const char arm_count_loop[], arm_count_end[], arm_count_exit[];
extern const char arm_table_loop[], arm_table_end[], arm_table_exit[];
extern const char thumb_count_loop[], thumb_count_end[], thumb_count_exit[];
extern const char iwram_count_loop[], iwram_count_end[], iwram_count_exit[];

// Each loop takes the address of its result in r0 and the iterations in r1.
__asm__(
    "        .text\n"
    "        .arm\n"
    // IRQ mode, sp at the BIOS's saved r0-r3, r12 and lr.
    "        .global redirect_irq\n"
    "redirect_irq:\n"
    "        mov     r3, #0x04000000\n"
    "        add     r2, r3, #0x100\n"
    "        mov     r1, #0\n"
    "        strh    r1, [r2, #2]\n"  // timer 0 stopped
    "        add     r3, r3, #0x200\n"
    "        ldrh    r1, [r3, #2]\n"
    "        strh    r1, [r3, #2]\n"  // IF acknowledged
    "        ldr     r2, =0x03007FF8\n"
    "        ldrh    r0, [r2]\n"
    "        orr     r0, r0, r1\n"
    "        strh    r0, [r2]\n"
    "        ldr     r0, [sp, #20]\n"
    "        ldr     r1, =redirect\n"
    "        ldr     r2, [r1]\n"
    "        cmp     r0, r2\n"
    "        blo     1f\n"
    "        ldr     r2, [r1, #4]\n"
    "        cmp     r0, r2\n"
    "        ldrlo   r2, [r1, #8]\n"
    "        strlo   r2, [sp, #20]\n"
    "1:      bx      lr\n"
    "        .pool\n"
    // ARM, registers only: r1 iterations, r2 the count.
    "        .global arm_count\n"
    "        .global arm_count_loop\n"
    "        .global arm_count_end\n"
    "        .global arm_count_exit\n"
    "arm_count:\n"
    "        stmfd   sp!, {r4-r6}\n"
    "        mov     r2, #0\n"
    "        mov     r4, #1\n"
    "arm_count_loop:\n"
    "        add     r2, r2, #1\n"
    "        add     r3, r2, r2, lsl #1\n"
    "        eor     r4, r4, r3\n"
    "        add     r5, r4, r3, lsr #2\n"
    "        orr     r6, r5, r4\n"
    "        sub     r4, r6, r2\n"
    "        mov     r5, r5, ror #3\n"
    "        subs    r1, r1, #1\n"
    "        bne     arm_count_loop\n"
    "arm_count_end:\n"
    "        mov     r3, #1\n"
    "        b       2f\n"
    "arm_count_exit:\n"
    "        mov     r3, #2\n"
    "2:      str     r3, [r0]\n"
    "        str     r2, [r0, #4]\n"
    "        ldmfd   sp!, {r4-r6}\n"
    "        bx      lr\n"
    // ARM, loads from the cartridge: the words of the loop itself.
    "        .global arm_table\n"
    "        .global arm_table_loop\n"
    "        .global arm_table_end\n"
    "        .global arm_table_exit\n"
    "arm_table:\n"
    "        stmfd   sp!, {r4-r6}\n"
    "        mov     r2, #0\n"
    "        mov     r4, #0\n"
    "arm_table_loop:\n"
    "        adr     r5, arm_table_loop\n"
    "        and     r6, r2, #7\n"
    "        ldr     r3, [r5, r6, lsl #2]\n"
    "        add     r4, r4, r3\n"
    "        ldrh    r3, [r5, #2]\n"
    "        eor     r4, r4, r3\n"
    "        add     r2, r2, #1\n"
    "        subs    r1, r1, #1\n"
    "        bne     arm_table_loop\n"
    "arm_table_end:\n"
    "        mov     r3, #1\n"
    "        b       2f\n"
    "arm_table_exit:\n"
    "        mov     r3, #2\n"
    "2:      str     r3, [r0]\n"
    "        str     r2, [r0, #4]\n"
    "        ldmfd   sp!, {r4-r6}\n"
    "        bx      lr\n"
    "        .thumb\n"
    "        .global thumb_count\n"
    "        .global thumb_count_loop\n"
    "        .global thumb_count_end\n"
    "        .global thumb_count_exit\n"
    "        .type   thumb_count, %function\n"
    "        .thumb_func\n"
    "thumb_count:\n"
    "        push    {r4, r5}\n"
    "        mov     r2, #0\n"
    "        mov     r4, #1\n"
    "thumb_count_loop:\n"
    "        add     r2, #1\n"
    "        lsl     r3, r2, #1\n"
    "        add     r3, r3, r2\n"
    "        eor     r4, r3\n"
    "        lsr     r5, r3, #2\n"
    "        add     r5, r5, r4\n"
    "        orr     r4, r5\n"
    "        sub     r1, #1\n"
    "        bne     thumb_count_loop\n"
    "thumb_count_end:\n"
    "        mov     r3, #1\n"
    "        b       2f\n"
    "thumb_count_exit:\n"
    "        mov     r3, #2\n"
    "2:      stmia   r0!, {r3}\n"
    "        str     r2, [r0]\n"
    "        pop     {r4, r5}\n"
    "        bx      lr\n"
    "        .align  2\n"
    "        .arm\n"
    "        .section .iwram, \"ax\"\n"
    "        .global iwram_count\n"
    "        .global iwram_count_loop\n"
    "        .global iwram_count_end\n"
    "        .global iwram_count_exit\n"
    "iwram_count:\n"
    "        stmfd   sp!, {r4-r6}\n"
    "        mov     r2, #0\n"
    "        mov     r4, #1\n"
    "iwram_count_loop:\n"
    "        add     r2, r2, #1\n"
    "        add     r3, r2, r2, lsl #1\n"
    "        eor     r4, r4, r3\n"
    "        add     r5, r4, r3, lsr #2\n"
    "        orr     r6, r5, r4\n"
    "        sub     r4, r6, r2\n"
    "        mov     r5, r5, ror #3\n"
    "        subs    r1, r1, #1\n"
    "        bne     iwram_count_loop\n"
    "iwram_count_end:\n"
    "        mov     r3, #1\n"
    "        b       2f\n"
    "iwram_count_exit:\n"
    "        mov     r3, #2\n"
    "2:      str     r3, [r0]\n"
    "        str     r2, [r0, #4]\n"
    "        ldmfd   sp!, {r4-r6}\n"
    "        bx      lr\n"
    "        .text\n");

struct Loop {
    void (*run)(struct Ended*, u32);
    const char* loop;
    const char* end;
    const char* exit;
};

int main(void) {
    for (u32 i = 0; i < 16; ++i) EWRAM32[i] = 0;
    WAITCNT = 0;
    BIOS_IRQ_HANDLER = (u32)redirect_irq;
    IE = 1 << 3;  // timer 0
    IME = 1;
    const struct Loop loops[4] = {
        {arm_count, arm_count_loop, arm_count_end, arm_count_exit},
        {arm_table, arm_table_loop, arm_table_end, arm_table_exit},
        {thumb_count, thumb_count_loop, thumb_count_end, thumb_count_exit},
        {iwram_count, iwram_count_loop, iwram_count_end, iwram_count_exit},
    };
    for (u32 l = 0; l < 4; ++l) {
        u32 ended = 0, sum = 0;
        for (u32 d = 0; d < 16; ++d) {
            struct Ended result = {0, 0};
            TM0CNT_H = 0;
            TM0CNT_L = (u16)(0x10000u - 3000u - 7u * d);
            redirect[0] = (u32)loops[l].loop + 4;
            redirect[1] = (u32)loops[l].end + 4;
            redirect[2] = (u32)loops[l].exit + 4;
            TM0CNT_H = 0xC0;  // on, interrupt at overflow, 1 count a cycle
            loops[l].run(&result, 100000);
            if (result.how == 2) ++ended;
            sum += result.count;
        }
        EWRAM32[1 + 2 * l] = ended;
        EWRAM32[2 + 2 * l] = sum;
    }
    EWRAM32[0] = 0x600DF00D;
    for (;;) runner_vblank_wait();
}
