; The advanced board's counter/timer in interrupt mode 2. Channel 0:
; interrupts, prescale 256, time constant 0 (256): every 65,536 cycles.
; Channel 2: interrupts, prescale 16, constant 100: every 1,600 cycles.
; Vector base 0x20, so channel c interrupts through table entry 0x20 + 2c.
; The handlers count in RAM: 0xE000 channel 0, 0xE002 channel 2, 0xE004
; the wrong channels (1 and 3).

        org 0
        di
        ld sp,0x0000
        im 2
        ld a,0x10
        ld i,a
        ld a,0x20               ; vector base (bit 0 clear), channel 0 only
        out (0x10),a
        ld a,0xA5               ; interrupt, prescale 256, constant follows
        out (0x10),a
        xor a                   ; constant 0 counts 256
        out (0x10),a
        ld a,0x85               ; interrupt, prescale 16, constant follows
        out (0x12),a
        ld a,100
        out (0x12),a
        ei
idle:   halt
        jr idle

count0: push hl
        ld hl,(0xE000)
        inc hl
        ld (0xE000),hl
        pop hl
        ei
        reti

count2: push hl
        ld hl,(0xE002)
        inc hl
        ld (0xE002),hl
        pop hl
        ei
        reti

wrong:  push hl
        ld hl,(0xE004)
        inc hl
        ld (0xE004),hl
        pop hl
        ei
        reti

        ds 0x1020 - $, 0xFF     ; org alone does not pad the image
        dw count0, wrong, count2, wrong
