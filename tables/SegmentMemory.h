#pragma once
// The operating-system side of the block pool: whole segments that start on a
// 64 KB boundary, so a block finds its segment by masking its address.
// Windows takes them from VirtualAlloc; other hosts from mmap.

#include <cstddef>

namespace MemDbsSegments {

constexpr std::size_t kPageSize = 4096;
constexpr std::size_t kGranularity = 65536;

// True when the system's page size and allocation granularity are the ones the
// pool's address arithmetic is built on.
bool CheckGeometry();

// A committed, read-write region of the given size (a multiple of kPageSize)
// starting on a kGranularity boundary; null when the system refuses.
void* Reserve(std::size_t bytes);

// Keeps a segment in physical memory; the result is of no interest to the pool.
void Lock(void* segment, std::size_t bytes);

void Release(void* segment, std::size_t bytes);

// Test seam: the number of further segments Reserve grants before it fails, or
// a negative number for no limit (the default).
void SetBudget(long long segments);

} // namespace MemDbsSegments
