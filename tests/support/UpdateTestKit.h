#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

/// A minisign key pair made by Debian's `minisign` in a test folder (no password).
struct TestKeyPair {
    QString secretKeyFile;
    QByteArray publicKeyFileText; ///< the two-line ".pub" file
    QByteArray publicKeyLine; ///< its base64 line alone
};

/// Makes a key pair named \a name in \a dir; on failure the returned files are empty.
TestKeyPair makeKeyPair(const QString& dir, const QString& name);

/// Signs \a file with minisign (prehashed "ED", or "Ed" when \a legacy) and returns the
/// ".minisig" text, empty on failure. A \a trustedComment is signed with it (without one,
/// minisign writes its own: the time and the file name).
QByteArray signFile(const TestKeyPair& keys, const QString& file, bool legacy = false,
                    const QByteArray& trustedComment = {});

/// A signature file with its trusted comment replaced, the signatures kept as they were.
QByteArray withTrustedComment(const QByteArray& signatureText, const QByteArray& trustedComment);

/// One entry of a ZIP written for a test.
struct TestZipEntry {
    QByteArray name;
    QByteArray data; ///< file content, or the link target of a symlink
    quint32 unixMode = 0100644; ///< type and permission bits as stored in the archive
    bool stored = false; ///< no compression, so the data can be found in the file
};
using TestZip = QList<TestZipEntry>;
Q_DECLARE_METATYPE(TestZip)

/// Writes \a entries into a new ZIP at \a path with libzip; entries whose name ends in "/" are folders.
bool writeTestZip(const QString& path, const TestZip& entries);

/// Every relative path below \a dir ("a", "a/b.txt", ...), sorted; folders end in "/".
QStringList listTree(const QString& dir);

/// The file's content, or a null array when it can't be read.
QByteArray readAll(const QString& path);
bool writeAll(const QString& path, const QByteArray& data);
