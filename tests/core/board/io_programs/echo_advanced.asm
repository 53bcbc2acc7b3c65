; Advanced board: inputs on ports 0-2, output on port 3.
IN_DIR:         equ 0x07
IN_REG:         equ 0x8000
OUT_REG:        equ 0x8003
RAM:            equ 0xE000
        include 'echo_body.inc'
