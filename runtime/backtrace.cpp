// The plain backtrace line and the frame walk of the error report.
#include "backtrace.h"

#include "text.h"

namespace rtl {

BackTraceStrFn BackTraceStrFunc = SysBackTraceStr;
const void* stack_top;

void append_hex16(ShortString& s, uint64_t value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text[17];
    text[0] = '$';
    for (int i = 16; i >= 1; --i) {
        text[i] = kDigits[value & 0xF];
        value >>= 4;
    }
    append(s, std::string_view(text, sizeof text));
}

ShortString SysBackTraceStr(CodePointer addr)
{
    ShortString line;
    line.length = 0;
    append(line, "  ");
    append_hex16(line, addr);
    return line;
}

// Follows the saved frame pointers: each frame holds the caller's frame at
// its base and the return address in the word above it. The walk ends at a
// zero return address or frame (the entry clears the frame register before
// it calls the main routine), at a frame that does not lie above the
// previous one and below the top of the stack, or after MAX_FRAME_DUMP + 1
// lines on a standard handle.
[[gnu::noinline]] void dump_stack(TextRec& t, const void* frame)
{
    const bool is_device = t.handle >= 0 && t.handle <= 2;
    const auto* current = static_cast<void* const*>(frame);
    const auto* previous = static_cast<void* const*>(__builtin_frame_address(0));
    int count = 0;
    while (current > previous && static_cast<const void*>(current) < stack_top) {
        previous = current;
        const auto return_address = reinterpret_cast<CodePointer>(current[1]);
        current = static_cast<void* const*>(current[0]);
        if (return_address == 0)
            return;
        write_text_shortstr(0, t, BackTraceStrFunc(return_address).view());
        writeln_end(t);
        if (current == nullptr)
            return;
        ++count;
        if ((is_device && count > MAX_FRAME_DUMP) || count > 256)
            return;
    }
}

} // namespace rtl
