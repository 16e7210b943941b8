#pragma once

#include "backup/BackupError.h"

#include <QtGlobal>

#include <functional>

class QIODevice;
class QString;

/// The backup file format: exactly one zlib stream (RFC 1950) around deflate data, header 0x78 0x01,
/// deflated with level 1, window bits 15, memory level 8 and the default strategy where the data
/// shrinks and kept in stored blocks where it does not, ending with the big-endian Adler-32 of the
/// uncompressed data. Nothing precedes or follows the stream.
namespace BackupCompression {

/// The stream itself is damaged. Where that shows: in the deflate data or its header (at the
/// place read), data after the trailer (likewise), a checksum that does not match (somewhere in
/// the whole stream), or the end of the input before the trailer.
class StreamDamaged : public BackupError
{
public:
    enum class Where { Data, Trailing, Checksum, Truncated };
    StreamDamaged(const QString& reason, Where where)
        : BackupError(reason)
        , where(where)
    { }
    Where where;
};

/// The restore's working copy may not grow past this many bytes for a backup of `inputSize` bytes
/// whose working copy goes to `folder`: the folder's free space less a reserve, and a ratio to the
/// input (a larger output is a decompression bomb, not a backup of this program).
qint64 restoreOutputLimit(qint64 inputSize, const QString& folder);

/// Called with the number of uncompressed bytes consumed so far.
using Progress = std::function<void(qint64 bytesDone)>;

/// Input block size of the parallel compressor. Each block is packed on its own and ends on a byte
/// boundary, so the blocks concatenate into one stream. Within a block, runs of 64 KiB pieces whose
/// samples shrink are deflated, primed with the 32 KiB before them, and end with a sync flush; runs
/// that do not shrink (photographs) go in as stored deflate blocks, at the speed of a copy. A
/// backup that fits in one block is deflated whole: byte for byte what zlib itself writes. Any
/// inflater reads the stream.
constexpr qint64 kBlockSize = 1 << 20;

/// Compresses everything `src` delivers into `dst` as one backup stream. `threads` 0 uses every core
/// (at most 8). `maxOutput` (when >= 0) bounds the compressed size: the drive the backup goes to
/// has no more room, and DriveSpaceError stops the work as soon as the stream outgrows it.
/// Throws BackupError when reading or writing fails.
void CompressStream(QIODevice& src, QIODevice& dst, const Progress& progress = {}, int threads = 0,
                    qint64 maxOutput = -1);

/// Decompresses one backup stream from `src` into `dst`, reading the input in pieces of 256 KiB.
/// A bad header, corrupt deflate data, a truncated stream, a wrong Adler-32 or bytes after the
/// trailer throw BackupError; `maxOutput` (when >= 0) bounds the output size.
void DecompressStream(QIODevice& src, QIODevice& dst, qint64 maxOutput = -1);

/// Compresses the file `srcPath` into `dstPath` (created or replaced). The destination only appears
/// once it is complete; on failure no partial file is left.
void compressFile(const QString& srcPath, const QString& dstPath, const Progress& progress = {}, qint64 maxOutput = -1);

/// Decompresses the backup file `srcPath` into `dstPath` (created or replaced), within
/// restoreOutputLimit. On failure nothing is left at `dstPath`.
void decompressFile(const QString& srcPath, const QString& dstPath);

/// Reads the backup file and checks its stream (header, deflate data, Adler-32, nothing after it)
/// without keeping the output. Throws BackupError with the reason when it is damaged.
void VerifyFile(const QString& path);
/// The same check on a stream read from `src` to its end.
void VerifyStream(QIODevice& src);

} // namespace BackupCompression
