#include "PictureScaling.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace PictureScaling {

namespace {

/// The source pixels that one output pixel (or row) covers, when the source is reduced from
/// `from` to `to` pieces: the first covered piece with its overlap, the fully covered pieces after
/// it, and the last covered piece with its overlap. Overlaps are counted in 1/to of a source
/// piece, so the overlaps of one output piece add up to `from`.
struct Span
{
    int first;
    int inner;        // fully covered pieces after `first`, each with overlap `to`
    qint64 firstPart;
    qint64 lastPart;  // overlap of piece first + inner + 1 (0 when there is none)
};

std::vector<Span> spansFor(int from, int to)
{
    std::vector<Span> spans(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i) {
        const qint64 lo = qint64(i) * from;
        const qint64 hi = lo + from;
        const int first = int(lo / to);
        const int last = int((hi - 1) / to);
        Span& s = spans[std::size_t(i)];
        s.first = first;
        if (first == last) {
            s.inner = 0;
            s.firstPart = from;
            s.lastPart = 0;
        } else {
            s.inner = last - first - 1;
            s.firstPart = qint64(first + 1) * to - lo;
            s.lastPart = hi - qint64(last) * to;
        }
    }
    return spans;
}

/// Reduces a picture row by row: rows go in top to bottom, each of `Channels` bytes a pixel
/// (B, G, R or B, G, R, A), and come out averaged into a 32-bit picture.
template<int Channels>
class AreaReducer
{
public:
    AreaReducer(QSize from, QSize to, QImage::Format outputFormat)
        : m_from(from), m_to(to), m_columns(spansFor(from.width(), to.width())),
          m_row(std::size_t(to.width()) * Channels), m_current(m_row.size()), m_next(m_row.size()),
          m_output(to, outputFormat)
    {
        // Horizontal sums are kept with 8 fractional bits: value * 256 / from.width().
        m_columnScale = (quint64(1) << 40) / quint64(from.width());
    }

    bool ok() const { return !m_output.isNull(); }

    void addRow(const unsigned char* src)
    {
        reduceRow(src);
        // This source row covers [lo, hi) in units of 1/to.height() of a source row; output row
        // m_outRow covers [m_outRow * from, (m_outRow + 1) * from).
        const qint64 lo = qint64(m_inRow) * m_to.height();
        const qint64 hi = lo + m_to.height();
        const qint64 rowEnd = qint64(m_outRow + 1) * m_from.height();
        ++m_inRow;
        if (hi <= rowEnd) {
            accumulate(m_current, m_to.height());
            if (hi == rowEnd)
                finishRow();
        } else {
            accumulate(m_current, rowEnd - lo);
            accumulate(m_next, hi - rowEnd);
            finishRow();
        }
    }

    QImage result() { return m_output; }

private:
    void reduceRow(const unsigned char* src)
    {
        const qint64 full = m_to.width();
        for (int x = 0; x < m_to.width(); ++x) {
            const Span& s = m_columns[std::size_t(x)];
            const unsigned char* p = src + std::size_t(s.first) * Channels;
            quint32 first[Channels];
            quint32 inner[Channels] = {};
            quint32 last[Channels] = {};
            for (int c = 0; c < Channels; ++c)
                first[c] = p[c];
            p += Channels;
            for (int i = 0; i < s.inner; ++i, p += Channels)
                for (int c = 0; c < Channels; ++c)
                    inner[c] += p[c];
            if (s.lastPart)
                for (int c = 0; c < Channels; ++c)
                    last[c] = p[c];
            for (int c = 0; c < Channels; ++c) {
                const quint64 sum = quint64(first[c]) * quint64(s.firstPart)
                                    + quint64(inner[c]) * quint64(full)
                                    + quint64(last[c]) * quint64(s.lastPart);
                m_row[std::size_t(x) * Channels + c] = quint32((sum * m_columnScale) >> 32);
            }
        }
    }

    void accumulate(std::vector<quint64>& into, qint64 weight)
    {
        for (std::size_t i = 0; i < m_row.size(); ++i)
            into[i] += quint64(m_row[i]) * quint64(weight);
    }

    void finishRow()
    {
        const double scale = 1.0 / (256.0 * double(m_from.height()));
        auto* out = reinterpret_cast<quint32*>(m_output.scanLine(m_outRow));
        for (int x = 0; x < m_to.width(); ++x) {
            quint32 v[4] = {0, 0, 0, 255};
            for (int c = 0; c < Channels; ++c)
                v[c] = quint32(std::min(255.0, double(m_current[std::size_t(x) * Channels + c]) * scale + 0.5));
            out[x] = v[0] | (v[1] << 8) | (v[2] << 16) | (v[3] << 24);
        }
        std::swap(m_current, m_next);
        std::fill(m_next.begin(), m_next.end(), 0);
        ++m_outRow;
    }

    QSize m_from;
    QSize m_to;
    std::vector<Span> m_columns;
    quint64 m_columnScale = 0;
    std::vector<quint32> m_row;
    std::vector<quint64> m_current;
    std::vector<quint64> m_next;
    QImage m_output;
    int m_inRow = 0;
    int m_outRow = 0;
};

QImage reduce24(const QImage& picture, QSize size)
{
    AreaReducer<3> reducer(picture.size(), size, QImage::Format_RGB32);
    if (!reducer.ok())
        return {};
    for (int y = 0; y < picture.height(); ++y)
        reducer.addRow(picture.constScanLine(y));
    return reducer.result();
}

/// Reduces any other format a strip at a time through 32-bit rows.
QImage reduceInStrips(const QImage& picture, QSize size)
{
    const bool alpha = picture.hasAlphaChannel();
    const QImage::Format stripFormat = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    AreaReducer<4> reducer(picture.size(), size, stripFormat);
    if (!reducer.ok())
        return {};
    constexpr int kStrip = 64;
    for (int top = 0; top < picture.height(); top += kStrip) {
        const int count = std::min(kStrip, picture.height() - top);
        const QImage strip =
            picture.copy(0, top, picture.width(), count).convertToFormat(stripFormat);
        for (int y = 0; y < count; ++y)
            reducer.addRow(strip.constScanLine(y));
    }
    return reducer.result();
}

bool is32Bit(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
           || format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

QImage scaled(const QImage& picture, QSize size)
{
    if (picture.isNull() || size.isEmpty())
        return {};
    const bool reduction = size.width() <= picture.width() && size.height() <= picture.height();
    if (reduction && !is32Bit(picture.format())) {
        if (picture.format() == QImage::Format_BGR888)
            return reduce24(picture, size);
        return reduceInStrips(picture, size);
    }
    // 32-bit pictures, and enlargements (whose source is smaller than the result): Qt's own.
    const QImage source = is32Bit(picture.format())
                              ? picture
                              : picture.convertToFormat(picture.hasAlphaChannel()
                                                            ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_RGB32);
    return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace PictureScaling
