// The dynamic array: a length and one zero-filled block of that many
// elements. Elements must be plain data for which all-zero bytes are the
// empty value (reals 0.0, records with empty strings and zero numbers).
#pragma once

#include <consolert/base/language.h>

#include <cstddef>
#include <cstdint>

#include <consolert/base/stop_frame.h>

namespace rtl {

template <typename E>
struct DynArray {
    E* data;
    int64_t length;

    E& operator[](int64_t i) { return data[i]; }
    const E& operator[](int64_t i) const { return data[i]; }
};

// Stops with 201, attributed to the caller, unless 0 <= index < length.
[[gnu::noinline]] void range_check(int64_t index, int64_t length) noexcept;

// Untyped set-length: 201 for a negative length, attributed to `addr` and
// `frame` (set_length's return address and frame); 203 when the block
// cannot be obtained.
void dynarray_setlength(void*& data, int64_t& length, int64_t new_length, size_t elem_size, const void* addr,
                        const void* frame) noexcept;
void dynarray_release(void*& data, int64_t& length) noexcept;

// Sets the length of an empty array. Not inlined, so that a stop is
// attributed to the statement that called it.
template <typename E>
[[gnu::noinline]] void set_length(DynArray<E>& a, int64_t new_length) noexcept
{
    void* data = a.data;
    dynarray_setlength(data, a.length, new_length, sizeof(E), __builtin_return_address(0), RTL_STOP_FRAME());
    a.data = static_cast<E*>(data);
}

// Frees the block and empties the array; nothing for an empty array.
template <typename E>
void release(DynArray<E>& a) noexcept
{
    void* data = a.data;
    dynarray_release(data, a.length);
    a.data = static_cast<E*>(data);
}

} // namespace rtl
