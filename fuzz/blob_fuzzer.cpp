// libFuzzer target for PictureBlob::decode and decodeForShowing. Not part of the normal build: fuzz/blob_build.sh.
//
// Inputs are turned into blobs by blobtest::blobFromFuzzInput: mostly blobs as they stand, or raw
// bitmaps wrapped in well-formed framing so the checks behind the zlib stream are reached too.
#include "../tests/support/BlobBuilder.h"
#include "pictures/PictureBlob.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QByteArray& blob)
{
    for (auto layout : {PictureBlob::PixelLayout::Rgb32, PictureBlob::PixelLayout::Bgr24}) {
        const std::optional<QImage> picture = PictureBlob::decode(blob, layout);
        if (!picture || picture->isNull())
            continue;
        // Whatever is accepted must be a picture that survives a round trip.
        const std::optional<QImage> again = PictureBlob::decode(PictureBlob::encode(*picture));
        if (!again || again->size() != picture->size())
            std::abort();
        for (int y = 0; y < picture->height(); ++y)
            for (int x = 0; x < picture->width(); ++x)
                if (again->pixel(x, y) != picture->pixel(x, y))
                    std::abort();
    }
}

} // namespace

/// The reduced decode of a kept file for showing refuses whatever the whole decode refuses, and
/// reports the whole picture's size.
void checkForShowing(const QByteArray& blob)
{
    for (QSize atLeast : {QSize(1, 1), QSize(3, 2)}) {
        const std::optional<PictureBlob::Shown> shown
            = PictureBlob::decodeForShowing(blob, atLeast, PictureBlob::PixelLayout::Bgr24);
        if (!shown)
            continue;
        const std::optional<QImage> whole = PictureBlob::decode(blob);
        if (!whole || whole->size() != shown->wholeSize)
            std::abort();
        if (shown->reduced()
            && (shown->picture.width() < atLeast.width() || shown->picture.height() < atLeast.height()
                || shown->picture.width() > whole->width() || shown->picture.height() > whole->height()))
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray blob
        = blobtest::blobFromFuzzInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    check(blob);
    checkForShowing(blob);
    return 0;
}
