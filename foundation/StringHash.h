#pragma once
// Eight general-purpose string hashes chosen by a kind number; the caller-ID
// verification derives its code from them.
#include <cstdint>

// The text is lower-cased first, then hashed byte by byte with each byte taken
// as a signed char. The result has its top bit cleared; a kind above 7 gives 0.
//   0 AP, 1 BKDR, 2 DJB, 3 PJW, 4 JS, 5 ELF, 6 RS, 7 SDBM
uint32_t ComputeStringHash(uint32_t kind, const char* text);
