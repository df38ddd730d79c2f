// What every object format's reader shares: the choice of reader and the
// file reads.
#include <consolert/image/container.h>

#include <consolert/reader/reader_memory.h>

#include <consolert/platform/platform.h>

namespace rtl {

bool read_container(int64_t file, uint64_t file_size, ContainerInfo& out)
{
    return read_elf_container(file, file_size, out) || read_pe_container(file, file_size, out);
}

bool read_exact(int64_t file, uint64_t offset, uint8_t* out, uint64_t n)
{
    while (n > 0) {
        const int64_t got = platform::read_file(file, offset, out, n);
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<uint64_t>(got);
    }
    return true;
}

Block::~Block() { reader_free(data); }

bool Block::read(int64_t file, uint64_t file_size, uint64_t offset, uint64_t n)
{
    reader_free(data);
    data = nullptr;
    size = 0;
    if (!in_file(file_size, offset, n) || n > kMaxSize)
        return false;
    data = static_cast<uint8_t*>(reader_alloc(n));
    if (data == nullptr)
        return false;
    size = n;
    return read_exact(file, offset, data, n);
}

} // namespace rtl
