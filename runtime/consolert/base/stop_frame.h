// The error frame of a stop that a routine asks for on its caller's behalf:
// the routine passes its own return address as the error address and its own
// frame as the error frame. The platform's frame walk starts from that frame,
// which is still live while the report is written, and goes on with the
// routine that the return address lies in. A macro, so that it gives the
// frame of the routine it is written in.
#pragma once

#include <consolert/base/language.h>

#define RTL_STOP_FRAME() (static_cast<const void*>(__builtin_frame_address(0)))
