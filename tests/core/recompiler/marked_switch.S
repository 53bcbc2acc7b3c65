// marked_switch(void** save_to, void* const* load_from, uint64_t out[6]):
// loads marks into rbx, rbp and r12-r15, switches away with fiber_switch,
// and when switched back stores what those registers hold into out (rbx,
// rbp, r12, r13, r14, r15), so a test sees whether the switch kept the
// callee-saved registers.
        .text
        .globl  marked_switch
        .type   marked_switch, @function
marked_switch:
        .cfi_startproc
        pushq   %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        pushq   %rdx
        .cfi_adjust_cfa_offset 56
        movabsq $0x1111111111111111, %rbx
        movabsq $0x2222222222222222, %rbp
        movabsq $0x3333333333333333, %r12
        movabsq $0x4444444444444444, %r13
        movabsq $0x5555555555555555, %r14
        movabsq $0x6666666666666666, %r15
        call    fiber_switch
        popq    %rdx
        movq    %rbx, 0(%rdx)
        movq    %rbp, 8(%rdx)
        movq    %r12, 16(%rdx)
        movq    %r13, 24(%rdx)
        movq    %r14, 32(%rdx)
        movq    %r15, 40(%rdx)
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        ret
        .cfi_endproc
        .size   marked_switch, .-marked_switch
        .section .note.GNU-stack,"",@progbits
