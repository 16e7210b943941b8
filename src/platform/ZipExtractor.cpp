/*
 * Unpacks a zip archive into a folder as a whole, using libzip. extractAll opens the archive with
 * consistency checks, and collectEntries reads and checks every entry's name, Unix file type and
 * executable bits before anything is written. Each entry is then written into a hidden staging
 * folder beside the target, and only when all of them are written does the staging folder replace
 * the target. The first failure returns a Result with a status, a reason and the entry's name; a
 * failure while writing leaves the target as it was, and QTemporaryDir deletes the staging folder.
 */
#include "ZipExtractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryDir>

#include <zip.h>

#include <sys/stat.h>

#include <memory>
#include <optional>

namespace {

// zip_discard closes the archive without writing anything back; the file deleter closes an entry
// stream on every early return of writeFile.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;

// What collectEntries learns of one entry; index is libzip's position, used by writeFile to open
// the data again.
struct Entry {
    zip_uint64_t index = 0;
    QString name;
    bool isDirectory = false;
    bool hasSize = false;
    zip_uint64_t size = 0;
    QFileDevice::Permissions permissions;
};

// rw-r--r-- (0644) for files; folders add the three execute bits (0755).
constexpr QFileDevice::Permissions DefaultFilePermissions
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions DefaultDirPermissions
    = DefaultFilePermissions | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

// Callers return this Result at once, so the first problem ends the extraction.
ZipExtractor::Result failure(ZipExtractor::Status status, const QString& reason, const QString& entry = {})
{
    ZipExtractor::Result result;
    result.status = status;
    result.reason = reason;
    result.entry = entry;
    return result;
}

// zip_open reports a failure only as a code; a zip_error_t built from that code gives libzip's
// text and is then released.
QString openErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

/// Reads the entry table and refuses the archive when any entry is unsafe.
std::optional<ZipExtractor::Result> collectEntries(zip_t* archive, QList<Entry>& entries)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        return failure(ZipExtractor::Status::OpenFailed, QStringLiteral("cannot read the entry table"));
    entries.reserve(qsizetype(count));
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        // ZIP_FL_ENC_GUESS has libzip return names in UTF-8, converting names that are not stored
        // as UTF-8.
        const char* rawName = zip_get_name(archive, i, ZIP_FL_ENC_GUESS);
        if (!rawName)
            return failure(ZipExtractor::Status::OpenFailed, QString::fromLocal8Bit(zip_strerror(archive)));
        Entry entry;
        entry.index = i;
        entry.name = QString::fromUtf8(rawName);
        // A trailing slash is the only sign of a folder entry used here.
        entry.isDirectory = entry.name.endsWith(QLatin1Char('/'));
        // One bad name refuses the whole archive before any file is written.
        if (!ZipExtractor::isSafeEntryName(entry.name))
            return failure(ZipExtractor::Status::UnsafeEntry, QStringLiteral("unsafe entry name"), entry.name);

        entry.permissions = DefaultFilePermissions;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // Only entries made on Unix carry a mode, in the upper 16 bits of the external attributes;
        // e.g. 0x81ED0000 gives mode 0100755: a plain file with all three execute bits set.
        if (zip_file_get_external_attributes(archive, i, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
            const mode_t mode = mode_t(attributes >> 16);
            const mode_t type = mode & S_IFMT;
            // Only plain files and folders; a link could point anywhere, special files have no place here.
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                return failure(ZipExtractor::Status::UnsafeEntry, QStringLiteral("entry is a link or special file"),
                               entry.name);
            // Only the execute bits are copied; read and write stay at the defaults, so the
            // archive never grants write permission to group or others.
            if (mode & S_IXUSR)
                entry.permissions |= QFileDevice::ExeOwner;
            if (mode & S_IXGRP)
                entry.permissions |= QFileDevice::ExeGroup;
            if (mode & S_IXOTH)
                entry.permissions |= QFileDevice::ExeOther;
        }

        zip_stat_t stat;
        zip_stat_init(&stat);
        // The size is recorded only when libzip reports it; writeFile compares the bytes it read
        // with it.
        if (zip_stat_index(archive, i, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
            entry.hasSize = true;
            entry.size = stat.size;
        }
        entries.append(entry);
    }
    return std::nullopt;
}

std::optional<ZipExtractor::Result> writeFile(zip_t* archive, const Entry& entry, const QString& destination)
{
    ZipFilePtr source(zip_fopen_index(archive, entry.index, 0));
    if (!source)
        return failure(ZipExtractor::Status::ReadFailed, QString::fromLocal8Bit(zip_strerror(archive)), entry.name);

    QFile out(destination);
    // NewOnly: an archive naming the same file twice is refused rather than overwriting.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, entry.permissions))
        return failure(ZipExtractor::Status::WriteFailed, out.errorString(), entry.name);

    // One 64 KiB buffer for every read; it is left unfilled because zip_fread writes each byte
    // before it is used.
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    zip_uint64_t total = 0;
    for (;;) {
        // zip_fread returns the bytes read, 0 at the end of the data and -1 on error.
        const zip_int64_t got = zip_fread(source.get(), buffer.data(), zip_uint64_t(buffer.size()));
        if (got < 0)
            return failure(ZipExtractor::Status::ReadFailed, QString::fromLocal8Bit(zip_file_strerror(source.get())),
                           entry.name);
        if (got == 0)
            break;
        total += zip_uint64_t(got);
        if (out.write(buffer.constData(), got) != got)
            return failure(ZipExtractor::Status::WriteFailed, out.errorString(), entry.name);
    }
    // Data that ends before or after the recorded size counts as a read failure.
    if (entry.hasSize && total != entry.size)
        return failure(ZipExtractor::Status::ReadFailed, QStringLiteral("entry size mismatch"), entry.name);
    // release() hands the stream to this call so that its result, which reports damaged data, can
    // be checked; the deleter would ignore that result.
    if (zip_fclose(source.release()) != 0)
        return failure(ZipExtractor::Status::ReadFailed, QStringLiteral("entry data damaged"), entry.name);
    // Buffered data is written by flush and close; checking error() after close also catches a
    // failed close.
    if (!out.flush())
        return failure(ZipExtractor::Status::WriteFailed, out.errorString(), entry.name);
    out.close();
    if (out.error() != QFileDevice::NoError)
        return failure(ZipExtractor::Status::WriteFailed, out.errorString(), entry.name);
    return std::nullopt;
}

/// Puts the finished staging folder in place of \a targetDir.
bool replaceTarget(const QString& staging, const QString& targetDir)
{
    // isSymLink is tested first, so a link, even one to a folder, is removed as a link.
    const QFileInfo target(targetDir);
    if (target.isSymLink() || (target.exists() && !target.isDir())) {
        // Remove the link itself; never follow it into whatever it points at.
        if (!QFile::remove(targetDir))
            return false;
    } else if (target.exists() && !QDir(targetDir).removeRecursively()) {
        return false;
    }
    // rename works only within one file system, so the staging folder is made beside the target.
    return QDir().rename(staging, targetDir);
}

} // namespace

