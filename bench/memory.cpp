// SPDX-License-Identifier: MIT
// Counting allocator for the report: this executable defines the malloc family, so every
// allocation of the process (the plug-in, alsa-lib, Jansson, the emulator) passes through it
// to glibc's own functions, and the number of live blocks is known exactly.
#include "memory.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *ptr, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *ptr);
}

namespace {

std::atomic<uint64_t> g_allocations{0};
std::atomic<int64_t> g_live{0};

void *counted(void *block)
{
    if (block != nullptr) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        g_live.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

} // namespace

extern "C" {

void *malloc(size_t size) { return counted(__libc_malloc(size)); }

void *calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }

void *realloc(void *ptr, size_t size)
{
    if (ptr == nullptr)
        return counted(__libc_realloc(nullptr, size));
    void *block = __libc_realloc(ptr, size);
    if (size == 0) // glibc frees the block and returns NULL
        g_live.fetch_sub(1, std::memory_order_relaxed);
    else if (block != nullptr)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void *memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }

void *aligned_alloc(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *block = counted(__libc_memalign(alignment, size));
    if (block == nullptr)
        return ENOMEM;
    *out = block;
    return 0;
}

void free(void *ptr)
{
    if (ptr != nullptr)
        g_live.fetch_sub(1, std::memory_order_relaxed);
    __libc_free(ptr);
}

} // extern "C"

namespace bench {

size_t heap_in_use()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

uint64_t allocation_count() { return g_allocations.load(std::memory_order_relaxed); }

int64_t live_blocks() { return g_live.load(std::memory_order_relaxed); }

} // namespace bench
