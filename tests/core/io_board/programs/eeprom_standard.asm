; Standard board: the pins on port 0 (DI bit 5, CS bit 6, CLK bit 7), data
; out in bit 7 of port 6, which must be made an input.
EE_REG:         equ 0x8000
CS:             equ 0x40
CLK:            equ 0x80
DI:             equ 0x20
DO_ADDR:        equ 0x8006
DO_BIT:         equ 0x80
DIR_VALUE:      equ 0x40
RAM:            equ 0x4000
STACK:          equ 0x6000
        include 'eeprom_body.inc'
