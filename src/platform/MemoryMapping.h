#pragma once
// Memory taken from the system page by page, and the C library's heap settings for large blocks.

#include <cstddef>

namespace MemoryMapping {

/// `size` bytes of fresh, zeroed, readable and writable memory of this process alone, mapped
/// directly from the system (not from the heap), or nullptr when the system refuses.
void* mapPages(std::size_t size);

/// Gives back memory from mapPages(); `size` is the size it was mapped with.
void unmapPages(void* base, std::size_t size);

/// Asks the system to back the whole pages inside `[data, data + size)` with huge pages. Advice
/// only: nothing changes when the system cannot or will not.
void adviseHugePages(void* data, std::size_t size);

/// Makes the heap keep blocks up to `mapThreshold` bytes itself (rather than mapping each one
/// apart and unmapping it when freed), and give free memory back to the system only once more
/// than `trimThreshold` bytes are free.
void keepLargeHeapBlocks(std::size_t mapThreshold, std::size_t trimThreshold);

/// Makes every thread take its memory from the one heap the main thread uses (rather than a heap
/// of its own per thread). Called before any other thread starts.
void shareOneHeapAcrossThreads();

} // namespace MemoryMapping
