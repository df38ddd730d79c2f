// Storage of the dynamic arrays: one zero-filled block from the heap.
#include <consolert/console/dynarray.h>

#include <cstdlib>

#include <consolert/base/stop_frame.h>
#include <consolert/console/stop.h>

namespace rtl {

[[gnu::noinline]] void range_check(int64_t index, int64_t length) noexcept
{
    if (index < 0 || index >= length)
        runerror_at(201, __builtin_return_address(0), RTL_STOP_FRAME());
}

void dynarray_release(void*& data, int64_t& length) noexcept
{
    std::free(data);
    data = nullptr;
    length = 0;
}

void dynarray_setlength(void*& data, int64_t& length, int64_t new_length, size_t elem_size, const void* addr,
                        const void* frame) noexcept
{
    if (new_length < 0)
        runerror_at(201, addr, frame);
    dynarray_release(data, length);
    if (new_length == 0)
        return;
    // calloc refuses a size whose byte count overflows.
    void* block = std::calloc(static_cast<size_t>(new_length), elem_size);
    if (block == nullptr)
        runerror_at(203, addr, frame);
    data = block;
    length = new_length;
}

} // namespace rtl
