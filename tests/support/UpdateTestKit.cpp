/*
 * Helpers for update tests. Key pairs and signatures are made by running the minisign program, ZIP
 * archives are written with libzip, and files can be read, written and listed. makeKeyPair has to
 * run before signFile, because signFile uses the secret key file it records. Every minisign call
 * goes through runMinisign, which reads standard input from the null device and logs the failure
 * with qWarning when the program fails.
 */
#include "UpdateTestKit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <zip.h>

namespace {

bool runMinisign(const QStringList& arguments, const QString& workDir)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    // Standard input comes from the null device, so minisign cannot block waiting for input from a
    // terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("minisign"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("minisign %s failed: %s %s", qPrintable(arguments.join(u' ')), qPrintable(process.errorString()),
                 process.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    // An empty but readable file can yield a null array; turning it into "" keeps a null result
    // meaning only "could not be read".
    if (data.isNull())
        data = QByteArray("");
    return data;
}

bool writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // Succeeds only when the file opens and every byte is written; a short write counts as
    // failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

TestKeyPair makeKeyPair(const QString& dir, const QString& name)
{
    const QString pub = QDir(dir).filePath(name + QStringLiteral(".pub"));
    const QString sec = QDir(dir).filePath(name + QStringLiteral(".key"));
    TestKeyPair keys;
    // "-G" generates a pair, "-W" leaves the secret key without a password, and "-f" overwrites an
    // existing pair of the same name.
    if (!runMinisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"), QStringLiteral("-p"), pub,
                      QStringLiteral("-s"), sec},
                     dir))
        return keys;
    keys.secretKeyFile = sec;
    keys.publicKeyFileText = readAll(pub);
    // The ".pub" file is an untrusted comment line followed by the base64 key line; value(1) gives
    // an empty line when there is no second line.
    const QList<QByteArray> lines = keys.publicKeyFileText.trimmed().split('\n');
    keys.publicKeyLine = lines.value(1).trimmed();
    return keys;
}

QByteArray signFile(const TestKeyPair& keys, const QString& file, bool legacy, const QByteArray& trustedComment)
{
    // The signature goes beside the file under its own suffix and is removed after it has been
    // read back.
    const QString signature = file + QStringLiteral(".test-minisig");
    QStringList arguments{QStringLiteral("-S"),
                          QStringLiteral("-s"),
                          keys.secretKeyFile,
                          QStringLiteral("-m"),
                          file,
                          QStringLiteral("-x"),
                          signature};
    if (legacy)
        arguments << QStringLiteral("-l");
    if (!trustedComment.isEmpty())
        arguments << QStringLiteral("-t") << QString::fromUtf8(trustedComment);
    if (!runMinisign(arguments, QDir::tempPath()))
        return {};
    const QByteArray text = readAll(signature);
    QFile::remove(signature);
    return text;
}

QByteArray withTrustedComment(const QByteArray& signatureText, const QByteArray& trustedComment)
{
    QList<QByteArray> lines = signatureText.split('\n');
    if (lines.size() < 4)
        return {};
    lines[2] = "trusted comment: " + trustedComment;
    return lines.join('\n');
}

bool writeTestZip(const QString& path, const TestZip& entries)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const TestZipEntry& entry : entries) {
        zip_int64_t index = -1;
        if (entry.name.endsWith('/')) {
            index = zip_dir_add(archive, entry.name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the buffer at zip_close(); the entries outlive that call.
            zip_source_t* source
                = zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
            if (!source)
                break;
            index = zip_file_add(archive, entry.name.constData(), source, ZIP_FL_ENC_UTF_8);
            // When zip_file_add fails, libzip has not taken the source, so it is freed here.
            if (index < 0)
                zip_source_free(source);
        }
        quint32 mode = entry.unixMode;
        // A folder entry that still has the default regular-file type gets the directory type with
        // rwxr-xr-x instead; for example 0100644 becomes 040755. Any other mode, such as a
        // symlink's 0120777, is kept.
        if (entry.name.endsWith('/') && (mode & 0170000) == 0100000)
            mode = 040755;
        // The Unix type and permission bits go into the high 16 bits of the external attributes. A
        // failure here discards the whole archive, so zip_close is never called for it.
        if (index < 0
            || zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                zip_uint32_t(mode) << 16)
                != 0) {
            zip_discard(archive);
            return false;
        }
        if (entry.stored)
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // Only zip_close writes the archive, and it reads the entries' buffers then.
    return zip_close(archive) == 0;
}

QStringList listTree(const QString& dir)
{
    QStringList paths;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(dir);
    while (it.hasNext()) {
        it.next();
        QString relative = base.relativeFilePath(it.filePath());
        // Folders get a trailing "/", but a symlink to a folder does not. Without FollowSymlinks
        // the iterator does not descend into such links. Hidden and system entries are listed too.
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
            relative += QLatin1Char('/');
        paths << relative;
    }
    paths.sort();
    return paths;
}
