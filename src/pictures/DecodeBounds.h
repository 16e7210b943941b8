#pragma once
// Checks made on a picture file's bytes before a reader decodes them, for the work a reader would
// do that its declared size does not show: the scans of a JPEG and the coefficients libjpeg keeps
// for them, and what an SVG document draws and reads.

#include <QByteArray>

namespace DecodeBounds {

/// What a check found.
enum class Verdict {
    Fine, ///< within the bounds (or not the kind of file the check is for)
    Damaged, ///< not decodable as it stands (cut short, malformed)
    TooLarge, ///< over a bound: would take more memory or work than a picture may
    Refused, ///< holds something a stored picture must not have (an SVG reading other files)
};

/// Most scans a JPEG may have. Encoders write one (baseline), three or four (one a component), or
/// about ten (progressive); a scan repeated thousands of times makes libjpeg go over the whole
/// picture's coefficients thousands of times.
constexpr int kMaxJpegScans = 64;

/// Checks the bytes of a JPEG (bytes starting with the start-of-image marker; anything else is
/// Fine): the marker segments must be whole and end with the end-of-image marker after the first
/// scan (data after it is fine), at most kMaxJpegScans scans, and libjpeg's memory for the
/// picture (the coefficients of every block, which a progressive or multi-scan file is decoded
/// through, plus the decoded picture at four bytes a pixel, one for grey) at most `memoryLimit`
/// bytes.
Verdict checkJpeg(const QByteArray& bytes, qint64 memoryLimit);

/// Largest SVG document read, in bytes (after a compressed one is inflated).
constexpr qint64 kMaxSvgBytes = qint64(4) << 20;
/// Most elements an SVG document may draw, counting each element a <use> repeats every time.
constexpr qint64 kMaxSvgElements = 20000;
/// Largest picture an SVG document is drawn at, in pixels (32-bit pixels: 128 MB).
constexpr qint64 kMaxSvgPixels = qint64(1) << 25;
/// Most work drawing an SVG document may take: its elements (expanded) times the pixels of the
/// picture, as each element may cover the whole picture: about a second at the worst (a
/// thousand paths over 2048 x 2048 pixels, or 128 over the largest size).
constexpr qint64 kMaxSvgWork = qint64(1) << 32;

/// Checks an SVG document (plain or gzip-compressed): at most kMaxSvgBytes, well formed, no
/// entity declarations, no <image> (which would read a file or decode a picture of its own), no
/// reference outside the document (any href not starting with '#'), and at most kMaxSvgElements
/// elements once every <use> is expanded (that count goes to `drawnElements` when given).
Verdict checkSvg(const QByteArray& bytes, qint64* drawnElements = nullptr);

} // namespace DecodeBounds
