#include "BackupCompression.h"

#include "backup/BackupError.h"
#include "FileReplace.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <QFile>
#include <QIODevice>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace BackupCompression {

namespace {

constexpr unsigned char kHeader[2] = {0x78, 0x01};
constexpr int kLevel = 1;
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;
constexpr size_t kWindowSize = size_t(1) << kWindowBits;
constexpr qint64 kInputPiece = 256 << 10; // decompression reads the input this many bytes at a time
constexpr size_t kOutputChunk = 1 << 20; // decompressed bytes handed on at once
constexpr size_t kPieceSize = 64 << 10; // the compressor decides between deflated and stored per piece
constexpr size_t kSampleSize = 2 << 10; // bytes of a piece tried at two places

quint32 adler32Of(quint32 adler, const unsigned char* data, size_t len)
{
    // libdeflate's vectorised Adler-32 is several times faster than zlib's on large blocks.
    return libdeflate_adler32(adler, data, len);
}

/// One block of the parallel compressor: its input, the 32 KiB before it, and its deflate output.
struct Slot {
    enum class State { Free, Queued, Done };
    std::vector<unsigned char> input;
    size_t inputLen = 0;
    std::vector<unsigned char> dictionary;
    size_t dictionaryLen = 0;
    bool last = false;
    std::vector<unsigned char> output;
    size_t outputLen = 0;
    quint32 adler = 1;
    bool failed = false;
    State state = State::Free;
};

/// Ordered block pipeline: the calling thread reads blocks and writes results in order, workers
/// deflate queued blocks. Each worker keeps one raw deflate stream and resets it per block.
class ParallelDeflater
{
public:
    ParallelDeflater(int threads)
        : m_slots(size_t(threads) * 2 + 2)
    {
        for (Slot& slot : m_slots) {
            slot.input.resize(size_t(kBlockSize));
            slot.dictionary.resize(kWindowSize);
            slot.output.resize(size_t(kBlockSize) + size_t(kBlockSize) / 64 + 1024);
        }
        for (int i = 0; i < threads; ++i)
            m_workers.emplace_back([this] { work(); });
    }

    ~ParallelDeflater()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
    }

    size_t slotCount() const { return m_slots.size(); }
    Slot& slot(qint64 index) { return m_slots[size_t(index % qint64(m_slots.size()))]; }

    void queue(Slot& s)
    {
        {
            std::lock_guard lock(m_mutex);
            s.state = Slot::State::Queued;
            m_queue.push_back(&s);
        }
        m_wake.notify_one();
    }

    void waitDone(Slot& s)
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return s.state == Slot::State::Done; });
    }

    void release(Slot& s)
    {
        std::lock_guard lock(m_mutex);
        s.state = Slot::State::Free;
    }

