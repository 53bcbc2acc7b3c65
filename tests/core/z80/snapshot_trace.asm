; A loop whose results depend on the CPU's hidden state as well as its
; registers: the undocumented flag bits that BIT n,(HL) takes from MEMPTR,
; the refresh register, the EI shadow and HALT. Interrupts (mode 1) arrive
; from the test. Every result lands in memory, so a snapshot that loses
; any of that state makes two runs from it part ways.

        org 0x0000
        jp start

        ds 0x0038 - $, 0xFF     ; org alone does not pad the image
isr:    inc e                   ; interrupts taken
        ld (ix+0),e
        ei
        reti

start:  ld sp,0x8000
        ld ix,0x9F00
        im 1
        ld hl,0x9000
        ld de,0
loop:   ld a,(0xA8FF)           ; MEMPTR = 0xA900: bits 5 and 3 of its high byte set
        bit 2,(hl)              ; flag bits 5 and 3 copy MEMPTR's high byte
        push af
        pop bc
        ld (hl),c
        inc l
        ei
        nop
        di
        ld a,r
        ld (hl),a
        inc l
        ei
        halt
        jr loop
