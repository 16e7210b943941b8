#include "data/PictureHash.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

namespace PictureHash {

QString sha256Of(const QByteArray& bytes)
{
    // OpenSSL's SHA-256 uses the processor's SHA instructions: several times faster than Qt's own,
    // and every picture written and every picture a backup copies goes through it.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &size, EVP_sha256(), nullptr) != 1 || size != 32)
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 32).toHex());
}

} // namespace PictureHash
