; Standard board: inputs on ports 1-3, output on port 5.
IN_DIR:         equ 0x0E
IN_REG:         equ 0x8001
OUT_REG:        equ 0x8005
RAM:            equ 0x4000
        include 'echo_body.inc'
