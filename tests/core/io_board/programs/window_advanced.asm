RAM:            equ 0xE000
        include 'window_body.inc'
