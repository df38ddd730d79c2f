// A program on the runtime linked without its entry (no --wrap=main): the C
// library calls its main directly, so no channel is open; its first
// statement stops, and the stop says what to link with instead of ending
// silently.
#include <consolert/console/statement.h>
#include <consolert/console/stop.h>

int main()
{
    rtl::writeln(rtl::get_output(), "jamais");
    rtl::do_exit();
}
