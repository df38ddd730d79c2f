/* int rtl_call_with_cleared_frame(int (*routine)(void))
 *
 * Calls `routine` with the frame register cleared, so that the routine's
 * frame records a caller's frame of 0 and every frame walk ends there. */
        .text
        .globl  rtl_call_with_cleared_frame
        .type   rtl_call_with_cleared_frame, @function
rtl_call_with_cleared_frame:
        .cfi_startproc
        endbr64
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbp, -16
        xorl    %ebp, %ebp
        call    *%rdi
        popq    %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbp
        ret
        .cfi_endproc
        .size   rtl_call_with_cleared_frame, .-rtl_call_with_cleared_frame
        .section .note.GNU-stack,"",@progbits
