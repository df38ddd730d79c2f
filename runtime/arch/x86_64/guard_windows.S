/* int rtl_call_guarded(int (*routine)(void))
 *
 * Calls `routine` from a frame that carries the default fault handler: its
 * unwind record names rtl_default_fault_handler for both the search for a
 * handler and the unwind, so structured exception dispatch finds it for
 * every fault raised below this frame. The frame register is cleared before
 * the call, so that every frame walk ends here.
 *
 * The instruction after the call keeps the return address off the
 * epilogue: a return address at the start of an epilogue counts as "in the
 * epilogue", and the dispatcher calls no handler for such a frame.
 *
 * rtl_guard_landing is where RtlUnwindEx continues should the handler's
 * call for this frame ever return: it ends with the fault's report. */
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
        .seh_handler rtl_default_fault_handler, @except, @unwind
        xorl    %ebp, %ebp
        call    *%rcx
        nop
        addq    $32, %rsp
        popq    %rbp
        ret
rtl_guard_landing:
        call    rtl_fault_landing
        ud2
        .seh_endproc
