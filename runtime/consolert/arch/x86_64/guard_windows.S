/* int rtl_call_guarded(int (*routine)(void))
 *
 * Calls `routine` from a frame that carries the default fault handler: its
 * unwind record names rtl_guard_fault_handler, which the system's layer
 * defines, for both the search for a handler and the unwind, so structured
 * exception dispatch calls it straight for every fault raised below this
 * frame. The frame register is cleared before the call, so that every
 * frame walk ends here.
 *
 * The instruction after the call keeps the return address off the
 * epilogue: a return address at the start of an epilogue counts as "in the
 * epilogue", and the dispatcher calls no handler for such a frame.
 *
 * rtl_guard_landing is where RtlUnwindEx continues should the handler's
 * call for this frame ever return: it calls rtl_guard_fault_landing, which
 * ends with the fault's report. */
        .text
        .globl  rtl_call_guarded
        .def    rtl_call_guarded; .scl 2; .type 32; .endef
        .globl  rtl_guard_landing
        .seh_proc rtl_call_guarded
rtl_call_guarded:
        pushq   %rbp
        .seh_pushreg %rbp
        subq    $32, %rsp
        .seh_stackalloc 32
        .seh_endprologue
        .seh_handler rtl_guard_fault_handler, @except, @unwind
        xorl    %ebp, %ebp
        call    *%rcx
        nop
        addq    $32, %rsp
        popq    %rbp
        ret
rtl_guard_landing:
        call    rtl_guard_fault_landing
        ud2
        .seh_endproc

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
 * 32 bytes of room for the callee's register arguments and 8 for
 * alignment. The nop keeps the return address off the epilogue (a return
 * address at the start of an epilogue counts as in the epilogue, and the
 * dispatcher does not unwind such a frame by its record). */
        .globl  rtl_start_program
        .def    rtl_start_program; .scl 2; .type 32; .endef
        .seh_proc rtl_start_program
rtl_start_program:
        subq    $40, %rsp
        .seh_stackalloc 40
        .seh_endprologue
        call    *rtl_module_initialization(%rip)
        nop
        addq    $40, %rsp
        movl    rtl_main_argc(%rip), %ecx
        movq    rtl_main_argv(%rip), %rdx
        movq    rtl_main_envp(%rip), %r8
        jmp     __real_main
        .seh_endproc

/* Set before the guarded call: the module initializations and the main
 * routine's arguments. */
        .bss
        .p2align 3
        .globl  rtl_module_initialization
rtl_module_initialization:
        .zero   8
        .globl  rtl_main_argc
rtl_main_argc:
        .zero   8
        .globl  rtl_main_argv
rtl_main_argv:
        .zero   8
        .globl  rtl_main_envp
rtl_main_envp:
        .zero   8
