; The advanced board's registers through Z80 ports 0x00-0x0F: window
; address 0x0155, command 7, read back through port 0x0C into 0xE000.
        org 0
        ld a,0x55               ; data 0x55, command 0: address low byte
        out (0x0A),a
        xor a
        out (0x09),a
        ld a,1                  ; data 1, command 1: address high byte
        out (0x0A),a
        out (0x09),a
        ld a,0xC3
        out (0x0A),a
        ld a,7
        out (0x09),a
        in a,(0x0C)
        ld (0xE000),a
        in a,(0x1C)             ; the high nibble matters: 0x1C is no register
        ld (0xE001),a
done:   halt
        jr done
