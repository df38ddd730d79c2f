/* The faulting instructions of the Windows fault probe. The routines marked
 * "leaf" have no unwind record, as a leaf routine needs none: the frame walk
 * takes their return address from the stack pointer. Each marks its
 * faulting instruction with a label <routine>_fault. */
        .text

        .macro  probe name
        .globl  \name
        .globl  \name\()_fault
        .def    \name; .scl 2; .type 32; .endef
\name:
        .endm

/* void probe_null_load(const void* p): leaf, loads from p first thing. */
        probe   probe_null_load
probe_null_load_fault:
        movq    (%rcx), %rax
        ret

/* leaf */
        probe   probe_illegal_instruction
probe_illegal_instruction_fault:
        ud2
        ret

/* leaf */
        probe   probe_privileged_instruction
probe_privileged_instruction_fault:
        hlt
        ret

/* leaf */
        probe   probe_cli
probe_cli_fault:
        cli
        ret

/* leaf */
        probe   probe_breakpoint
        nop
probe_breakpoint_fault:
        int3
        ret

/* int64_t probe_divide(int64_t dividend, int64_t divisor): leaf */
        probe   probe_divide
        movq    %rdx, %r8
        movq    %rcx, %rax
        cqto
probe_divide_fault:
        idivq   %r8
        ret

/* void probe_raise_at_prefetch(EXCEPTION_RECORD* record)
 * void probe_raise_at_prefetchw(EXCEPTION_RECORD* record)
 * void probe_raise_at_overlong_prefetch(EXCEPTION_RECORD* record)
 *
 * Raise `record` (an access violation) with RtlRaiseException, whose return
 * address, which Windows reports as the exception's address, is a prefetch
 * instruction: prefetcht0 alone; prefetchw after 11 prefix bytes (a 15-byte
 * instruction, the longest there is); 0F 18 after 15 prefix bytes, which the
 * test of at most 14 prefixes does not take for a prefetch. The first two
 * resume at the instruction, which then runs; the third never comes back. */
        .macro  raise_at name
        .globl  \name
        .globl  \name\()_fault
        .def    \name; .scl 2; .type 32; .endef
        .seh_proc \name
\name:
        subq    $40, %rsp
        .seh_stackalloc 40
        .seh_endprologue
        call    RtlRaiseException
\name\()_fault:
        .endm

        raise_at probe_raise_at_prefetch
        prefetcht0 (%rsp)
        addq    $40, %rsp
        ret
        .seh_endproc

        raise_at probe_raise_at_prefetchw
        .byte   0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0x3E, 0x2E, 0x66
        .byte   0x0F, 0x0D, 0x0C, 0x24  /* prefetchw (%esp) */
        addq    $40, %rsp
        ret
        .seh_endproc

        raise_at probe_raise_at_overlong_prefetch
        .byte   0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67
        .byte   0xF0, 0xF2, 0xF3, 0x66, 0x3E, 0x2E, 0x66
        .byte   0x0F, 0x18, 0x0C, 0x24
        addq    $40, %rsp
        ret
        .seh_endproc
