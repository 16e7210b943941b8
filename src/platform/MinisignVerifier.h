#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

/// A minisign public key: the 8-byte key id and the 32-byte Ed25519 key.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> key{};
};

/// The parsed content of a ".minisig" file.
struct MinisignSignature {
    bool prehashed = false; ///< "ED": the signed message is BLAKE2b-512 of the file
    std::array<std::uint8_t, 8> keyId{}; ///< id of the key that made the signature
    std::array<std::uint8_t, 64> signature{}; ///< Ed25519 signature of the file (or its hash)
    QByteArray trustedComment; ///< text after "trusted comment: "
    std::array<std::uint8_t, 64> globalSignature{}; ///< signature over signature + trusted comment
};

/// Checks files against minisign signatures (Ed25519, libsodium).
///
/// Accepts both signature algorithms of minisign: "Ed" (legacy, the file itself is signed) and
/// "ED" (the BLAKE2b-512 hash of the file is signed; the default of current minisign). A result is
/// good only when the key ids match, the file signature holds and the global signature over the
/// signature and the trusted comment holds. Without a valid public key every check fails.
class MinisignVerifier
{
public:
    /// Why a check failed (or Ok).
    enum class Status {
        Ok,
        InvalidPublicKey, ///< no key configured, or the key text is malformed
        MalformedSignature, ///< the signature file does not parse
        KeyIdMismatch, ///< signed by another key
        BadSignature, ///< the file does not match the signature
        BadGlobalSignature, ///< the trusted comment was altered
        FileUnreadable, ///< the file to check can't be read
    };

    /// Outcome of a check, with a reason for logs.
    struct Result {
        Status status = Status::InvalidPublicKey;
        QString reason;
        QByteArray trustedComment; ///< set when the check succeeded
        bool ok() const { return status == Status::Ok; }
    };

    /// Largest signature file accepted; minisign's own limits keep real files far below it.
    static constexpr qsizetype MaxSignatureFileSize = 16 * 1024;

    /// Parses a public key: the base64 line alone or the two-line ".pub" file
    /// ("untrusted comment: ..." then the base64 line). Returns nothing on any deviation.
    static std::optional<MinisignPublicKey> parsePublicKey(QByteArrayView text, QString* error = nullptr);

    /// Parses a ".minisig" file: untrusted comment, signature line, trusted comment, global
    /// signature; LF or CR LF line ends; a final line end is optional; nothing else is allowed.
    static std::optional<MinisignSignature> parseSignature(QByteArrayView text, QString* error = nullptr);

    /// Creates a verifier for \a publicKeyText (see parsePublicKey). An empty or malformed key gives
    /// a verifier that rejects everything.
    explicit MinisignVerifier(QByteArrayView publicKeyText);

    /// True when the public key parsed.
    bool hasValidKey() const { return m_key.has_value(); }

    /// Verifies \a data against the signature file text \a signatureText.
    Result verifyData(QByteArrayView data, QByteArrayView signatureText) const;

    /// Verifies the file at \a path against the signature file text \a signatureText.
    Result verifyFile(const QString& path, QByteArrayView signatureText) const;

private:
    std::optional<Result> checkPreconditions(QByteArrayView signatureText, MinisignSignature& sig) const;
    Result finish(const MinisignSignature& sig, bool fileSignatureHolds) const;

    std::optional<MinisignPublicKey> m_key;
    QString m_keyError;
};
