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

/* With -fcf-protection the compiler marks each object it builds as fit for
 * indirect-branch tracking and shadow stacks; the linker keeps the mark only
 * when every object carries it, so this file carries it too (the routines
 * above start with endbr64 and return normally). */
#if defined(__CET__)
        .section .note.gnu.property,"a"
        .p2align 3
        .long   4                       /* name size: "GNU" and its NUL */
        .long   16                      /* descriptor size */
        .long   5                       /* NT_GNU_PROPERTY_TYPE_0 */
        .asciz  "GNU"
        .long   0xc0000002              /* GNU_PROPERTY_X86_FEATURE_1_AND */
        .long   4                       /* its data size */
        .long   __CET__                 /* bit 0: IBT, bit 1: SHSTK */
        .p2align 3
#endif
