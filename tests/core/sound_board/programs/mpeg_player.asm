; A small MPEG board program: the receive interrupt keeps the last byte, the
; main loop acts on it. D0 stops, D1 plays the stretch from start to end
; once, D2 plays it and then loops from loop start to loop end. The
; addresses, volume and channel mode sit in a parameter block at 0x0100 that
; the test fills in.

received:       equ 0x8000      ; 1 while a byte waits for the main loop
command:        equ 0x8001      ; the last byte received
count:          equ 0x8002      ; bytes received

        org 0x0000
        jp start

        ds 0x0038 - $, 0xFF
isr:    push af
        in a,(0xF0)
        ld (command),a
        ld a,1
        ld (received),a
        ld a,(count)
        inc a
        ld (count),a
        pop af
        ei
        reti

start:  ld sp,0x0000            ; the stack grows down from the top of RAM
        im 1
        xor a
        out (0xF1),a            ; serial mode byte
        ld a,0x04
        out (0xF1),a            ; receive on
        ei

main:   ld a,(received)
        or a
        jr z,main
        xor a
        ld (received),a
        ld a,(command)
        cp 0xD0
        jr z,stop
        cp 0xD1
        jr z,once
        cp 0xD2
        jr z,looped
        jr main

stop:   xor a
        out (0xE0),a
        jr main

once:   call setup
        ld a,1
        out (0xE0),a
        jr main

looped: call setup
        ld a,2
        out (0xE0),a
        ld hl,params + 6        ; while playing these set the loop
        call addresses
        jr main

; Stops, sets volume and channel mode, and the start and end addresses.
setup:  xor a
        out (0xE0),a
        ld a,(params + 12)
        out (0xE8),a
        ld a,(params + 13)
        out (0xE9),a
        ld hl,params
addresses:
        ld a,(hl)
        out (0xE2),a
        inc hl
        ld a,(hl)
        out (0xE3),a
        inc hl
        ld a,(hl)
        out (0xE4),a
        inc hl
        ld a,(hl)
        out (0xE5),a
        inc hl
        ld a,(hl)
        out (0xE6),a
        inc hl
        ld a,(hl)
        out (0xE7),a
        ret

        ds 0x0100 - $, 0xFF
; start (3 bytes, high first), end (3), loop start (3), loop end (3),
; volume port byte (the inverse of the volume), channel mode
params: db 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0
