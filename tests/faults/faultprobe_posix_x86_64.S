/* The faulting instructions of the fault probe. Each routine is a leaf and
 * marks its faulting instruction with a label <routine>_fault, so that the
 * probe can tell the test which address the report must show. */
        .text

        .macro  probe name
        .globl  \name
        .globl  \name\()_fault
        .type   \name, @function
\name:
        .endm

/* void probe_null_load(const void* p): loads from p on its first instruction. */
        probe   probe_null_load
        .cfi_startproc
probe_null_load_fault:
        movq    (%rdi), %rax
        ret
        .cfi_endproc
        .size   probe_null_load, .-probe_null_load

/* The same without an unwind record. */
        probe   probe_null_load_nocfi
probe_null_load_nocfi_fault:
        movq    (%rdi), %rax
        ret
        .size   probe_null_load_nocfi, .-probe_null_load_nocfi

/* void probe_noncanonical(void): a load through a non-canonical address,
 * which the processor reports as a general-protection fault. */
        probe   probe_noncanonical
        .cfi_startproc
        movabsq $0x8000000000000000, %rax
probe_noncanonical_fault:
        movq    (%rax), %rax
        ret
        .cfi_endproc
        .size   probe_noncanonical, .-probe_noncanonical

        probe   probe_illegal_instruction
        .cfi_startproc
probe_illegal_instruction_fault:
        ud2
        ret
        .cfi_endproc
        .size   probe_illegal_instruction, .-probe_illegal_instruction

        probe   probe_breakpoint
        .cfi_startproc
        nop
probe_breakpoint_fault:
        int3
        ret
        .cfi_endproc
        .size   probe_breakpoint, .-probe_breakpoint

        probe   probe_privileged_instruction
        .cfi_startproc
probe_privileged_instruction_fault:
        hlt
        ret
        .cfi_endproc
        .size   probe_privileged_instruction, .-probe_privileged_instruction

/* void probe_bad_stack(const void* p): loses its stack, then loads from p.
 * Unwinding the faulting frame reads unmapped memory. */
        probe   probe_bad_stack
        .cfi_startproc
        movq    $0x1000, %rsp
probe_bad_stack_fault:
        movq    (%rdi), %rax
        ret
        .cfi_endproc
        .size   probe_bad_stack, .-probe_bad_stack

/* int64_t probe_divide(int64_t dividend, int64_t divisor) */
        probe   probe_divide
        .cfi_startproc
        movq    %rdi, %rax
        cqto
probe_divide_fault:
        idivq   %rsi
        ret
        .cfi_endproc
        .size   probe_divide, .-probe_divide

/* int32_t probe_idivl_mem(int32_t dividend): divides by probe_divisor32,
 * addressed relative to the instruction pointer. */
        probe   probe_idivl_mem
        .cfi_startproc
        movl    %edi, %eax
        cltd
probe_idivl_mem_fault:
        idivl   probe_divisor32(%rip)
        ret
        .cfi_endproc
        .size   probe_idivl_mem, .-probe_idivl_mem

/* uint32_t probe_divl_sib(uint32_t dividend, uint32_t divisor): divides by
 * a stack slot addressed with base, index and scale. */
        probe   probe_divl_sib
        .cfi_startproc
        pushq   %rsi
        .cfi_adjust_cfa_offset 8
        xorl    %ecx, %ecx
        movl    %edi, %eax
        xorl    %edx, %edx
probe_divl_sib_fault:
        divl    (%rsp,%rcx,8)
        popq    %rsi
        .cfi_adjust_cfa_offset -8
        ret
        .cfi_endproc
        .size   probe_divl_sib, .-probe_divl_sib

/* uint8_t probe_div_ah(uint16_t ax): divides ax by ah, which overflows the
 * byte quotient whenever ah is not 0. */
        probe   probe_div_ah
        .cfi_startproc
        movl    %edi, %eax
probe_div_ah_fault:
        divb    %ah
        ret
        .cfi_endproc
        .size   probe_div_ah, .-probe_div_ah

        .data
        .globl  probe_divisor32
        .p2align 2
probe_divisor32:
        .long   0

        .section .note.GNU-stack,"",@progbits
