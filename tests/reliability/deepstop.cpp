// A program that asks for a number, then stops 60 calls deep: each call
// keeps a frame of its own, and the innermost reads a real, which input
// that is no number rejects (106). Built lazily bound, as a program linked
// without -z now is: the dialogue has bound read(2) and write(2) before it
// goes deep, so the report's lines are written as the dialogue's were,
// while the lookups' first calls into the C library go through the dynamic
// loader's resolver, which takes kilobytes of stack.
#include <consolert/console/statement.h>
#include <consolert/console/stop.h>

namespace {

volatile int depth_seen;

[[gnu::noinline]] void descend(int depth)
{
    volatile int frame = depth;
    if (depth == 0) {
        double x = 0;
        rtl::readln(rtl::get_input(), x);
        depth_seen = frame;
        return;
    }
    descend(depth - 1);
    depth_seen = frame;
}

} // namespace

void rtl::finalize_program() {}

int main()
{
    rtl::write(rtl::get_output(), "? ");
    int32_t depth = 0;
    rtl::readln(rtl::get_input(), depth);
    descend(depth);
    rtl::do_exit();
}
