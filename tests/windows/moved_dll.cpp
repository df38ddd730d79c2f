// A DLL linked for the image base of the programs, 0x140000000: loaded into
// a program that sits there, it is moved, and its addresses are no longer
// those its file records.
extern "C" __declspec(dllexport) int moved_twice(int x)
{
    return 2 * x; // moved_twice's line
}
