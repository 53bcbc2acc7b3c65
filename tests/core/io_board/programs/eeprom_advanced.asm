; Advanced board: the pins on port 5 (CS bit 4, CLK bit 5, DI bit 6), data
; out in bit 6 of 0x8040.
EE_REG:         equ 0x8005
CS:             equ 0x10
CLK:            equ 0x20
DI:             equ 0x40
DO_ADDR:        equ 0x8040
DO_BIT:         equ 0x40
DIR_VALUE:      equ 0x00
RAM:            equ 0xE000
STACK:          equ 0x0000
        include 'eeprom_body.inc'
