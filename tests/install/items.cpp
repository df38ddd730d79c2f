// A program of one's own that writes and reads every integer type and a
// char: each written as its value (a char as the character), on the
// statement's straight path and, after a long text that leaves no room, on
// its path item by item; then one value of each type read from its own line
// and written back.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <consolert/console/statement.h>

namespace {

template <typename Prefix>
void write_extremes(const Prefix& prefix)
{
    rtl::writeln(rtl::get_output(), prefix, 'x', ' ', int8_t{INT8_MIN}, ' ', uint8_t{UINT8_MAX}, ' ',
                 int16_t{INT16_MIN}, ' ', uint16_t{UINT16_MAX}, ' ', int32_t{INT32_MIN}, ' ', uint32_t{UINT32_MAX}, ' ',
                 int64_t{INT64_MIN}, ' ', uint64_t{UINT64_MAX}, ' ', size_t{SIZE_MAX}, ' ', LLONG_MIN, ' ', ULLONG_MAX,
                 ' ', static_cast<short>(-7), ' ', 8U, ' ', 9L, ' ', 10UL);
}

template <typename T>
void echo()
{
    T value{};
    rtl::readln(rtl::get_input(), value);
    rtl::write(rtl::get_output(), value, ' ');
}

} // namespace

int main()
{
    write_extremes("");
    write_extremes(std::string_view(
        "......................................................................................................."
        "......................................................................................................."
        "......................................|"));
    echo<int8_t>();
    echo<uint8_t>();
    echo<int16_t>();
    echo<uint16_t>();
    echo<uint32_t>();
    echo<int64_t>();
    echo<uint64_t>();
    echo<size_t>();
    echo<long long>();
    echo<unsigned long long>();
    rtl::writeln(rtl::get_output());
    return 0;
}
