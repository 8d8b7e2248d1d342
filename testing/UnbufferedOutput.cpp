// Linked into every test program. Its output goes to a file, which the C
// runtime buffers whole; a program that dies at exit (or in a thread's
// clean-up) then leaves no line at all. Unbuffered, the last test that ran
// and its result stay visible next to the exit code.
#include <cstdio>

namespace {

const bool g_unbuffered = [] {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}();

} // namespace
