/*
 * Checks data or files against minisign signatures with libsodium's Ed25519 and BLAKE2b. The
 * constructor parses the public key once and keeps either the key or the reason it failed. Each
 * verify call runs checkPreconditions (key present, signature file parses, key ids equal), then
 * works out whether the file signature holds, on the bytes themselves or on their 64-byte hash,
 * and hands that to finish, which also checks the global signature over the signature and the
 * trusted comment. Parsing is strict: exact line counts, exact decoded lengths and a two-byte
 * algorithm tag at the start of each decoded key or signature.
 */
#include "MinisignVerifier.h"

#include <QFile>
#include <QList>

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace {

// Both prefixes include the trailing space, so a line such as "trusted comment:x" without it is
// rejected.
constexpr QByteArrayView UntrustedPrefix = "untrusted comment: ";
constexpr QByteArrayView TrustedPrefix = "trusted comment: ";
// A .pub file is two short lines, so this cap leaves ample room while bounding the work done on
// odd input before it is split.
constexpr qsizetype MaxPublicKeyTextSize = 4096;
// One MiB per read when hashing a file for a prehashed signature: memory use stays at one chunk
// whatever the file's size.
constexpr qsizetype HashChunkSize = 1 << 20;

// Callers may pass a null error pointer; the reason is then dropped and only the empty optional
// reports the failure.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

bool ensureSodium()
{
    // sodium_init() is idempotent and thread-safe; 1 means "already initialised".
    return sodium_init() >= 0;
}

/// Decodes standard, padded base64 that must yield exactly out.size() bytes.
template <std::size_t N> bool decodeExact(QByteArrayView base64, std::array<std::uint8_t, N>& out)
{
    // Room for one extra byte so that a longer payload is detected instead of cut.
    std::array<unsigned char, N + 1> buffer{};
    std::size_t length = 0;
    const char* end = nullptr;
    // sodium_base642bin leaves end at the first character it did not consume, so requiring it to
    // reach the input's end rejects trailing non-base64 text, and length != N rejects a payload
    // that is too short; an empty input is refused up front.
    if (base64.isEmpty()
        || sodium_base642bin(buffer.data(), buffer.size(), base64.data(), std::size_t(base64.size()), nullptr, &length,
                             &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != base64.data() + base64.size() || length != N)
        return false;
    // Only N bytes are copied; the extra buffer byte serves solely to make an overlong payload
    // fail the length check.
    std::memcpy(out.data(), buffer.data(), N);
    return true;
}

/// Splits into lines on LF, dropping one CR before each LF and one final empty line.
QList<QByteArrayView> splitLines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    // The loop stops once start reaches the end, so "a\nb\n" gives two lines while "a\n\n" gives
    // "a" and one empty line: only a single trailing empty line disappears.
    while (start < text.size()) {
        qsizetype newline = text.indexOf('\n', start);
        const qsizetype stop = newline < 0 ? text.size() : newline;
        QByteArrayView line = text.sliced(start, stop - start);
        // Turns a CR LF ending into a plain line end; a CR anywhere else stays part of the line.
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        if (newline < 0)
            break;
        start = newline + 1;
    }
    return lines;
}

QByteArrayView trimmed(QByteArrayView text)
{
    // Only ASCII space, tab, CR and LF count as blank; this lets a key text carry surrounding line
    // breaks and lets the constructor spot an empty key setting.
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.isEmpty() && isSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpace(text.back()))
        text.chop(1);
    return text;
}

QString hexId(const std::array<std::uint8_t, 8>& id)
{
    // minisign prints key ids as a little-endian 64-bit number.
    QByteArray reversed(reinterpret_cast<const char*>(id.data()), 8);
    // Reversing before hex encoding prints the little-endian number most significant digit first:
    // id bytes 01 02 03 04 05 06 07 08 print as 0807060504030201.
    std::reverse(reversed.begin(), reversed.end());
    return QString::fromLatin1(reversed.toHex().toUpper());
}

} // namespace

