// The CPU coroutine's stack switch for the System V x86-64 calling
// convention (see coroutine.h).
//
// A suspended side is a saved stack pointer; its callee-saved state lies on
// its own stack in a 64-byte frame, from the saved pointer up:
//   +0   MXCSR (4 bytes), x87 control word (2 bytes), 2 bytes unused
//   +8   r15, r14, r13, r12, rbx, rbp (8 bytes each)
//   +56  return address
// The caller-saved registers need no saving: to each side the switch is an
// ordinary call.

        .text

// void fiber_switch(void** save_to, void* const* load_from)
        .globl  fiber_switch
        .type   fiber_switch, @function
        .p2align 4
fiber_switch:
        .cfi_startproc
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        pushq   %rbx
        .cfi_adjust_cfa_offset 8
        pushq   %r12
        .cfi_adjust_cfa_offset 8
        pushq   %r13
        .cfi_adjust_cfa_offset 8
        pushq   %r14
        .cfi_adjust_cfa_offset 8
        pushq   %r15
        .cfi_adjust_cfa_offset 8
        subq    $8, %rsp
        .cfi_adjust_cfa_offset 8
        stmxcsr (%rsp)
        fnstcw  4(%rsp)
        movq    %rsp, %rax
        movq    %rsp, (%rdi)
        movq    (%rsi), %rsp
        // Loading MXCSR and the x87 control word stalls the pipeline, and
        // both sides nearly always hold the same values: each is loaded
        // only when it differs from what the side just left had.
        movl    (%rsp), %ecx
        cmpl    (%rax), %ecx
        je      1f
        ldmxcsr (%rsp)
1:      movzwl  4(%rsp), %ecx
        cmpw    4(%rax), %cx
        je      2f
        fldcw   4(%rsp)
2:      addq    $8, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        ret
        .cfi_endproc
        .size   fiber_switch, .-fiber_switch

// The return address of a new coroutine's first frame: the frame's r13 is
// the body's argument and r12 the body. The stack pointer arrives 16-byte
// aligned, so the body starts with (rsp + 8) % 16 == 0 as after any call.
// The return address is undefined here, which ends a debugger's or an
// unwinder's walk up the coroutine's frames; a body that ever returned
// would run into the trap.
        .globl  fiber_start
        .type   fiber_start, @function
        .p2align 4
fiber_start:
        .cfi_startproc
        .cfi_undefined rip
        xorl    %ebp, %ebp
        movq    %r13, %rdi
        call    *%r12
        ud2
        .cfi_endproc
        .size   fiber_start, .-fiber_start

        .section .note.GNU-stack,"",@progbits
