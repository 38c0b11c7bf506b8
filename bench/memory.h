// SPDX-License-Identifier: MIT
// Heap figures of the report process: bytes in use (mallinfo2), and the allocations made and
// still live, counted by this executable's own malloc family on its way to glibc's.
#ifndef VC7E_BENCH_MEMORY_H
#define VC7E_BENCH_MEMORY_H

#include <cstddef>
#include <cstdint>

namespace bench {

// Bytes allocated and not freed: the main arena's in-use chunks plus mmapped blocks. A chunk
// may be a little larger than asked for, depending on which free chunk served it.
size_t heap_in_use();
// Allocations made so far by the process (malloc, calloc, realloc to a new block, aligned
// allocations; operator new goes through malloc).
uint64_t allocation_count();
// Blocks allocated and not yet freed: exact, whatever chunk the allocator picked.
int64_t live_blocks();

} // namespace bench

#endif