std::optional<MinisignPublicKey> MinisignVerifier::parsePublicKey(QByteArrayView text, QString* error)
{
    // The NUL check runs on the raw text, so a binary blob is refused before any line splitting.
    if (text.size() > MaxPublicKeyTextSize || text.contains('\0')) {
        setError(error, QStringLiteral("public key text too long or binary"));
        return std::nullopt;
    }
    // Trimming first lets a key file end with line breaks; after that only one line, or an
    // untrusted comment followed by one line, is accepted, and in the second case the second line
    // is decoded.
    const QList<QByteArrayView> lines = splitLines(trimmed(text));
    QByteArrayView keyLine;
    if (lines.size() == 1) {
        keyLine = lines[0];
    } else if (lines.size() == 2 && lines[0].startsWith(UntrustedPrefix)) {
        keyLine = lines[1];
    } else {
        setError(error, QStringLiteral("public key must be one base64 line, optionally after an untrusted comment"));
        return std::nullopt;
    }

    // 42 decoded bytes: a 2-byte algorithm tag, the 8-byte key id at offset 2 and the 32-byte
    // Ed25519 key at offset 10.
    std::array<std::uint8_t, 42> raw{};
    if (!decodeExact(keyLine, raw)) {
        setError(error, QStringLiteral("public key is not valid base64 of 42 bytes"));
        return std::nullopt;
    }
    // A public key only ever carries the tag "Ed"; whether the message is prehashed is decided by
    // each signature, not by the key.
    if (raw[0] != 'E' || raw[1] != 'd') {
        setError(error, QStringLiteral("public key algorithm is not Ed25519"));
        return std::nullopt;
    }
    MinisignPublicKey key;
    std::memcpy(key.keyId.data(), raw.data() + 2, 8);
    std::memcpy(key.key.data(), raw.data() + 10, 32);
    return key;
}

std::optional<MinisignSignature> MinisignVerifier::parseSignature(QByteArrayView text, QString* error)
{
    // The size cap is checked before anything else, so an oversized file is never scanned or
    // split.
    if (text.size() > MaxSignatureFileSize) {
        setError(error, QStringLiteral("signature file too large"));
        return std::nullopt;
    }
    // minisign reads the file as C strings, so a NUL would silently cut a line there.
    if (text.contains('\0')) {
        setError(error, QStringLiteral("signature file contains a NUL byte"));
        return std::nullopt;
    }
    const QList<QByteArrayView> lines = splitLines(text);
    // Exactly four lines: a fifth, even an empty one left by a doubled final line end, makes the
    // file malformed.
    if (lines.size() != 4) {
        setError(error, QStringLiteral("signature file must have exactly four lines"));
        return std::nullopt;
    }
    if (!lines[0].startsWith(UntrustedPrefix)) {
        setError(error, QStringLiteral("first line is not an untrusted comment"));
        return std::nullopt;
    }

    // 74 decoded bytes: a 2-byte tag, the 8-byte key id at offset 2 and the 64-byte signature at
    // offset 10.
    std::array<std::uint8_t, 74> raw{};
    if (!decodeExact(lines[1], raw)) {
        setError(error, QStringLiteral("signature line is not valid base64 of 74 bytes"));
        return std::nullopt;
    }
    MinisignSignature sig;
    // The tag's case picks the algorithm: "Ed" signs the file bytes, "ED" signs their BLAKE2b
    // hash; any other tag is refused.
    if (raw[0] == 'E' && raw[1] == 'd') {
        sig.prehashed = false;
    } else if (raw[0] == 'E' && raw[1] == 'D') {
        sig.prehashed = true;
    } else {
        setError(error, QStringLiteral("unsupported signature algorithm"));
        return std::nullopt;
    }
    std::memcpy(sig.keyId.data(), raw.data() + 2, 8);
    std::memcpy(sig.signature.data(), raw.data() + 10, 64);

    if (!lines[2].startsWith(TrustedPrefix)) {
        setError(error, QStringLiteral("third line is not a trusted comment"));
        return std::nullopt;
    }
    // The comment is kept as raw bytes without its prefix, exactly the bytes finish feeds into the
    // global signature check.
    sig.trustedComment = lines[2].sliced(TrustedPrefix.size()).toByteArray();

    // The global signature line has no tag or key id: it decodes straight into 64 bytes.
    if (!decodeExact(lines[3], sig.globalSignature)) {
        setError(error, QStringLiteral("global signature is not valid base64 of 64 bytes"));
        return std::nullopt;
    }
    return sig;
}

MinisignVerifier::MinisignVerifier(QByteArrayView publicKeyText)
{
    // Each failure leaves m_key empty and stores its reason in m_keyError, which
    // checkPreconditions then reports as InvalidPublicKey on every check.
    if (!ensureSodium()) {
        m_keyError = QStringLiteral("libsodium could not be initialised");
        return;
    }
    // A blank setting gets its own reason, so logs tell a missing key from a malformed one.
    if (trimmed(publicKeyText).isEmpty()) {
        m_keyError = QStringLiteral("no public key configured");
        return;
    }
    m_key = parsePublicKey(publicKeyText, &m_keyError);
}

