#pragma once
// The 24-megapixel photograph the picture benchmarks measure, made once from a real photograph
// (Debian's lomiri-wallpapers-20.04) and kept in MORVANA_BENCH_DIR (default
// /tmp/morvana-pictures-bench).

#include "pictures/PictureBlob.h"
#include "pictures/PictureFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace benchphoto {

constexpr QSize kPhotoSize(6000, 4000);

inline QString benchDir()
{
    const QString dir = qEnvironmentVariable("MORVANA_BENCH_DIR");
    return dir.isEmpty() ? QStringLiteral("/tmp/morvana-pictures-bench") : dir;
}

/// The path of the 24-megapixel JPEG, generated on first use.
inline QString photoPath()
{
    static const QString path = [] {
        const QString p = benchDir() + QStringLiteral("/photo-6000x4000.jpg");
        if (QFile::exists(p))
            return p;
        QDir().mkpath(benchDir());
        QString source = qEnvironmentVariable("MORVANA_BENCH_WALLPAPER");
        if (source.isEmpty())
            source = QStringLiteral("/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg");
        const QImage wallpaper(source);
        if (wallpaper.isNull()) {
            std::fprintf(stderr, "cannot read %s (install lomiri-wallpapers-20.04)\n", qPrintable(source));
            std::exit(1);
        }
        wallpaper.scaled(kPhotoSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(p, "JPEG", 92);
        return p;
    }();
    return path;
}

/// The photograph as the editor's view holds it after opening the file.
inline const QImage& photo()
{
    static const QImage image = *PictureFile::read(photoPath());
    return image;
}

inline const QByteArray& blob()
{
    static const QByteArray b = PictureBlob::encode(photo());
    return b;
}

/// The raw raster as the blob stores it: 24-bit rows (6000 * 3 bytes, already 32-bit aligned).
inline const QImage& raster24()
{
    static const QImage image = photo().convertToFormat(QImage::Format_BGR888);
    return image;
}

/// Where the pixel stream lies in a blob of one layer (see docs/picture-blob.md).
inline QByteArray pixelStream(const QByteArray& b)
{
    const qsizetype lengthField = 4 + 13 + 4 * 6 + 2 + 4 + 4 + 4 + 16 + 55 + 24 + 3 + 4;
    const qint32 length = qFromLittleEndian<qint32>(b.constData() + lengthField);
    return b.mid(lengthField + 4, length);
}

inline std::size_t rawBitmapSize()
{
    return 75 + std::size_t(kPhotoSize.width()) * 3 * kPhotoSize.height() + 1;
}

/// A field of /proc/self/status in kilobytes (VmRSS:, VmHWM:), -1 when unknown.
inline qint64 statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

/// Starts a new peak: VmHWM falls back to the current resident size.
inline void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace benchphoto
