@ rom: TITLE=WSTILEDRAW CODE=KVWT
@ A field screen that draws its tile map the way the widened view's probes
@ expect: the main loop calls a Thumb tile-draw routine once per frame for
@ each of the 16 blocks of row 0 of background 1's map, at VBlank.
@ Background 1 shows the first tile map (screen block 16) over tiles whose
@ top half has colour (tile & 15) and bottom half ((tile >> 5) & 15), so a
@ tile's world column and row can be told apart in a picture.
@
@ The tile-draw routine, at 0x08000800 (its alignment aligns the whole text,
@ so main starts at 0x08000400): r0 the map record, r1 the tile-map offset of
@ the block's top-left entry, r2 and r3 the world block's x and y; it writes
@ the block's four entries, the record's tile base plus the tile's world
@ position, into each buffer the pointer table names.
@   0x03001000  pointer table: three tile-map buffers (0x06008000,
@               0x02000800, 0x02001000), 1024 entries each
@   0x03001010  the current map record's address (0x03001020)
@   0x03001020  map record: the tile base (halfword)
@   0x03001030  main state record; its word at +4 is the screen callback
@               (the field screen's, 0x08000901)
@   0x03001040  camera: block x and y (s16), 7 and 5
@   0x03001050  frames drawn
        .syntax unified
        .text
        .arm
        .global main
main:
        ldr     r0, =0x06000000     @ 1024 tiles at character base 0
        mov     r1, #0
        ldr     r3, =0x11111111
5:      and     r2, r1, #15
        mul     r4, r2, r3
        str     r4, [r0], #4
        str     r4, [r0], #4
        str     r4, [r0], #4
        str     r4, [r0], #4
        mov     r2, r1, lsr #5
        and     r2, r2, #15
        mul     r4, r2, r3
        str     r4, [r0], #4
        str     r4, [r0], #4
        str     r4, [r0], #4
        str     r4, [r0], #4
        add     r1, r1, #1
        cmp     r1, #1024
        bne     5b
        ldr     r0, =0x05000000     @ backdrop black, colour i: (2i, 31 - 2i, 8i & 31)
        mov     r1, #0
        strh    r1, [r0]
        mov     r1, #1
6:      mov     r2, r1, lsl #1
        rsb     r4, r2, #31
        orr     r2, r2, r4, lsl #5
        mov     r4, r1, lsl #3
        and     r4, r4, #31
        orr     r2, r2, r4, lsl #10
        mov     r4, r1, lsl #1
        strh    r2, [r0, r4]
        add     r1, r1, #1
        cmp     r1, #16
        bne     6b

        ldr     r0, =0x03001000
        ldr     r1, =0x06008000
        str     r1, [r0]
        ldr     r1, =0x02000800
        str     r1, [r0, #4]
        add     r1, r1, #0x800
        str     r1, [r0, #8]
        ldr     r1, =0x03001020
        str     r1, [r0, #0x10]
        mov     r1, #0x100
        strh    r1, [r0, #0x20]
        ldr     r1, =field_screen + 1
        str     r1, [r0, #0x34]
        ldr     r1, =0x00050007
        str     r1, [r0, #0x40]
        mov     r1, #0
        str     r1, [r0, #0x50]
        ldr     r2, =0x04000000
        mov     r1, #0x0200         @ mode 0, BG1 on
        strh    r1, [r2]
        mov     r1, #0x1000         @ BG1: character base 0, screen block 16
        strh    r1, [r2, #0x0A]
        mov     r1, #0
        strh    r1, [r2, #0x14]     @ BG1HOFS
        strh    r1, [r2, #0x16]     @ BG1VOFS

frame:
        ldr     r6, =0x04000006     @ VCOUNT
1:      ldrh    r0, [r6]
        cmp     r0, #160
        bne     1b
        ldr     r5, =field_screen + 1
        mov     lr, pc
        bx      r5
2:      ldrh    r0, [r6]
        cmp     r0, #160
        beq     2b
        b       frame
        .pool

        .thumb
        .balign 0x400
        .thumb_func
        .global tile_draw
tile_draw:
        push    {r4-r7, lr}
        ldrh    r4, [r0]            @ tile base
        lsls    r5, r3, #6
        adds    r4, r4, r5
        lsls    r5, r2, #1
        adds    r4, r4, r5          @ base + 64 y + 2 x: the top-left tile
        ldr     r5, =0x03001000
        movs    r6, #0
3:      ldr     r7, [r5, r6]
        movs    r0, r1
        bl      put_block
        adds    r6, r6, #4
        cmp     r6, #12
        bne     3b
        pop     {r4-r7}
        pop     {r0}
        bx      r0

@ Writes the block at tile-map offset r0 into the buffer at r7: entries
@ r4 and r4 + 1, and below them r4 + 32 and r4 + 33, offsets mod 1024.
        .thumb_func
put_block:
        push    {r1-r3, lr}
        ldr     r3, =1023
        movs    r2, #0
        bl      put_entry
        movs    r2, #1
        bl      put_entry
        movs    r2, #32
        bl      put_entry
        movs    r2, #33
        bl      put_entry
        pop     {r1-r3}
        pop     {r0}
        bx      r0

@ Stores r4 + r2 at entry (r0 + r2) & r3 of the buffer at r7.
        .thumb_func
put_entry:
        adds    r1, r4, r2
        adds    r2, r0, r2
        ands    r2, r3
        lsls    r2, r2, #1
        strh    r1, [r7, r2]
        bx      lr
        .pool

@ The field screen: one row of blocks, then the frame count.
        .balign 0x100
        .thumb_func
field_screen:
        push    {r4-r6, lr}
        movs    r4, #0
4:      ldr     r0, =0x03001010
        ldr     r0, [r0]
        lsls    r1, r4, #1          @ row 0, block column r4
        movs    r2, r4
        movs    r3, #0
        bl      tile_draw
        adds    r4, r4, #1
        cmp     r4, #16
        bne     4b
        ldr     r5, =0x03001050
        ldr     r6, [r5]
        adds    r6, r6, #1
        str     r6, [r5]
        pop     {r4-r6}
        pop     {r0}
        bx      r0
        .pool
