// The frame register of the x86-64 calling convention.
#include <consolert/platform/processor.h>

namespace rtl::processor {

// rbp in the unwind tables' numbering.
int unwind_frame_register() { return 6; }

} // namespace rtl::processor
