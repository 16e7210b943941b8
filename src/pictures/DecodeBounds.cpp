#include "DecodeBounds.h"

#include <QHash>
#include <QXmlStreamReader>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace DecodeBounds {

namespace {

// ---- JPEG ----

struct Component {
    int h = 1;
    int v = 1;
};

struct Frame {
    bool seen = false;
    bool progressive = false;
    qint64 width = 0;
    qint64 height = 0;
    std::vector<Component> components;
};

bool isFrameMarker(unsigned char marker)
{
    // SOF0…SOF15, less DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

bool readFrame(const unsigned char* segment, qsizetype length, unsigned char marker, Frame& frame)
{
    if (length < 8)
        return false;
    frame.height = (qint64(segment[3]) << 8) | segment[4];
    frame.width = (qint64(segment[5]) << 8) | segment[6];
    const int count = segment[7];
    if (frame.width == 0 || frame.height == 0 || count < 1 || count > 4 || length < 8 + 3 * count)
        return false;
    for (int i = 0; i < count; ++i) {
        const unsigned char sampling = segment[8 + 3 * i + 1];
        Component c{sampling >> 4, sampling & 0x0f};
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)
            return false;
        frame.components.push_back(c);
    }
    frame.progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
    frame.seen = true;
    return true;
}

/// The bytes libjpeg keeps for the coefficients of every block of the picture (as
/// jdcoefct.c sizes its whole-image buffer: each component's blocks padded to its sampling).
qint64 coefficientBytes(const Frame& frame)
{
    int maxH = 1;
    int maxV = 1;
    for (const Component& c : frame.components) {
        maxH = std::max(maxH, c.h);
        maxV = std::max(maxV, c.v);
    }
    auto roundUp = [](qint64 value, qint64 step) { return (value + step - 1) / step * step; };
    qint64 total = 0;
    for (const Component& c : frame.components) {
        const qint64 across = (frame.width * c.h + maxH * 8 - 1) / (maxH * 8);
        const qint64 down = (frame.height * c.v + maxV * 8 - 1) / (maxV * 8);
        total += roundUp(across, c.h) * roundUp(down, c.v) * 64 * 2;
    }
    return total;
}

/// Where the next marker starts at or after `at` (its 0xff), stepping over what libjpeg steps
/// over between segments: bytes other than 0xff, and 0xff 0x00. -1 when there is none.
qsizetype nextMarker(const unsigned char* d, qsizetype size, qsizetype at)
{
    while (at < size) {
        const auto* hit = static_cast<const unsigned char*>(std::memchr(d + at, 0xff, std::size_t(size - at)));
        if (!hit)
            return -1;
        qsizetype p = hit - d;
        while (p + 1 < size && d[p + 1] == 0xff)
            ++p; // fill bytes
        if (p + 1 >= size)
            return -1;
        if (d[p + 1] != 0x00)
            return p;
        at = p + 2;
    }
    return -1;
}

/// The end of a scan's entropy-coded data from `at`: the next marker other than a restart
/// marker (0xff 0x00 is a data byte 0xff). -1 when the data runs to the end.
qsizetype endOfScan(const unsigned char* d, qsizetype size, qsizetype at)
{
    for (;;) {
        const qsizetype p = nextMarker(d, size, at);
        if (p < 0)
            return -1;
        if (d[p + 1] >= 0xd0 && d[p + 1] <= 0xd7) {
            at = p + 2;
            continue;
        }
        return p;
    }
}

// ---- SVG ----

/// The document of a gzip-compressed SVG, no longer than kMaxSvgBytes + 1 (so a longer one shows
/// as too long); empty when the stream is damaged.
QByteArray inflated(const QByteArray& bytes)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return {};
    QByteArray out(qsizetype(kMaxSvgBytes) + 1, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    int result = Z_OK;
    while (result == Z_OK && stream.avail_out > 0)
        result = inflate(&stream, Z_NO_FLUSH);
    const qsizetype produced = out.size() - qsizetype(stream.avail_out);
    inflateEnd(&stream);
    if (result != Z_STREAM_END && stream.avail_out > 0)
        return {};
    out.truncate(produced);
    return out;
}

struct Element {
    int parent = -1;
    QString useTarget; // the id a <use> repeats
};

/// The elements drawn once every <use> is expanded, counted up to `cap` + 1; -1 for a <use> that
/// ends up repeating itself.
qint64 expandedCount(const std::vector<Element>& elements, const QHash<QString, int>& ids, qint64 cap)
{
    const std::size_t n = elements.size();
    std::vector<std::vector<int>> children(n);
    std::vector<int> roots;
    for (std::size_t i = 0; i < n; ++i) {
        if (elements[i].parent < 0)
            roots.push_back(int(i));
        else
            children[std::size_t(elements[i].parent)].push_back(int(i));
    }
    auto dependencies = [&](int i) {
        std::vector<int> deps = children[std::size_t(i)];
        if (!elements[std::size_t(i)].useTarget.isNull()) {
            const auto target = ids.constFind(elements[std::size_t(i)].useTarget);
            if (target != ids.constEnd())
                deps.push_back(*target);
        }
        return deps;
    };
    enum State : char { Unseen, Open, Done };
    std::vector<State> state(n, Unseen);
    std::vector<qint64> count(n, 0);
    qint64 total = 0;
    for (int root : roots) {
        std::vector<int> stack{root};
        while (!stack.empty()) {
            const int i = stack.back();
            if (state[std::size_t(i)] == Done) {
                stack.pop_back();
            } else if (state[std::size_t(i)] == Unseen) {
                state[std::size_t(i)] = Open;
                for (int dep : dependencies(i)) {
                    if (state[std::size_t(dep)] == Open)
                        return -1;
                    if (state[std::size_t(dep)] == Unseen)
                        stack.push_back(dep);
                }
            } else {
                qint64 sum = 1;
                for (int dep : dependencies(i))
                    sum = std::min(cap + 1, sum + count[std::size_t(dep)]);
                count[std::size_t(i)] = sum;
                state[std::size_t(i)] = Done;
                stack.pop_back();
            }
        }
        total = std::min(cap + 1, total + count[std::size_t(root)]);
    }
    return total;
}

} // namespace

