RAM:            equ 0x4000
        include 'window_body.inc'
