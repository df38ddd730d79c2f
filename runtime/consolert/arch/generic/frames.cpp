// Where a routine keeps its return address before it saves it, for a
// processor whose calling convention this folder does not know: nowhere
// that can be read. A fault in a routine without an unwind record then
// reports no callers; the other frames come from the unwind tables and the
// saved frame pointers, which every processor has.
#include <consolert/platform/processor.h>

namespace rtl::processor {

bool leaf_return_address(const FaultRegisters&, StackWordReader, const void*, uint64_t&) { return false; }

} // namespace rtl::processor