Verdict checkJpeg(const QByteArray& bytes, qint64 memoryLimit)
{
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 2 || d[0] != 0xff || d[1] != 0xd8)
        return Verdict::Fine;
    Frame frame;
    int scans = 0;
    qsizetype at = 2;
    for (;;) {
        const qsizetype p = nextMarker(d, size, at);
        if (p < 0)
            return Verdict::Damaged; // no end-of-image marker
        const unsigned char marker = d[p + 1];
        at = p + 2;
        if (marker == 0xd9) {
            if (scans == 0)
                return Verdict::Damaged; // ends before any picture data
            break;
        }
        if (marker == 0xd8)
            return Verdict::Damaged;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue; // markers without a length
        if (at + 2 > size)
            return Verdict::Damaged;
        const qsizetype length = (qsizetype(d[at]) << 8) | d[at + 1];
        if (length < 2 || at + length > size)
            return Verdict::Damaged;
        if (isFrameMarker(marker)) {
            if (frame.seen || !readFrame(d + at, length, marker, frame))
                return Verdict::Damaged;
        } else if (marker == 0xda) {
            if (!frame.seen)
                return Verdict::Damaged;
            if (++scans > kMaxJpegScans)
                return Verdict::TooLarge;
            at = endOfScan(d, size, at + length);
            if (at < 0)
                return Verdict::Damaged;
            continue;
        }
        at += length;
    }
    const qint64 pixels = frame.width * frame.height;
    qint64 memory = pixels * (frame.components.size() == 1 ? 1 : 4);
    // A progressive or multi-scan picture is decoded through the coefficients of the whole
    // picture, also when only a reduction of it is asked for.
    if (frame.progressive || scans > 1)
        memory += coefficientBytes(frame);
    return memory > memoryLimit ? Verdict::TooLarge : Verdict::Fine;
}

Verdict checkSvg(const QByteArray& bytes, qint64* drawnElements)
{
    if (bytes.size() > kMaxSvgBytes * 64)
        return Verdict::TooLarge;
    const bool compressed = bytes.startsWith("\x1f\x8b");
    const QByteArray text = compressed ? inflated(bytes) : bytes;
    if (compressed && text.isEmpty())
        return Verdict::Damaged;
    if (text.size() > kMaxSvgBytes)
        return Verdict::TooLarge;
    // Entities could spell out markup this check never sees as such.
    if (text.contains("<!ENTITY"))
        return Verdict::Refused;

    QXmlStreamReader xml(text);
    std::vector<Element> elements;
    QHash<QString, int> ids;
    int open = -1;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            if (!xml.entityDeclarations().isEmpty())
                return Verdict::Refused;
            break;
        case QXmlStreamReader::EntityReference:
            return Verdict::Refused;
        case QXmlStreamReader::StartElement: {
            if (qint64(elements.size()) >= kMaxSvgElements)
                return Verdict::TooLarge;
            // An <image> reads the file it names, or decodes a picture of its own, outside these
            // bounds; the element's name is compared without its namespace, as Qt's reader does.
            if (xml.name() == QLatin1String("image"))
                return Verdict::Refused;
            Element element;
            element.parent = open;
            const bool isUse = xml.name() == QLatin1String("use");
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (attribute.name() == QLatin1String("href")) {
                    const QStringView target = attribute.value().trimmed();
                    if (!target.startsWith(u'#'))
                        return Verdict::Refused;
                    if (isUse)
                        element.useTarget = target.mid(1).toString();
                } else if (attribute.name() == QLatin1String("id")) {
                    ids.insert(attribute.value().toString(), int(elements.size()));
                }
            }
            elements.push_back(element);
            open = int(elements.size()) - 1;
            break;
        }
        case QXmlStreamReader::EndElement:
            open = open >= 0 ? elements[std::size_t(open)].parent : -1;
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        return Verdict::Damaged;
    const qint64 drawn = expandedCount(elements, ids, kMaxSvgElements);
    if (drawn < 0)
        return Verdict::Refused;
    if (drawnElements)
        *drawnElements = drawn;
    return drawn > kMaxSvgElements ? Verdict::TooLarge : Verdict::Fine;
}

} // namespace DecodeBounds
