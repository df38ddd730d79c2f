// The PE container alone on arbitrary input: the headers and the section
// table read from the bytes in memory, then the whole container read from a
// file as the debug file's loader reads it. Seeds: a few PE images that
// fuzz/make_seed_corpus.py --pe makes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <consolert/image/container.h>
#include <consolert/image/pe_container.h>
#include <consolert/platform/platform.h>
#include <consolert/reader/work_budget.h>

namespace {

std::string file_path()
{
    static std::string path;
    if (path.empty()) {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(base) + "/fuzz_pe_container_" + std::to_string(getpid());
        std::atexit([] { unlink(path.c_str()); });
    }
    return path;
}

void from_memory(const uint8_t* data, size_t size)
{
    const rtl::ByteSpan file(data, size);
    rtl::PeHeaders h;
    if (!rtl::read_pe_headers(file, size, h))
        return;
    rtl::ByteSpan strings;
    if (h.string_table != 0 && h.string_table + 4 <= size) {
        const uint32_t field = uint32_t{data[h.string_table]} | uint32_t{data[h.string_table + 1]} << 8 |
                               uint32_t{data[h.string_table + 2]} << 16 | uint32_t{data[h.string_table + 3]} << 24;
        uint64_t n = 0;
        if (rtl::pe_string_table_size(h, field, size, n))
            strings = file.subspan(h.string_table, n);
    }
    for (uint16_t i = 0; i < h.section_count; ++i) {
        rtl::PeSection s;
        if (!rtl::read_pe_section(file, strings, size, h, i, s))
            break;
        // A section's place must lie within the file.
        if (s.size != 0 && (s.offset > size || s.size > size - s.offset))
            std::abort();
    }
}

void from_file(const uint8_t* data, size_t size)
{
    const std::string path = file_path();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    }
    close(fd);
    uint64_t file_size = 0;
    const int64_t file = rtl::platform::open_file(path.c_str(), file_size);
    if (file < 0)
        return;
    rtl::ContainerInfo info;
    const rtl::SearchWorkScope search; // as the search for a debug file reads it
    if (rtl::read_pe_container(file, file_size, info)) {
        for (const rtl::SectionPlace& place : info.debug)
            if (place.present && !rtl::in_file(file_size, place.offset, place.size))
                std::abort();
    }
    rtl::platform::close_file(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    rtl::begin_work_budget();
    rtl::grant_work_for_file(size);
    from_memory(data, size);
    rtl::begin_work_budget();
    from_file(data, size);
    return 0;
}
