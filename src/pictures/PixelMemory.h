#pragma once
// Memory for full-size pictures. A 24-megapixel photograph needs 72 MB as 24-bit rows and 96 MB as
// 32-bit pixels; fresh memory of that size is costly to touch page by page (the kernel zeroes every
// page), so large blocks are advised to use huge pages, and once the program keeps picture-sized
// blocks (KeepPictureSizedBlocks) they come from the heap, where the previous picture's memory is
// still mapped.

#include <QImage>

#include <cstddef>

namespace PixelMemory {

/// An uninitialised block of memory, 64-byte aligned, owned until released.
class Block
{
public:
    Block() = default;
    /// Allocates `size` bytes; isNull() tells whether that failed.
    explicit Block(std::size_t size);
    ~Block();
    Block(Block&& other) noexcept;
    Block& operator=(Block&& other) noexcept;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    bool isNull() const { return m_data == nullptr; }
    unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }

    /// A picture whose pixels are `pixels` (inside this block), taking over the block: it is
    /// freed when the last copy of the picture goes. This block is empty afterwards.
    QImage wrapAsImage(unsigned char* pixels, int width, int height, qsizetype bytesPerLine, QImage::Format format);

private:
    void free();

    void* m_base = nullptr; // what was allocated; m_data is aligned inside it
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_mapped = false;
};

/// Advises huge pages for the whole pages inside [data, data + size) when the range is large, for
/// big buffers that come from elsewhere (a QByteArray about to be filled). Advice only.
void adviseHugePages(void* data, std::size_t size);

/// A new picture of the given size and format whose pixels live in a Block (so in huge pages
/// when large); a null picture when the memory cannot be had. The pixels are uninitialised.
QImage allocateImage(int width, int height, QImage::Format format);

/// Lets the memory allocator keep blocks of a picture's size (a stored picture, the database's
/// copy of it) for reuse instead of returning them to the system after each picture: showing the
/// next picture then writes into memory that is already there. Called once at program start.
void KeepPictureSizedBlocks();

} // namespace PixelMemory