private:
    void work()
    {
        z_stream zs{};
        libdeflate_compressor* probe = libdeflate_alloc_compressor(1);
        const bool ready = probe != nullptr
            && deflateInit2(&zs, kLevel, Z_DEFLATED, -kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
        for (;;) {
            Slot* s = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    break;
                s = m_queue.front();
                m_queue.erase(m_queue.begin());
            }
            s->failed = !ready || !packBlock(zs, probe, *s);
            {
                std::lock_guard lock(m_mutex);
                s->state = Slot::State::Done;
            }
            m_done.notify_all();
        }
        if (ready)
            deflateEnd(&zs);
        libdeflate_free_compressor(probe);
    }

    /// Deflates the block as one piece with zlib: the output of a backup that fits in one block is
    /// exactly zlib's own stream.
    static bool deflateWhole(z_stream& zs, Slot& s)
    {
        s.outputLen = 0;
        return deflateRun(zs, s, s.input.data(), s.inputLen, s.dictionary.data(), s.dictionaryLen, s.last);
    }

    /// Deflates `len` bytes at `data`, primed with `dictionaryLen` bytes before them, appending to
    /// the block's output; ends with a sync flush (the output on a byte boundary) or, for the end of
    /// the stream, the final block.
    static bool deflateRun(z_stream& zs, Slot& s, const unsigned char* data, size_t len,
                           const unsigned char* dictionary, size_t dictionaryLen, bool final)
    {
        if (deflateReset(&zs) != Z_OK)
            return false;
        if (dictionaryLen > 0 && deflateSetDictionary(&zs, dictionary, uInt(dictionaryLen)) != Z_OK)
            return false;
        zs.next_in = const_cast<unsigned char*>(data);
        zs.avail_in = uInt(len);
        const int flush = final ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            if (s.output.size() - s.outputLen < 64)
                s.output.resize(s.output.size() * 2);
            zs.next_out = s.output.data() + s.outputLen;
            zs.avail_out = uInt(s.output.size() - s.outputLen);
            const int rc = deflate(&zs, flush);
            s.outputLen = s.output.size() - zs.avail_out;
            if (rc == Z_STREAM_END)
                return true;
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return false;
            // A sync flush is complete once all input is taken and output room is left over.
            if (!final && zs.avail_in == 0 && zs.avail_out > 0)
                return true;
        }
    }

    /// Appends `len` bytes as stored deflate blocks (each at most 65535 bytes); the last of them
    /// ends the stream when `final`. The output is on a byte boundary before and after.
    static void storeRun(Slot& s, const unsigned char* data, size_t len, bool final)
    {
        constexpr size_t kLargestStored = 65535;
        const size_t blocks = std::max<size_t>(1, (len + kLargestStored - 1) / kLargestStored);
        const size_t needed = s.outputLen + len + blocks * 5;
        if (s.output.size() < needed)
            s.output.resize(needed);
        unsigned char* out = s.output.data() + s.outputLen;
        size_t left = len;
        do {
            const size_t n = std::min(left, kLargestStored);
            left -= n;
            *out++ = (final && left == 0) ? 1 : 0; // BFINAL, BTYPE 00 (stored), padding to the byte
            *out++ = uchar(n);
            *out++ = uchar(n >> 8);
            *out++ = uchar(~n);
            *out++ = uchar(~n >> 8);
            std::memcpy(out, data, n);
            out += n;
            data += n;
        } while (left > 0);
        s.outputLen = size_t(out - s.output.data());
    }

    /// Whether the piece is worth deflating: samples of it must shrink by at least an eighth at the
    /// fastest level. Photographs (JPEG and the like) shrink by a fraction of a percent and are
    /// stored instead, at the speed of a copy.
    static bool pieceShrinks(libdeflate_compressor* probe, const unsigned char* data, size_t len)
    {
        unsigned char sample[2 * kSampleSize];
        size_t sampleLen = 0;
        if (len <= sizeof sample) {
            std::memcpy(sample, data, len);
            sampleLen = len;
        } else {
            std::memcpy(sample, data + len / 4, kSampleSize);
            std::memcpy(sample + kSampleSize, data + len * 3 / 4 - kSampleSize, kSampleSize);
            sampleLen = sizeof sample;
        }
        if (sampleLen < 64)
            return true;
        unsigned char packed[2 * kSampleSize];
        return libdeflate_deflate_compress(probe, sample, sampleLen, packed, sampleLen - sampleLen / 8) != 0;
    }

    /// Packs a block piece by piece: runs of pieces that shrink are deflated (primed with the 32 KiB
    /// before them), runs that do not are stored. One stream either way.
    static bool packBlock(z_stream& zs, libdeflate_compressor* probe, Slot& s)
    {
        s.adler = adler32Of(1, s.input.data(), s.inputLen);
        s.outputLen = 0;
        if (s.last && s.dictionaryLen == 0) // the whole stream is this one block
            return deflateWhole(zs, s);
        if (s.inputLen == 0) { // the end of the stream right after a full block
            storeRun(s, s.input.data(), 0, s.last);
            return true;
        }
        const unsigned char* in = s.input.data();
        size_t runStart = 0;
        bool runShrinks = pieceShrinks(probe, in, std::min(kPieceSize, s.inputLen));
        for (size_t pos = 0;;) {
            pos = std::min(pos + kPieceSize, s.inputLen);
            const bool atEnd = pos == s.inputLen;
            const bool nextShrinks = !atEnd && pieceShrinks(probe, in + pos, std::min(kPieceSize, s.inputLen - pos));
            if (!atEnd && nextShrinks == runShrinks)
                continue;
            const bool final = s.last && atEnd;
            if (runShrinks) {
                // The 32 KiB before the run: from this block, topped up from the one before it.
                unsigned char window[kWindowSize];
                const size_t fromHere = std::min(runStart, kWindowSize);
                const size_t fromBefore = std::min(kWindowSize - fromHere, s.dictionaryLen);
                std::memcpy(window, s.dictionary.data() + s.dictionaryLen - fromBefore, fromBefore);
                std::memcpy(window + fromBefore, in + runStart - fromHere, fromHere);
                if (!deflateRun(zs, s, in + runStart, pos - runStart, window, fromBefore + fromHere, final))
                    return false;
            } else {
                storeRun(s, in + runStart, pos - runStart, final);
            }
            if (atEnd)
                return true;
            runStart = pos;
            runShrinks = nextShrinks;
        }
    }

    std::vector<Slot> m_slots;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<Slot*> m_queue;
    bool m_stop = false;
};

