#include "PixelMemory.h"

#include "platform/MemoryMapping.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVANA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MORVANA_ASAN 1
#endif

namespace PixelMemory {

namespace {

// Blocks from this size up are mapped directly, so they go back to the system when freed and can
// take huge pages.
constexpr std::size_t kMapThreshold = std::size_t(2) << 20;
constexpr std::size_t kAlignment = 64;
/// Blocks below this size come from the heap once the program keeps picture-sized blocks there
/// (the mmap threshold KeepPictureSizedBlocks() sets).
constexpr std::size_t kKeptBlockLimit = std::size_t(256) << 20;

/// Set by KeepPictureSizedBlocks(): large blocks are then taken from the heap, where the memory of
/// the previous picture is still mapped, instead of being mapped fresh (every fresh page is zeroed
/// by the kernel on first touch: about 10 ms for a 24-megapixel picture).
bool g_keepBlocks = false;

struct Owner {
    void* base;
    std::size_t size;
    bool mapped;
};

void release(void* base, std::size_t size, bool mapped)
{
    if (!base)
        return;
    if (mapped)
        MemoryMapping::unmapPages(base, size);
    else
        std::free(base);
}

void releaseOwner(void* info)
{
    auto* owner = static_cast<Owner*>(info);
    release(owner->base, owner->size, owner->mapped);
    delete owner;
}

} // namespace

Block::Block(std::size_t size)
{
    if (size == 0)
        size = 1;
#ifndef MORVANA_ASAN
    // Under the address sanitizer everything comes from malloc, which it guards with red zones.
    if (size >= kMapThreshold && !(g_keepBlocks && size < kKeptBlockLimit)) {
        void* p = MemoryMapping::mapPages(size);
        if (!p)
            return;
        MemoryMapping::adviseHugePages(p, size);
        m_base = p;
        m_data = static_cast<unsigned char*>(p);
        m_size = size;
        m_mapped = true;
        return;
    }
#endif
    // Plain malloc with room to align, not aligned_alloc: an aligned request asks the heap for a
    // little more than the block it freed last time, so a picture of the same size would never fit
    // into the memory of the one before it.
    const std::size_t padded = size + kAlignment;
    if (padded < size)
        return;
    m_base = std::malloc(padded);
    if (!m_base)
        return;
    const auto at = (reinterpret_cast<std::uintptr_t>(m_base) + kAlignment - 1) & ~std::uintptr_t(kAlignment - 1);
    m_data = reinterpret_cast<unsigned char*>(at);
    m_size = size;
    adviseHugePages(m_data, size);
}

Block::~Block()
{
    free();
}

Block::Block(Block&& other) noexcept
    : m_base(std::exchange(other.m_base, nullptr))
    , m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_mapped(std::exchange(other.m_mapped, false))
{ }

Block& Block::operator=(Block&& other) noexcept
{
    if (this != &other) {
        free();
        m_base = std::exchange(other.m_base, nullptr);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

void Block::free()
{
    release(m_base, m_size, m_mapped);
    m_base = nullptr;
    m_data = nullptr;
    m_size = 0;
    m_mapped = false;
}

QImage Block::wrapAsImage(unsigned char* pixels, int width, int height, qsizetype bytesPerLine, QImage::Format format)
{
    auto* owner = new Owner{m_base, m_size, m_mapped};
    QImage image(pixels, width, height, bytesPerLine, format, releaseOwner, owner);
    if (image.isNull()) {
        // QImage refused the geometry and did not take the memory; the block keeps it.
        delete owner;
        return {};
    }
    m_base = nullptr;
    m_data = nullptr;
    m_size = 0;
    m_mapped = false;
    return image;
}

void adviseHugePages(void* data, std::size_t size)
{
#ifndef MORVANA_ASAN
    if (size < kMapThreshold)
        return;
    MemoryMapping::adviseHugePages(data, size);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

QImage allocateImage(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0 || format == QImage::Format_Invalid)
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows padded to 32 bits, as QImage lays them out.
    const qint64 bytesPerLine = ((qint64(width) * depth + 31) / 32) * 4;
    const qint64 total = bytesPerLine * height;
    if (bytesPerLine > std::numeric_limits<int>::max() || total / height != bytesPerLine)
        return {};
    Block block(static_cast<std::size_t>(total));
    if (block.isNull())
        return {};
    unsigned char* pixels = block.data();
    return block.wrapAsImage(pixels, width, height, qsizetype(bytesPerLine), format);
}

void KeepPictureSizedBlocks()
{
    // glibc maps blocks above 32 MB one by one and unmaps them when freed, so every picture
    // would touch fresh pages again. Up to 256 MB come from the heap instead, and up to 512 MB
    // of free heap is kept.
    MemoryMapping::keepLargeHeapBlocks(kKeptBlockLimit, std::size_t(512) << 20);
    // Pictures are decoded on a worker thread. A thread's own heap holds at most 64 MB, so there a
    // 24-megapixel picture would be mapped fresh every time; with one heap for every thread the
    // worker reuses the memory the previous picture left. The program's few threads hardly
    // contend for it.
    MemoryMapping::shareOneHeapAcrossThreads();
    g_keepBlocks = true;
}

} // namespace PixelMemory
