| A small sound program in the shape of the games' own: the main-board
| command interrupt drops each command into a table of 32 entries, the
| main loop scans that table for a flagged entry and, finding none, polls the
| FM chip's status until timer A overflows. A command found is carried out
| (sample players, FM chip) and answered with the command XOR 0x80.
|
| Commands (high nibble):
|   1x  player 1's voice code x plays sample 0 (codes 7 and 15 have no voice)
|   2x  the same on player 2
|   3x  FM channel 1 plays a note            4x  every voice keys off
|   other values are only answered (5x reaches the MPEG board as Dx)

        .equ    ram,            0xF00000
        .equ    ticks,          ram + 0x00      | word: timer A overflows seen
        .equ    irqs,           ram + 0x02      | word: command interrupts taken
        .equ    done,           ram + 0x04      | word: commands carried out
        .equ    slot,           ram + 0x06      | byte: next table entry for the interrupt
        .equ    last,           ram + 0x10      | byte: the last command carried out
        .equ    table,          ram + 0x1000    | 32 entries of 8 bytes: +2 flag (bit 0), +3 command
        .equ    entry_size,     8

        .equ    latch,          0xC20001        | read: command; write: reply
        .equ    serial,         0xC20003
        .equ    pcm1,           0xC40001        | +0 data, +2 voice, +4 register
        .equ    pcm2,           0xC60001
        .equ    fm_addr,        0xD00001
        .equ    fm_data,        0xD00003

        .text
        .org    0
        .long   0x00F10000                      | supervisor stack: top of RAM
        .long   start
        .org    0x68                            | level 2 autovector
        .long   command_irq

        .org    0x400
start:
        move.w  #0x2700,%sr
        move.b  #0x00,serial                    | mode byte
        move.b  #0x04,serial                    | serial command
        lea     fm_setup,%a3
        bsr     fm_table
        move.w  #0x2000,%sr                     | commands may interrupt now

main:
        lea     table,%a4
        moveq   #31,%d4
scan:
        btst    #0,(2,%a4)
        beq.w   next
        bra.s   found
next:
        adda.l  #entry_size,%a4
        dbra    %d4,scan

wait:
        movea.l #fm_addr,%a0
        move.b  (%a0),%d0
        lsr.w   #1,%d0
        bcc.s   wait
        move.b  #0x27,fm_addr                   | clear the overflow, keep the timer running
        move.b  #0x15,fm_data
        addq.w  #1,ticks
        bra.s   main

found:
        bclr    #0,(2,%a4)
        move.b  (3,%a4),%d1
        move.b  %d1,last
        addq.w  #1,done
        move.b  %d1,%d2
        andi.b  #0xF0,%d2
        cmpi.b  #0x10,%d2
        bne.s   1f
        lea     pcm1,%a2
        bsr     pcm_on
        bra.s   reply
1:      cmpi.b  #0x20,%d2
        bne.s   2f
        lea     pcm2,%a2
        bsr     pcm_on
        bra.s   reply
2:      cmpi.b  #0x30,%d2
        bne.s   3f
        lea     fm_note,%a3
        bsr     fm_table
        bra.s   reply
3:      cmpi.b  #0x40,%d2
        bne.s   reply
        lea     pcm1,%a2
        bsr     pcm_off
        lea     pcm2,%a2
        bsr     pcm_off
        move.b  #0x28,fm_addr
        move.b  #0x00,fm_data
reply:
        eori.b  #0x80,%d1
        move.b  %d1,latch
        bra     main

| Voice code (d1 & 15) of the player at a2 plays sample 0, centred, at
| full level.
pcm_on:
        move.b  %d1,%d3
        andi.b  #0x0F,%d3
        move.b  %d3,(2,%a2)                     | voice
        move.b  #0,(4,%a2)
        move.b  #0x00,(%a2)                     | pan centre
        move.b  #1,(4,%a2)
        move.b  #0x00,(%a2)                     | sample 0: loads its header
        move.b  #2,(4,%a2)
        move.b  #0x00,(%a2)
        move.b  #3,(4,%a2)
        move.b  #0x10,(%a2)                     | octave 1, F-number 0: one sample a sample
        move.b  #5,(4,%a2)
        move.b  #0x01,(%a2)                     | total level 0 at once
        move.b  #4,(4,%a2)
        move.b  #0x80,(%a2)                     | key on
        rts

pcm_off:
        moveq   #15,%d3
1:      move.b  %d3,(2,%a2)
        move.b  #4,(4,%a2)
        move.b  #0x00,(%a2)
        dbra    %d3,1b
        rts

| Writes (register, value) pairs from a3 to FM part I up to a 0 register.
fm_table:
        move.b  (%a3)+,%d0
        beq.s   1f
        move.b  %d0,fm_addr
        move.b  (%a3)+,fm_data
        bra.s   fm_table
1:      rts

| The command interrupt: take the command (which drops the request) and
| flag it in the next table entry.
command_irq:
        movem.l %d0-%d1/%a0,-(%sp)
        move.b  latch,%d0
        addq.w  #1,irqs
        moveq   #0,%d1
        move.b  slot,%d1
        lsl.w   #3,%d1
        lea     table,%a0
        adda.w  %d1,%a0
        move.b  %d0,(3,%a0)
        bset    #0,(2,%a0)
        addq.b  #1,slot
        andi.b  #31,slot
        movem.l (%sp)+,%d0-%d1/%a0
        rte

| Timer A = 1000: an overflow every 24 samples (432 microseconds).
fm_setup:
        .byte   0x24, 0xFA, 0x25, 0x00, 0x27, 0x15, 0

| Channel 1, algorithm 7 (four carriers), all operators x1, fastest attack,
| held at full level, about 440 Hz.
fm_note:
        .byte   0x30, 0x01, 0x34, 0x01, 0x38, 0x01, 0x3C, 0x01
        .byte   0x50, 0x1F, 0x54, 0x1F, 0x58, 0x1F, 0x5C, 0x1F
        .byte   0x80, 0x0F, 0x84, 0x0F, 0x88, 0x0F, 0x8C, 0x0F
        .byte   0xB0, 0x07, 0xB4, 0xC0, 0xA4, 0x22, 0xA0, 0x69
        .byte   0x28, 0xF0, 0
        .even
