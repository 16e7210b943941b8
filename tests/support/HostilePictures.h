#pragma once
// Picture files made to cost a reader far more than their size shows: JPEG scans repeated,
// frames larger than their data, SVG documents that read other files or draw without end.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QSize>
#include <QtEndian>

#include <vector>

namespace hostile {

/// A progressive JPEG (libjpeg's usual scans) of a smooth picture of `size`.
inline QByteArray progressiveJpeg(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(), 128);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(90);
    return writer.write(picture) ? bytes : QByteArray();
}

/// The number of start-of-scan markers in a JPEG made by this program's writer (no such byte
/// pair inside the compressed data: 0xff is always followed by 0 there).
inline int scanCount(const QByteArray& jpeg)
{
    return int(jpeg.count(QByteArray("\xff\xda", 2)));
}

/// `jpeg` with its smallest scan after the first (a refinement of little detail, with the tables
/// written before it) repeated until the file has `scans` scans: each repeat is a few bytes, and
/// makes libjpeg go over the blocks of the whole picture again.
inline QByteArray withScanRepeated(const QByteArray& jpeg, int scans)
{
    const QByteArray startOfScan("\xff\xda", 2);
    const qsizetype end = jpeg.lastIndexOf(QByteArray("\xff\xd9", 2));
    // Where each scan's data ends: at the next marker other than a restart marker.
    std::vector<qsizetype> ends;
    for (qsizetype at = jpeg.indexOf(startOfScan); at >= 0 && at < end; at = jpeg.indexOf(startOfScan, ends.back())) {
        qsizetype next = at + 2;
        while ((next = jpeg.indexOf('\xff', next)) >= 0 && next < end
               && (jpeg[next + 1] == '\0' || (uchar(jpeg[next + 1]) >= 0xd0 && uchar(jpeg[next + 1]) <= 0xd7)))
            next += 2;
        ends.push_back(next < 0 || next > end ? end : next);
    }
    QByteArray smallest;
    for (std::size_t i = 1; i < ends.size(); ++i) {
        const QByteArray chunk = jpeg.mid(ends[i - 1], ends[i] - ends[i - 1]);
        if (smallest.isEmpty() || chunk.size() < smallest.size())
            smallest = chunk;
    }
    if (smallest.isEmpty())
        return {};
    QByteArray out = jpeg.left(end);
    for (int i = scanCount(jpeg); i < scans; ++i)
        out += smallest;
    return out + jpeg.mid(end);
}

/// `jpeg` with its frame header declaring `size`: libjpeg sizes its buffers by the frame and
/// decodes a picture that large, its missing data as grey.
inline QByteArray withFrameSize(QByteArray jpeg, QSize size)
{
    for (const char* marker : {"\xff\xc0", "\xff\xc1", "\xff\xc2"}) {
        const qsizetype frame = jpeg.indexOf(QByteArray(marker, 2));
        if (frame >= 0) {
            qToBigEndian(quint16(size.height()), jpeg.data() + frame + 5);
            qToBigEndian(quint16(size.width()), jpeg.data() + frame + 7);
            return jpeg;
        }
    }
    return {};
}

/// An SVG document of `size` holding `body`.
inline QByteArray svg(QSize size, const QByteArray& body)
{
    return QByteArray("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"")
        + QByteArray::number(size.width()) + "\" height=\"" + QByteArray::number(size.height()) + "\">\n" + body
        + "</svg>\n";
}

/// An SVG document of `size` with `count` overlapping filled paths across the whole picture.
inline QByteArray svgPaths(QSize size, int count)
{
    QByteArray body;
    const QByteArray w = QByteArray::number(size.width());
    const QByteArray h = QByteArray::number(size.height());
    for (int i = 0; i < count; ++i)
        body += "<path d=\"M0 0H" + w + "V" + h + "Z\" fill=\"#" + QByteArray::number(0x100000 + i % 0xeffff, 16)
            + "\"/>\n";
    return svg(size, body);
}

/// An SVG document of a few dozen elements that draws fanOut^levels rectangles: each group
/// repeats the one before `fanOut` times through <use>.
inline QByteArray svgUseBomb(int levels, int fanOut)
{
    QByteArray body = "<defs><g id=\"g0\"><rect width=\"100\" height=\"100\" fill=\"red\"/></g>\n";
    for (int level = 1; level <= levels; ++level) {
        body += "<g id=\"g" + QByteArray::number(level) + "\">";
        for (int i = 0; i < fanOut; ++i)
            body += "<use xlink:href=\"#g" + QByteArray::number(level - 1) + "\"/>";
        body += "</g>\n";
    }
    body += "</defs><use xlink:href=\"#g" + QByteArray::number(levels) + "\"/>\n";
    return svg(QSize(200, 200), body);
}

} // namespace hostile
