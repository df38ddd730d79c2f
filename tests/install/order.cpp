// A program of one's own that mixes the runtime's statements with printf
// and std::cout: its lines must arrive in the order it wrote them, on a
// pipe and on a file as on a terminal. The prompt written by printf comes
// before the read that waits for its answer.
#include <cstdio>
#include <iostream>

#include <consolert/console/statement.h>

int main()
{
    using rtl::get_output;
    std::printf("L01\n");
    rtl::writeln(get_output(), "L02");
    std::cout << "L03\n";
    rtl::writeln(get_output(), "L04");
    std::printf("L05 ");
    rtl::write(get_output(), "L06 ");
    std::cout << "L07 ";
    rtl::writeln(get_output(), "L08");
    std::printf("N = ");
    int32_t n = 0;
    rtl::readln(rtl::get_input(), n);
    std::cout << "L09 " << n << '\n';
    rtl::writeln(get_output(), "L10");
    std::printf("L11\n");
    return 0;
}
