/*
 * Reads the storage setting anew on each call and turns an opened picture file into the blob that
 * is stored, keeping the file's own bytes unless the setting asks for the raster.
 */
#include "PictureStorageKind.h"

#include "PictureBlob.h"
#include "platform/Settings.h"

namespace PictureStorageKind {

Mode mode()
{
    const QString value = Settings::Value(QStringLiteral("Pictures/Storage")).toString().trimmed().toLower();
    // The value is trimmed and lowercased first, so " Raster " also gives Mode::Raster.
    return value == QLatin1String("raster") ? Mode::Raster : Mode::Original;
}

QByteArray blobOf(const PictureFile::Opened& opened, Mode mode)
{
    if (!opened.ok())
        return {};
    if (mode == Mode::Original) {
        QByteArray blob = PictureBlob::encodeOriginal(opened.bytes, opened.picture.size());
        // An empty original blob falls through to the raster encoding below.
        if (!blob.isEmpty())
            return blob;
    }
    return PictureBlob::encode(opened.picture);
}

} // namespace PictureStorageKind