/// Reads until `len` bytes are in or the device has no more; returns the count.
size_t readFully(QIODevice& src, unsigned char* buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        const qint64 n = src.read(reinterpret_cast<char*>(buf) + got, qint64(len - got));
        if (n < 0)
            throw BackupError(QStringLiteral("cannot read the source: %1").arg(src.errorString()));
        if (n == 0)
            break;
        got += size_t(n);
    }
    return got;
}

void writeAll(QIODevice& dst, const void* data, size_t len)
{
    if (len > 0 && dst.write(static_cast<const char*>(data), qint64(len)) != qint64(len))
        throw BackupError(QStringLiteral("cannot write the destination: %1").arg(dst.errorString()));
}

/// Output that is checked and dropped (stream verification).
class DiscardingSink
{
public:
    unsigned char* buffer() { return m_buffer.data(); }
    void push(size_t) { }
    void finish() { }

private:
    std::vector<unsigned char> m_buffer = std::vector<unsigned char>(kOutputChunk);
};

/// Output written to a device by a thread of its own, so that writing (on Linux mostly the page
/// cache taking fresh pages) overlaps the decompression. Chunks go out in order; a failed write is
/// reported by the next `push` or by `finish`.
class AsyncWritingSink
{
public:
    explicit AsyncWritingSink(QIODevice& dst)
        : m_dst(dst)
    {
        for (auto& chunk : m_chunks)
            chunk.data.resize(kOutputChunk);
        m_writer = std::thread([this] { writeLoop(); });
    }
    ~AsyncWritingSink()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_writer.join();
    }

    unsigned char* buffer() { return m_chunks[m_fill].data.data(); }

    void push(size_t len)
    {
        std::unique_lock lock(m_mutex);
        throwIfFailed();
        m_chunks[m_fill].len = len;
        m_chunks[m_fill].full = true;
        m_fill = (m_fill + 1) % m_chunks.size();
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_chunks[m_fill].full || m_failed; });
        throwIfFailed();
    }

    void finish()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            return m_failed || std::none_of(m_chunks.begin(), m_chunks.end(), [](const Chunk& c) { return c.full; });
        });
        throwIfFailed();
    }

private:
    struct Chunk {
        std::vector<unsigned char> data;
        size_t len = 0;
        bool full = false;
    };

    void throwIfFailed() const
    {
        if (m_failed)
            throw BackupError(QStringLiteral("cannot write the destination: %1").arg(m_error));
    }

    void writeLoop()
    {
        size_t next = 0;
        for (;;) {
            Chunk* chunk = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || m_chunks[next].full; });
                if (m_stop || m_failed)
                    return;
                chunk = &m_chunks[next];
            }
            const bool ok = m_dst.write(reinterpret_cast<const char*>(chunk->data.data()), qint64(chunk->len))
                == qint64(chunk->len);
            {
                std::lock_guard lock(m_mutex);
                if (!ok) {
                    m_failed = true;
                    m_error = m_dst.errorString();
                }
                chunk->full = false;
            }
            m_changed.notify_all();
            next = (next + 1) % m_chunks.size();
        }
    }

    QIODevice& m_dst;
    std::array<Chunk, 3> m_chunks;
    size_t m_fill = 0;
    std::thread m_writer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    bool m_failed = false;
    QString m_error;
};

