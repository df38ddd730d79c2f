// Default options of the sanitizer build, linked into every program of it
// (ASAN_OPTIONS in the environment still overrides them).
//
// An allocation that the sanitizer's allocator cannot or may not satisfy
// returns null, as the C library's does, instead of ending the process: the
// runtime then stops with 203 and its report, under the sanitizer as without.

extern "C" [[gnu::visibility("default"), gnu::used]] const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
