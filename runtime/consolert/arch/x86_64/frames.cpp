// Where a routine of the x86-64 calling convention keeps its return address
// until it saves it.
#include <consolert/platform/processor.h>

namespace rtl::processor {

// The call pushed the return address: it is the word at the stack pointer
// until the routine moves the stack pointer.
bool leaf_return_address(const FaultRegisters& r, StackWordReader read, const void* stack, uint64_t& return_address)
{
    return read(r.sp, return_address, stack);
}

} // namespace rtl::processor
