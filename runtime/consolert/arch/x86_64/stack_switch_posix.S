/* The stack switch of the reports' lookups, in an object of its own: the
 * line-information reader's tests link it without the program's start. */
        .text
/* void rtl_call_on_stack(void (*routine)(void*), void* context, void* stack_end)
 *
 * Calls routine(context) on another stack, whose end (16-byte aligned) is
 * `stack_end`, and comes back on the caller's. The frame register holds the
 * caller's stack pointer meanwhile, and the unwind record says so: the
 * unwinder of a fault and the frame walk of a stop go from the other stack
 * back to the caller's frames. */
        .globl  rtl_call_on_stack
        .hidden rtl_call_on_stack
        .type   rtl_call_on_stack, @function
rtl_call_on_stack:
        .cfi_startproc
        endbr64
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbp, -16
        movq    %rsp, %rbp
        .cfi_def_cfa_register %rbp
        movq    %rdx, %rsp
        movq    %rdi, %rax
        movq    %rsi, %rdi
        call    *%rax
        movq    %rbp, %rsp
        .cfi_def_cfa_register %rsp
        popq    %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbp
        ret
        .cfi_endproc
        .size   rtl_call_on_stack, .-rtl_call_on_stack
        .section .note.GNU-stack,"",@progbits

#include <consolert/arch/x86_64/property_note.inc>
