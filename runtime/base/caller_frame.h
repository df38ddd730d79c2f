// The caller's frame, for runtime code that stops on behalf of its caller:
// with frame pointers everywhere, the word at a routine's frame base is the
// frame of the routine that called it. A macro, so that it reads the frame
// of the routine it is written in.
#pragma once

#define RTL_CALLER_FRAME() (*static_cast<void* const*>(__builtin_frame_address(0)))
