#pragma once
// Names of Windows error codes, for trace lines after a failed system call.
#include <cstdint>

// The name of the code's constant in winerror.h for the codes the program
// meets, or null for any other code. Two entries are not names: 0 gives
// "NO_ERROR" and 3 gives "The system cannot find the path specified".
const char* FindWin32ErrorName(uint32_t code);

// As above; the code 0xFFFFFFFF (-1) stands for the calling thread's last
// error. Any other code gives "Not recognized error %d" with the code, in a
// buffer of the calling thread that holds it until that thread's next unlisted
// code. Windows only.
const char* GetWin32ErrorName(uint32_t code);
