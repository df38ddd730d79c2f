// What every object format's reader shares: the choice of reader and the
// blocks of its tables read from the file.
#include <consolert/image/container.h>

#include <consolert/reader/reader_memory.h>

namespace rtl {

bool read_container(int64_t file, uint64_t file_size, ContainerInfo& out)
{
    return read_elf_container(file, file_size, out) || read_pe_container(file, file_size, out);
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
