#include "shell/PasswordFile.h"

#include "platform/PrivateFiles.h"

#include <QFile>
#include <QSaveFile>
#include <sodium.h>
#include <stdexcept>

namespace {
void initSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("the password library cannot be initialised");
}
} // namespace

QString Code(const QString& password)
{
    initSodium();
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("out of memory while hashing the password");
    return QString::fromLatin1(hash);
}

bool PasswordMatches(const QString& typed, const QString& line)
{
    initSodium();
    const QByteArray stored = line.toLatin1();
    // Only printable ASCII can be one of our hash strings; anything else is a mismatch.
    if (stored.isEmpty() || stored.size() >= crypto_pwhash_STRBYTES || line.toLatin1() != line.toUtf8())
        return false;
    for (char c : stored)
        if (c < 0x21 || c > 0x7e)
            return false;
    const QByteArray utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

bool ReadPasswordLine(const QString& path, QByteArray& line)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file left readable by others from an earlier installation is tightened on the way.
    PrivateFiles::TightenOpenFile(file.handle());
    line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return true;
}

void WritePasswordFile(const QString& path, const QString& password)
{
    const QByteArray line = Code(password).toLatin1() + "\n";
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("the password file cannot be written: " + file.errorString().toStdString());
    // Readable by the user only, set before a byte is written and kept by the rename.
    PrivateFiles::TightenOpenFile(file.handle());
    if (file.write(line) != line.size() || !file.commit())
        throw std::runtime_error("the password file cannot be written: " + file.errorString().toStdString());
}
