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

/* int rtl_start_program(void)
 *
 * The routine that the guarding frame calls: it calls the routine that
 * rtl_module_initialization holds, then jumps to the main routine with the
 * arguments of rtl_main_argc, rtl_main_argv and rtl_main_envp, which so returns
 * straight to the guarding frame and finds the frame register cleared, as
 * if that frame had called it. Every frame walk of a stop or a fault in the
 * main routine is therefore the same as without the initializations in
 * between, and one in an initialization unwinds through this routine's
 * unwind record (its only change to the stack is the room below).
 *
 * 8 bytes of room keep the stack aligned for the call. The routine starts
 * with endbr64 since it is called through a pointer. */
        .globl  rtl_start_program
        .hidden rtl_start_program
        .type   rtl_start_program, @function
rtl_start_program:
        .cfi_startproc
        endbr64
        subq    $8, %rsp
        .cfi_adjust_cfa_offset 8
        call    *rtl_module_initialization(%rip)
        addq    $8, %rsp
        .cfi_adjust_cfa_offset -8
        movl    rtl_main_argc(%rip), %edi
        movq    rtl_main_argv(%rip), %rsi
        movq    rtl_main_envp(%rip), %rdx
        jmp     __real_main@PLT
        .cfi_endproc
        .size   rtl_start_program, .-rtl_start_program

/* void (*rtl_module_initialization)(void), set by the entry. */
        .bss
        .p2align 3
        .globl  rtl_module_initialization
        .hidden rtl_module_initialization
        .type   rtl_module_initialization, @object
        .size   rtl_module_initialization, 8
rtl_module_initialization:
        .zero   8

/* The main routine's arguments, set by the entry. */
        .globl  rtl_main_argc
        .hidden rtl_main_argc
        .type   rtl_main_argc, @object
        .size   rtl_main_argc, 4
rtl_main_argc:
        .zero   4
        .p2align 3
        .globl  rtl_main_argv
        .hidden rtl_main_argv
        .type   rtl_main_argv, @object
        .size   rtl_main_argv, 8
rtl_main_argv:
        .zero   8
        .globl  rtl_main_envp
        .hidden rtl_main_envp
        .type   rtl_main_envp, @object
        .size   rtl_main_envp, 8
rtl_main_envp:
        .zero   8
        .section .note.GNU-stack,"",@progbits

#include <consolert/arch/x86_64/property_note.inc>
