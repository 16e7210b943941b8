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
struct Span {
    int first;
    int inner; // fully covered pieces after `first`, each with overlap `to`
    qint64 firstPart;
    qint64 lastPart; // overlap of piece first + inner + 1 (0 when there is none)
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
///
/// The rows an output row covers are summed first, byte for byte across the whole width (a plain
/// loop the compiler turns into vector instructions); only then are the sums reduced across, once
/// per output row. Rows covered whole are added unweighted into 16-bit sums; the two rows that
/// straddle an output row's edges are added with their weights into 32-bit sums.
template <int Channels> class AreaReducer
{
public:
    AreaReducer(QSize from, QSize to, QImage::Format outputFormat)
        : m_from(from)
        , m_to(to)
        , m_columns(spansFor(from.width(), to.width()))
        , m_bytes(std::size_t(from.width()) * Channels)
        , m_inner(m_bytes)
        , m_edges(m_bytes)
        , m_nextEdges(m_bytes)
        , m_output(to, outputFormat)
        , m_scale(1.0 / (double(from.width()) * double(from.height())))
    { }

    bool ok() const { return !m_output.isNull(); }

    void addRow(const unsigned char* src)
    {
        // This source row covers [lo, hi) in units of 1/to.height() of a source row; the output
        // row being summed covers [m_outRow * from, (m_outRow + 1) * from).
        const qint64 lo = qint64(m_inRow) * m_to.height();
        const qint64 hi = lo + m_to.height();
        const qint64 rowEnd = qint64(m_outRow + 1) * m_from.height();
        ++m_inRow;
        if (hi <= rowEnd) {
            addInner(src);
            if (hi == rowEnd)
                finishRow();
        } else {
            addWeighted(m_edges, src, quint32(rowEnd - lo));
            addWeighted(m_nextEdges, src, quint32(hi - rowEnd));
            finishRow();
        }
    }

    QImage result() { return m_output; }

private:
    static constexpr std::size_t kBlock = 32;
    /// Whole rows the 16-bit sums can take before they must be moved into the 32-bit ones.
    static constexpr int kMaxInnerRows = 256;

    // The sums and the source row never overlap; __restrict lets the compiler vectorize.
    void addInner(const unsigned char* __restrict src)
    {
        quint16* __restrict inner = m_inner.data();
        std::size_t i = 0;
        for (; i + kBlock <= m_bytes; i += kBlock)
            for (std::size_t k = 0; k < kBlock; ++k)
                inner[i + k] = quint16(inner[i + k] + src[i + k]);
        for (; i < m_bytes; ++i)
            inner[i] = quint16(inner[i] + src[i]);
        if (++m_innerRows == kMaxInnerRows)
            moveInnerToEdges();
    }

    void addWeighted(std::vector<quint32>& into, const unsigned char* __restrict src, quint32 weight)
    {
        quint32* __restrict sums = into.data();
        std::size_t i = 0;
        for (; i + kBlock <= m_bytes; i += kBlock)
            for (std::size_t k = 0; k < kBlock; ++k)
                sums[i + k] += weight * src[i + k];
        for (; i < m_bytes; ++i)
            sums[i] += weight * src[i];
    }

    void moveInnerToEdges()
    {
        const quint32 weight = quint32(m_to.height());
        quint32* __restrict edges = m_edges.data();
        const quint16* __restrict inner = m_inner.data();
        for (std::size_t i = 0; i < m_bytes; ++i)
            edges[i] += weight * inner[i];
        std::fill(m_inner.begin(), m_inner.end(), 0);
        m_innerRows = 0;
    }

    void finishRow()
    {
        moveInnerToEdges();
        // m_edges now holds, per byte, the row sums weighted in 1/to.height() of a row; they add
        // up to from.height() per output row. Reduce across: weights add up to from.width().
        const quint32* sums = m_edges.data();
        const quint64 full = quint64(m_to.width());
        auto* out = reinterpret_cast<quint32*>(m_output.scanLine(m_outRow));
        for (int x = 0; x < m_to.width(); ++x) {
            const Span& s = m_columns[std::size_t(x)];
            const quint32* p = sums + std::size_t(s.first) * Channels;
            quint64 first[Channels];
            quint64 inner[Channels] = {};
            quint64 last[Channels] = {};
            for (int c = 0; c < Channels; ++c)
                first[c] = p[c];
            p += Channels;
            for (int i = 0; i < s.inner; ++i, p += Channels)
                for (int c = 0; c < Channels; ++c)
                    inner[c] += p[c];
            if (s.lastPart)
                for (int c = 0; c < Channels; ++c)
                    last[c] = p[c];
            quint32 v[4] = {0, 0, 0, 255};
            for (int c = 0; c < Channels; ++c) {
                const quint64 sum = first[c] * quint64(s.firstPart) + inner[c] * full + last[c] * quint64(s.lastPart);
                v[c] = quint32(std::min(255.0, double(sum) * m_scale + 0.5));
            }
            out[x] = v[0] | (v[1] << 8) | (v[2] << 16) | (v[3] << 24);
        }
        std::swap(m_edges, m_nextEdges);
        std::fill(m_nextEdges.begin(), m_nextEdges.end(), 0);
        ++m_outRow;
    }

    QSize m_from;
    QSize m_to;
    std::vector<Span> m_columns;
    std::size_t m_bytes;
    std::vector<quint16> m_inner;
    int m_innerRows = 0;
    std::vector<quint32> m_edges;
    std::vector<quint32> m_nextEdges;
    QImage m_output;
    double m_scale;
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
        const QImage strip = picture.copy(0, top, picture.width(), count).convertToFormat(stripFormat);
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
        : picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_RGB32);
    return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace PictureScaling
