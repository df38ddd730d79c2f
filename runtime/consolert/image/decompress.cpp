// The libraries are loaded through the platform when a compressed section is
// first met, that is only while an error report is written: a program that
// never writes one never loads them, and its start-up pays nothing for them.
// A static build links them in instead (LINEINFO_LINKED_DECOMPRESSORS), and
// has no loader to load them with. Their declarations come from the
// libraries' own headers, which the build looks for (LINEINFO_HAVE_ZLIB,
// LINEINFO_HAVE_ZSTD); without a header the format is not read (its
// sections count as damaged).
#include <consolert/image/decompress.h>

#ifdef LINEINFO_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef LINEINFO_HAVE_ZSTD
#include <zstd.h>
#endif

#include <consolert/platform/platform.h>

namespace rtl {

namespace {

// A library's functions, looked up once per process.
template <typename Functions>
struct Loaded {
    bool tried = false;
    bool ok = false;
    Functions f{};
};

#ifndef LINEINFO_LINKED_DECOMPRESSORS
template <typename T>
bool bind(void* library, const char* name, T& out)
{
    out = reinterpret_cast<T>(platform::library_function(library, name));
    return out != nullptr;
}
#endif

#ifdef LINEINFO_HAVE_ZLIB
struct ZlibFunctions {
    decltype(&::uncompress) uncompress;
};
Loaded<ZlibFunctions> zlib;

bool inflate_zlib(ByteSpan in, uint8_t* out, uint64_t out_size)
{
    if (!zlib.tried) {
        zlib.tried = true;
#ifdef LINEINFO_LINKED_DECOMPRESSORS
        zlib.f.uncompress = &::uncompress;
        zlib.ok = true;
#else
        void* library = platform::load_library(platform::SystemLibrary::zlib);
        zlib.ok = library != nullptr && bind(library, "uncompress", zlib.f.uncompress);
#endif
    }
    if (!zlib.ok || in.size() > ULONG_MAX || out_size > ULONG_MAX)
        return false;
    uLongf length = static_cast<uLongf>(out_size);
    const int status = zlib.f.uncompress(out, &length, in.data(), static_cast<uLong>(in.size()));
    return status == Z_OK && length == out_size;
}
#endif

#ifdef LINEINFO_HAVE_ZSTD
struct ZstdFunctions {
    decltype(&::ZSTD_decompress) decompress;
    decltype(&::ZSTD_isError) is_error;
};
Loaded<ZstdFunctions> zstd;

bool inflate_zstd(ByteSpan in, uint8_t* out, uint64_t out_size)
{
    if (!zstd.tried) {
        zstd.tried = true;
#ifdef LINEINFO_LINKED_DECOMPRESSORS
        zstd.f = {&::ZSTD_decompress, &::ZSTD_isError};
        zstd.ok = true;
#else
        void* library = platform::load_library(platform::SystemLibrary::zstd);
        zstd.ok = library != nullptr && bind(library, "ZSTD_decompress", zstd.f.decompress) &&
                  bind(library, "ZSTD_isError", zstd.f.is_error);
#endif
    }
    if (!zstd.ok || out_size > SIZE_MAX)
        return false;
    const size_t length = zstd.f.decompress(out, static_cast<size_t>(out_size), in.data(), in.size());
    return zstd.f.is_error(length) == 0 && length == out_size;
}
#endif

} // namespace

// Without either library's header (the Windows build) nothing is inflated.
bool decompress(Compression kind, [[maybe_unused]] ByteSpan in, [[maybe_unused]] uint8_t* out,
                [[maybe_unused]] uint64_t out_size)
{
    // Inflating is charged as a scan of the bytes it writes, before it
    // begins: what the budget cannot pay for is not inflated.
    if (!charge_work(scan_units(out_size)))
        return false;
    switch (kind) {
#ifdef LINEINFO_HAVE_ZLIB
    case Compression::zlib: return inflate_zlib(in, out, out_size);
#endif
#ifdef LINEINFO_HAVE_ZSTD
    case Compression::zstd: return inflate_zstd(in, out, out_size);
#endif
    default: return false;
    }
}

uint64_t max_decompressed_size(Compression kind, uint64_t in_size)
{
    // DEFLATE writes at most 258 bytes per 2 bits of a block of repeated
    // bytes: a ratio of 1032 to 1. Zstandard has no such bound in theory
    // (a block may repeat one byte 128 KiB times); no debug section comes
    // near the zlib bound, so it serves for both, with room for headers.
    constexpr uint64_t kRatio = 1032;
    constexpr uint64_t kSlack = 4096;
    if (kind != Compression::zlib && kind != Compression::zstd)
        return 0;
    return in_size > (UINT64_MAX - kSlack) / kRatio ? UINT64_MAX : in_size * kRatio + kSlack;
}

} // namespace rtl
