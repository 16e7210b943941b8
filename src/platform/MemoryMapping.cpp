/*
 * Thin wrappers over anonymous page mapping, huge-page advice and the C library's heap tuning;
 * every result except mmap's failure is ignored.
 */
#include "platform/MemoryMapping.h"

#include <malloc.h>
#include <sys/mman.h>

#include <climits>
#include <cstdint>

namespace MemoryMapping {

void* mapPages(std::size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void unmapPages(void* base, std::size_t size)
{
    munmap(base, size);
}

void adviseHugePages(void* data, std::size_t size)
{
    constexpr std::uintptr_t kPage = 4096;
    // Start rounds up and end rounds down to 4096-byte pages: data 0x1010 with size 0x3000 advises
    // 0x2000 to 0x4000, and a range inside one page advises nothing.
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kPage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE); // failure is harmless
}

void keepLargeHeapBlocks(std::size_t mapThreshold, std::size_t trimThreshold)
{
    // mallopt takes an int, so larger sizes are clamped to INT_MAX.
    mallopt(M_MMAP_THRESHOLD, mapThreshold > std::size_t(INT_MAX) ? INT_MAX : int(mapThreshold));
    mallopt(M_TRIM_THRESHOLD, trimThreshold > std::size_t(INT_MAX) ? INT_MAX : int(trimThreshold));
}

void shareOneHeapAcrossThreads()
{
    mallopt(M_ARENA_MAX, 1);
}

} // namespace MemoryMapping
