// The runtime's side of the exact reference test (reference.py): reads one
// request per line on standard input and answers each with one line.
//
//   S <bits> <width> <decimals>   str_real of the real with these bits (16
//                                 hexadecimal digits): "[" text "]"
//   V <token>                     val_real of the token, given as hexadecimal
//                                 bytes (possibly none): "<bits> <position>"
//   W <token>                     the same by val_real_by_steps
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <consolert/realconv/realconv.h>
#include <consolert/realconv/val_real_by_steps.h>

namespace {

std::string from_hex(const char* p)
{
    std::string bytes;
    while (p[0] != '\0' && p[1] != '\0' && p[0] != '\n') {
        const char pair[3] = {p[0], p[1], '\0'};
        bytes.push_back(static_cast<char>(std::strtoul(pair, nullptr, 16)));
        p += 2;
    }
    return bytes;
}

} // namespace

int main()
{
    static char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (line[0] == 'S') {
            uint64_t bits = 0;
            int width = 0, decimals = 0;
            if (std::sscanf(line + 1, "%" SCNx64 " %d %d", &bits, &width, &decimals) != 3)
                return 2;
            rtl::ShortString text;
            rtl::str_real(static_cast<int16_t>(width), static_cast<int16_t>(decimals), std::bit_cast<double>(bits),
                          rtl::TREAL_TYPE::s64real, text);
            std::printf("[%.*s]\n", static_cast<int>(text.length), text.chars);
        } else if (line[0] == 'V' || line[0] == 'W') {
            const std::string token = from_hex(line[1] == ' ' ? line + 2 : line + 1);
            int64_t position = -1;
            const double value =
                line[0] == 'V' ? rtl::val_real(token, position) : rtl::val_real_by_steps(token, position);
            std::printf("%016" PRIX64 " %" PRId64 "\n", std::bit_cast<uint64_t>(value), position);
        } else {
            return 2;
        }
    }
    return 0;
}
