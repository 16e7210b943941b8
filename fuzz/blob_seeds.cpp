// Writes seed inputs for the picture blob fuzzer into the folder given: blobs of a few small
// pictures (opaque, transparent, empty), and raw bitmaps for the fuzzer's second mode.
#include "../tests/support/BlobBuilder.h"
#include "pictures/PictureBlob.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>

namespace {

void write(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(QDir(folder).filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QImage picture(int w, int h, bool alpha)
{
    QImage p(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.setPixel(x, y, qRgba(x * 40, y * 60, x ^ y, alpha ? (x * 90) & 0xff : 255));
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    int n = 0;
    for (const QImage& p : {picture(3, 2, false), picture(5, 3, true), picture(1, 1, false), QImage()})
        write(folder, QStringLiteral("seed-blob-%1").arg(n++), QByteArray(1, '\0') + PictureBlob::encode(p));
    // Second mode: odd first byte, width - 1, height - 1, alpha flag, zlib level, raw bitmap.
    for (bool alpha : {false, true}) {
        const QImage p = picture(5, 3, alpha);
        QByteArray input("\x01\x04\x02", 3);
        input.append(char(alpha ? 1 : 0));
        input.append(char(6));
        input += blobtest::BlobRecipe(p, alpha).rawBitmap();
        write(folder, QStringLiteral("seed-raw-%1").arg(n++), input);
    }
    // Third mode: 2, width - 1, height - 1, a picture file kept as it is.
    for (const char* format : {"png", "jpeg", "bmp", "gif"}) {
        const QImage p = picture(5, 3, false);
        QByteArray file;
        QBuffer buffer(&file);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, format).write(p);
        write(folder, QStringLiteral("seed-file-%1").arg(n++), QByteArray("\x02\x04\x02", 3) + file);
    }
    // A JPEG large enough to be decoded reduced (an eighth) when it is shown small.
    {
        QByteArray file;
        QBuffer buffer(&file);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "jpeg").write(picture(24, 16, false));
        write(folder, QStringLiteral("seed-file-%1").arg(n++), QByteArray("\x02\x17\x0f", 3) + file);
    }
    // A progressive JPEG (its scans and coefficients are checked before decoding) and SVG
    // documents (their references and elements are).
    {
        QByteArray file;
        QBuffer buffer(&file);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.write(picture(24, 16, false));
        write(folder, QStringLiteral("seed-file-%1").arg(n++), QByteArray("\x02\x17\x0f", 3) + file);
    }
    const QByteArray svgStart("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                              "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"6\" height=\"4\">");
    write(folder, QStringLiteral("seed-file-%1").arg(n++),
          QByteArray("\x02\x05\x03", 3) + svgStart
              + "<defs><g id=\"a\"><rect width=\"2\" height=\"2\" fill=\"red\"/></g></defs>"
                "<use xlink:href=\"#a\"/><use xlink:href=\"#a\" x=\"3\"/></svg>");
    write(folder, QStringLiteral("seed-file-%1").arg(n++),
          QByteArray("\x02\x05\x03", 3) + svgStart
              + "<image xlink:href=\"/dev/null\" width=\"6\" height=\"4\"/></svg>");
    return 0;
}
