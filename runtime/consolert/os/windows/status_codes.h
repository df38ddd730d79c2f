// The exception codes of the fault code table, by the names the system
// gives them. They are the system's own macros (winnt.h, through
// <windows.h>), so that no name of ours clashes with them; a build machine
// without the system's headers, where the table's tests also run, gets
// macros of the same names and values here.
#pragma once

#if __has_include(<winnt.h>)
#include <windows.h>
#else
#define STATUS_ACCESS_VIOLATION 0xC0000005u
#define STATUS_ILLEGAL_INSTRUCTION 0xC000001Du
#define STATUS_ARRAY_BOUNDS_EXCEEDED 0xC000008Cu
#define STATUS_FLOAT_DENORMAL_OPERAND 0xC000008Du
#define STATUS_FLOAT_DIVIDE_BY_ZERO 0xC000008Eu
#define STATUS_FLOAT_INEXACT_RESULT 0xC000008Fu
#define STATUS_FLOAT_INVALID_OPERATION 0xC0000090u
#define STATUS_FLOAT_OVERFLOW 0xC0000091u
#define STATUS_FLOAT_STACK_CHECK 0xC0000092u
#define STATUS_FLOAT_UNDERFLOW 0xC0000093u
#define STATUS_INTEGER_DIVIDE_BY_ZERO 0xC0000094u
#define STATUS_INTEGER_OVERFLOW 0xC0000095u
#define STATUS_PRIVILEGED_INSTRUCTION 0xC0000096u
#define STATUS_STACK_OVERFLOW 0xC00000FDu
#define STATUS_CONTROL_C_EXIT 0xC000013Au
#define STATUS_FLOAT_MULTIPLE_FAULTS 0xC00002B4u
#define STATUS_FLOAT_MULTIPLE_TRAPS 0xC00002B5u
#endif