/// Inflates one backup stream from `src` into the sink's buffers, one chunk at a time.
template <typename Sink> void inflateStream(QIODevice& src, qint64 maxOutput, Sink& sink)
{
    enum class Stage { Header, Body, Trailer, End };
    Stage stage = Stage::Header;
    unsigned char header[2];
    unsigned char trailer[4];
    int collected = 0;
    quint32 adler = 1;
    qint64 produced = 0;

    z_stream zs{};
    bool zsReady = false;
    struct Cleanup {
        z_stream& zs;
        bool& ready;
        ~Cleanup()
        {
            if (ready)
                inflateEnd(&zs);
        }
    } cleanup{zs, zsReady};

    unsigned char* out = sink.buffer();
    size_t outLen = 0;
    auto flushOut = [&] {
        if (outLen == 0)
            return;
        adler = adler32Of(adler, out, outLen);
        produced += qint64(outLen);
        if (maxOutput >= 0 && produced > maxOutput)
            throw BackupError(
                QStringLiteral("cannot write the decompressed data: more than the %1 bytes allowed").arg(maxOutput));
        sink.push(outLen);
        out = sink.buffer();
        outLen = 0;
    };

    std::vector<unsigned char> input(kInputPiece);
    unsigned char* piece = input.data();
    for (;;) {
        const qint64 n = src.read(reinterpret_cast<char*>(piece), kInputPiece);
        if (n < 0)
            throw BackupError(QStringLiteral("cannot read the backup file: %1").arg(src.errorString()));
        if (n == 0)
            break;
        size_t pos = 0;
        while (pos < size_t(n)) {
            switch (stage) {
            case Stage::Header: {
                header[collected++] = piece[pos++];
                if (collected < 2)
                    break;
                const unsigned cmf = header[0], flg = header[1];
                if ((cmf & 0x0f) != Z_DEFLATED || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0)
                    throw StreamDamaged(QStringLiteral("not a zlib stream (bad header)"), StreamDamaged::Where::Data);
                if (flg & 0x20)
                    throw StreamDamaged(QStringLiteral("zlib stream with a preset dictionary"),
                                        StreamDamaged::Where::Data);
                // Honour the window the header announces: a reference further back is corrupt.
                if (inflateInit2(&zs, -int((cmf >> 4) + 8)) != Z_OK)
                    throw BackupError(QStringLiteral("cannot start decompression"));
                zsReady = true;
                stage = Stage::Body;
                collected = 0;
                break;
            }
            case Stage::Body: {
                zs.next_in = piece + pos;
                zs.avail_in = uInt(size_t(n) - pos);
                int rc = Z_OK;
                do {
                    zs.next_out = out + outLen;
                    zs.avail_out = uInt(kOutputChunk - outLen);
                    rc = inflate(&zs, Z_NO_FLUSH);
                    outLen = kOutputChunk - zs.avail_out;
                    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
                        throw StreamDamaged(QStringLiteral("damaged compressed data: %1")
                                                .arg(QString::fromLatin1(zs.msg ? zs.msg : "error")),
                                            StreamDamaged::Where::Data);
                    if (outLen == kOutputChunk)
                        flushOut();
                } while (rc != Z_STREAM_END && zs.avail_in > 0);
                pos = size_t(n) - zs.avail_in;
                if (rc == Z_STREAM_END) {
                    flushOut();
                    stage = Stage::Trailer;
                }
                break;
            }
            case Stage::Trailer:
                trailer[collected++] = piece[pos++];
                if (collected == 4) {
                    const quint32 stored = (quint32(trailer[0]) << 24) | (quint32(trailer[1]) << 16)
                        | (quint32(trailer[2]) << 8) | quint32(trailer[3]);
                    if (stored != adler)
                        throw StreamDamaged(QStringLiteral("checksum mismatch (damaged data)"),
                                            StreamDamaged::Where::Checksum);
                    stage = Stage::End;
                }
                break;
            case Stage::End:
                throw StreamDamaged(QStringLiteral("unexpected data after the end of the stream"),
                                    StreamDamaged::Where::Trailing);
            }
        }
    }
    if (stage != Stage::End)
        throw StreamDamaged(QStringLiteral("the compressed file is truncated"), StreamDamaged::Where::Truncated);
}

} // namespace