std::optional<MinisignVerifier::Result> MinisignVerifier::checkPreconditions(QByteArrayView signatureText,
                                                                             MinisignSignature& sig) const
{
    // Checks run in a fixed order and the first failure wins: missing key, then a malformed
    // signature file, then a key id other than the configured key's.
    if (!m_key)
        return Result{Status::InvalidPublicKey, m_keyError, {}};
    QString error;
    std::optional<MinisignSignature> parsed = parseSignature(signatureText, &error);
    if (!parsed)
        return Result{Status::MalformedSignature, error, {}};
    // The parsed signature goes back through sig; callers use it only when no failure is returned.
    sig = *parsed;
    if (sig.keyId != m_key->keyId)
        return Result{Status::KeyIdMismatch,
                      QStringLiteral("signature key id %1 differs from public key id %2")
                          .arg(hexId(sig.keyId), hexId(m_key->keyId)),
                      {}};
    return std::nullopt;
}

MinisignVerifier::Result MinisignVerifier::finish(const MinisignSignature& sig, bool fileSignatureHolds) const
{
    // A failed file signature is reported without checking the global one, so BadGlobalSignature
    // means the file matched but the signature-plus-comment check did not hold.
    if (!fileSignatureHolds)
        return {Status::BadSignature, QStringLiteral("signature verification failed"), {}};

    // The global signature covers the 64 signature bytes followed directly by the trusted comment
    // bytes, with no separator; altering either makes it fail.
    QByteArray signedComment(reinterpret_cast<const char*>(sig.signature.data()), qsizetype(sig.signature.size()));
    signedComment += sig.trustedComment;
    if (crypto_sign_verify_detached(sig.globalSignature.data(),
                                    reinterpret_cast<const unsigned char*>(signedComment.constData()),
                                    std::size_t(signedComment.size()), m_key->key.data())
        != 0)
        return {Status::BadGlobalSignature, QStringLiteral("trusted comment verification failed"), {}};
    // The trusted comment is handed out only here, so a caller never receives one whose global
    // signature failed.
    return {Status::Ok, QString(), sig.trustedComment};
}

MinisignVerifier::Result MinisignVerifier::verifyData(QByteArrayView data, QByteArrayView signatureText) const
{
    MinisignSignature sig;
    if (auto failure = checkPreconditions(signatureText, sig))
        return *failure;

    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    bool holds = false;
    // For "ED" the message actually signed is the unkeyed 64-byte BLAKE2b hash of the data; for
    // "Ed" it is the data itself.
    if (sig.prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), bytes, std::size_t(data.size()), nullptr, 0);
        holds = crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), m_key->key.data()) == 0;
    } else {
        holds = crypto_sign_verify_detached(sig.signature.data(), bytes, std::size_t(data.size()), m_key->key.data())
            == 0;
    }
    return finish(sig, holds);
}

MinisignVerifier::Result MinisignVerifier::verifyFile(const QString& path, QByteArrayView signatureText) const
{
    MinisignSignature sig;
    if (auto failure = checkPreconditions(signatureText, sig))
        return *failure;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {Status::FileUnreadable, file.errorString(), {}};

    bool holds = false;
    if (sig.prehashed) {
        // Hash in chunks so that a large archive never has to be in memory at once.
        crypto_generichash_state state;
        // An unkeyed hash of crypto_generichash_BYTES_MAX (64) bytes, the same digest the one-shot
        // hash in verifyData produces, so both paths verify the same message.
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        QByteArray chunk(HashChunkSize, Qt::Uninitialized);
        for (;;) {
            const qint64 got = file.read(chunk.data(), chunk.size());
            // A read error partway through ends the check as FileUnreadable; the partial hash
            // state is simply discarded.
            if (got < 0)
                return {Status::FileUnreadable, file.errorString(), {}};
            if (got == 0)
                break;
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                      std::size_t(got));
        }
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash_final(&state, hash.data(), hash.size());
        holds = crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), m_key->key.data()) == 0;
    } else {
        // The legacy algorithm signs the whole file, so it has to be read in full.
        const qint64 size = file.size();
        // Mapping avoids copying the whole file into memory; an empty file is not mapped at all.
        const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
        QByteArray contents;
        // Only when mapping fails is the file read into memory; an empty file skips both and is
        // verified as a message of length 0.
        if (size > 0 && !mapped) {
            contents = file.readAll();
            if (file.error() != QFileDevice::NoError)
                return {Status::FileUnreadable, file.errorString(), {}};
        }
        const unsigned char* bytes = mapped ? mapped : reinterpret_cast<const unsigned char*>(contents.constData());
        const std::size_t length = mapped ? std::size_t(size) : std::size_t(contents.size());
        holds = crypto_sign_verify_detached(sig.signature.data(), bytes, length, m_key->key.data()) == 0;
    }
    return finish(sig, holds);
}