bool ZipExtractor::isSafeEntryName(const QString& name)
{
    // Absolute names, backslashes and NUL characters are refused.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return false;
    QStringView body(name);
    // A folder entry's one trailing slash is dropped; then "a//b", "./a" and "a/../b" fail on an
    // empty, "." or ".." part.
    if (body.endsWith(QLatin1Char('/')))
        body.chop(1);
    if (body.isEmpty())
        return false;
    for (QStringView part : body.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    }
    return true;
}

ZipExtractor::Result ZipExtractor::extractAll(const QString& zipPath, const QString& targetDir)
{
    int openError = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency when opening it; encodeName
    // converts the path into the file system's encoding.
    ZipPtr archive(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!archive)
        return failure(Status::OpenFailed, openErrorText(openError));

    QList<Entry> entries;
    if (auto refused = collectEntries(archive.get(), entries))
        return *refused;

    const QFileInfo target(targetDir);
    // E.g. target "/home/u/data" gives a staging folder "/home/u/.data-" followed by six random
    // characters.
    QTemporaryDir staging(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral("-XXXXXX"));
    if (!staging.isValid())
        return failure(Status::WriteFailed, staging.errorString());
    const QString root = staging.path();
    const QString rootPrefix = root + QLatin1Char('/');

    Result result;
    for (const Entry& entry : entries) {
        QString relative = entry.name;
        if (entry.isDirectory)
            relative.chop(1);
        // The prefix ends in '/', so a path such as root followed by "x" does not pass as inside
        // the root.
        const QString destination = QDir::cleanPath(rootPrefix + relative);
        // The name checks already rule this out; kept as the last word on where a file may go.
        if (!destination.startsWith(rootPrefix))
            return failure(Status::UnsafeEntry, QStringLiteral("entry leaves the target folder"), entry.name);

        if (entry.isDirectory) {
            // mkpath also succeeds when the folder exists, so a folder entry listed after its
            // files is accepted.
            if (!QDir().mkpath(destination))
                return failure(Status::WriteFailed, QStringLiteral("cannot create folder"), entry.name);
            continue;
        }
        // Parent folders are made even when the archive has no entry for them.
        if (!QDir().mkpath(QFileInfo(destination).path()))
            return failure(Status::WriteFailed, QStringLiteral("cannot create folder"), entry.name);
        if (auto failed = writeFile(archive.get(), entry, destination))
            return *failed;
        ++result.filesWritten;
    }

    // QTemporaryDir makes a private 0700 folder; give it the usual folder permissions, since a
    // recursive copy of its content carries them over.
    if (!QFile::setPermissions(root, DefaultDirPermissions) || !replaceTarget(root, targetDir))
        return failure(Status::WriteFailed, QStringLiteral("cannot move the unpacked files into place"));
    // The staging folder has become the target; auto-removal stays on for every earlier return, so
    // a failed extraction leaves no staging folder.
    staging.setAutoRemove(false);
    // filesWritten counts files only, not folders.
    result.status = Status::Ok;
    return result;
}