void CompressStream(QIODevice& src, QIODevice& dst, const Progress& progress, int threads, qint64 maxOutput)
{
    if (threads <= 0) // every core, within reason: each worker holds two blocks of buffers
        threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    ParallelDeflater deflater(threads);

    writeAll(dst, kHeader, sizeof kHeader);
    quint32 adler = 1;
    qint64 consumed = 0;
    qint64 nextRead = 0, nextWrite = 0;
    bool pendingFull = false; // the newest block filled up; whether it is the last is not yet known
    bool atEnd = false;

    auto writeOne = [&] {
        Slot& s = deflater.slot(nextWrite);
        deflater.waitDone(s);
        if (s.failed)
            throw BackupError(QStringLiteral("compression failed"));
        if (maxOutput >= 0 && dst.pos() + qint64(s.outputLen) + 4 > maxOutput)
            throw DriveSpaceError(QStringLiteral("the backup outgrows the room on the drive"));
        writeAll(dst, s.output.data(), s.outputLen);
        adler = quint32(adler32_combine(adler, s.adler, z_off_t(s.inputLen)));
        consumed += qint64(s.inputLen);
        deflater.release(s);
        ++nextWrite;
        if (progress)
            progress(consumed);
    };

    for (;;) {
        while (!atEnd && nextRead - nextWrite < qint64(deflater.slotCount())) {
            Slot& s = deflater.slot(nextRead);
            s.inputLen = readFully(src, s.input.data(), s.input.size());
            if (pendingFull) {
                Slot& previous = deflater.slot(nextRead - 1);
                pendingFull = false;
                if (s.inputLen == 0) { // the previous block was the end of the input
                    previous.last = true;
                    deflater.queue(previous);
                    atEnd = true;
                    break;
                }
                previous.last = false;
                deflater.queue(previous);
                const size_t tail = std::min(previous.inputLen, kWindowSize);
                std::memcpy(s.dictionary.data(), previous.input.data() + previous.inputLen - tail, tail);
                s.dictionaryLen = tail;
            } else {
                s.dictionaryLen = 0;
            }
            ++nextRead;
            if (s.inputLen < s.input.size()) {
                s.last = true;
                deflater.queue(s);
                atEnd = true;
            } else {
                pendingFull = true;
            }
        }
        if (nextWrite == nextRead)
            break;
        writeOne();
    }

    const unsigned char trailer[4] = {uchar(adler >> 24), uchar(adler >> 16), uchar(adler >> 8), uchar(adler)};
    writeAll(dst, trailer, sizeof trailer);
}

void DecompressStream(QIODevice& src, QIODevice& dst, qint64 maxOutput)
{
    AsyncWritingSink sink(dst);
    inflateStream(src, maxOutput, sink);
    sink.finish();
}

qint64 restoreOutputLimit(qint64 inputSize, const QString& folder)
{
    // Room left on the working file system for everything else, and the most this program's backups
    // inflate to: pictures hardly compress, a register of texts a few times, freed (zeroed) pages
    // well; small backups may always reach the floor.
    constexpr qint64 kReserve = qint64(16) << 20;
    constexpr qint64 kRatio = 100;
    constexpr qint64 kFloor = qint64(64) << 20;
    qint64 limit
        = std::max(kFloor,
                   inputSize > (std::numeric_limits<qint64>::max() / kRatio) ? std::numeric_limits<qint64>::max()
                                                                             : inputSize * kRatio);
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() >= 0)
        limit = std::min(limit, std::max<qint64>(0, storage.bytesAvailable() - kReserve));
    return limit;
}

void compressFile(const QString& srcPath, const QString& dstPath, const Progress& progress, qint64 maxOutput)
{
    QFile src;
    openRegularFile(src, srcPath, -1, true);
    FileReplace out(dstPath);
    CompressStream(src, out.device(), progress, 0, maxOutput);
    out.commit(false);
}

void decompressFile(const QString& srcPath, const QString& dstPath)
{
    QFile src;
    openRegularFile(src, srcPath, -1, true);
    FileReplace out(dstPath);
    DecompressStream(src, out.device(), restoreOutputLimit(src.size(), QFileInfo(dstPath).absolutePath()));
    out.commit(false);
}

void VerifyFile(const QString& path)
{
    QFile src;
    openRegularFile(src, path, -1, true);
    VerifyStream(src);
}

void VerifyStream(QIODevice& src)
{
    DiscardingSink sink;
    inflateStream(src, -1, sink);
}

} // namespace BackupCompression
