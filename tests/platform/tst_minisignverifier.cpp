// Signature checks against key pairs and signatures made by the real minisign tool.
#include "UpdateTestKit.h"
#include "platform/MinisignVerifier.h"
#include "testutils.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using Status = MinisignVerifier::Status;
// Registers the Status enum so it can be a QTest data column type and be fetched with QFETCH.
Q_DECLARE_METATYPE(MinisignVerifier::Status)

namespace {

// Splits on '\n', swaps one line by index and rejoins. A trailing newline survives as an empty
// last element. line must be below the line count.
QByteArray replaceLine(const QByteArray& text, int line, const QByteArray& replacement)
{
    QList<QByteArray> lines = text.split('\n');
    lines[line] = replacement;
    return lines.join('\n');
}

/// Rewrites the 8-byte key id inside a signature line, keeping the signature bytes.
QByteArray withKeyId(const QByteArray& signatureText, const QByteArray& keyIdFromPublicKeyLine)
{
    QByteArray raw = QByteArray::fromBase64(signatureText.split('\n').value(1));
    const QByteArray keyId = QByteArray::fromBase64(keyIdFromPublicKeyLine).mid(2, 8);
    // Only the key id changes. The forged signature then claims m_keys' id while its bytes come
    // from m_otherKeys, so it must fail as BadSignature rather than KeyIdMismatch.
    raw.replace(2, 8, keyId);
    return replaceLine(signatureText, 1, raw.toBase64());
}

QByteArray withAlgorithm(const QByteArray& signatureText, const QByteArray& algorithm)
{
    // Overwrites the 2-byte algorithm tag at the start of the decoded signature, for example "ED"
    // becoming "Ed".
    QByteArray raw = QByteArray::fromBase64(signatureText.split('\n').value(1));
    raw.replace(0, 2, algorithm);
    return replaceLine(signatureText, 1, raw.toBase64());
}

} // namespace

class TestMinisignVerifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verify_data();
    void verify();
    void publicKeyForms_data();
    void publicKeyForms();
    void missingFileIsUnreadable();
    void corpusParsesWithoutHarm();

private:
    QTemporaryDir m_dir;
    TestKeyPair m_keys;
    TestKeyPair m_otherKeys;
    // 22 bytes repeated 1000 times gives 22000 bytes. The tampered rows flip a bit in byte 100.
    QByteArray m_payload = QByteArray("release archive bytes\n").repeated(1000);
    QByteArray m_signature; // prehashed ("ED"), by m_keys
    QByteArray m_legacySignature; // "Ed", by m_keys
    QByteArray m_otherSignature; // prehashed, by m_otherKeys
};

void TestMinisignVerifier::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // An empty public key line from makeKeyPair is taken to mean that minisign is not installed,
    // hence the failure message below.
    m_keys = makeKeyPair(m_dir.path(), QStringLiteral("maker"));
    m_otherKeys = makeKeyPair(m_dir.path(), QStringLiteral("stranger"));
    QVERIFY2(!m_keys.publicKeyLine.isEmpty() && !m_otherKeys.publicKeyLine.isEmpty(), "minisign must be installed");
    const QString payload = m_dir.filePath(QStringLiteral("payload.zip"));
    QVERIFY(writeAll(payload, m_payload));
    m_signature = signFile(m_keys, payload);
    m_legacySignature = signFile(m_keys, payload, true);
    m_otherSignature = signFile(m_otherKeys, payload);
    QVERIFY(!m_signature.isEmpty() && !m_legacySignature.isEmpty() && !m_otherSignature.isEmpty());
}

void TestMinisignVerifier::verify_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Status>("expected");

    const QByteArray key = m_keys.publicKeyFileText;
    const QByteArray data = m_payload;
    QByteArray tampered = data;
    // XOR with 1 flips the lowest bit of byte 100. A one-bit change that the signature must catch.
    tampered[100] = tampered[100] ^ 1;

    QTest::newRow("prehashed") << key << m_signature << data << Status::Ok;
    QTest::newRow("legacy") << key << m_legacySignature << data << Status::Ok;
    QTest::newRow("crlf line ends") << key << QByteArray(m_signature).replace("\n", "\r\n") << data << Status::Ok;
    // chopped(1) drops the final '\n' of the signature text.
    QTest::newRow("no final line end") << key << m_signature.chopped(1) << data << Status::Ok;

    QTest::newRow("tampered, prehashed") << key << m_signature << tampered << Status::BadSignature;
    QTest::newRow("tampered, legacy") << key << m_legacySignature << tampered << Status::BadSignature;
    QTest::newRow("truncated data") << key << m_signature << data.chopped(1) << Status::BadSignature;
    // Relabelling a prehashed signature as "Ed" makes it be checked over the raw data instead of
    // its hash. It must then fail as a bad signature, not be refused as malformed.
    QTest::newRow("algorithm switched") << key << withAlgorithm(m_signature, "Ed") << data << Status::BadSignature;
    // The other key's signature carries its own key id, which differs from the configured key's
    // and is reported as KeyIdMismatch.
    QTest::newRow("other key") << key << m_otherSignature << data << Status::KeyIdMismatch;
    QTest::newRow("other key, forged key id")
        << key << withKeyId(m_otherSignature, m_keys.publicKeyLine) << data << Status::BadSignature;
    QTest::newRow("trusted comment altered")
        << key << replaceLine(m_signature, 2, "trusted comment: timestamp:1\tfile:Morvana.zip") << data
        << Status::BadGlobalSignature;

    QTest::newRow("no key") << QByteArray() << m_signature << data << Status::InvalidPublicKey;
    QTest::newRow("blank key") << QByteArray(" \n") << m_signature << data << Status::InvalidPublicKey;
    QTest::newRow("garbage key") << QByteArray("RWQnot-a-key") << m_signature << data << Status::InvalidPublicKey;
    // Dropping 4 base64 characters leaves a line too short to hold a key.
    QTest::newRow("key cut short") << m_keys.publicKeyLine.chopped(4) << m_signature << data
                                   << Status::InvalidPublicKey;

    QTest::newRow("empty signature") << key << QByteArray() << data << Status::MalformedSignature;
    QTest::newRow("extra line") << key << m_signature + "more\n" << data << Status::MalformedSignature;
    QTest::newRow("global signature missing")
        << key << m_signature.left(m_signature.lastIndexOf('\n', m_signature.size() - 2) + 1) << data
        << Status::MalformedSignature;
    QTest::newRow("untrusted prefix missing")
        << key << replaceLine(m_signature, 0, "comment: x") << data << Status::MalformedSignature;
    QTest::newRow("trusted prefix missing")
        << key << replaceLine(m_signature, 2, "timestamp:1") << data << Status::MalformedSignature;
    // split()[1] is a copy, so replace changes only that copy before it goes back in. '!' is not a
    // base64 character.
    QTest::newRow("bad base64") << key << replaceLine(m_signature, 1, m_signature.split('\n')[1].replace(5, 1, "!"))
                                << data << Status::MalformedSignature;
    QTest::newRow("signature line too long")
        << key << replaceLine(m_signature, 1, (QByteArray::fromBase64(m_signature.split('\n')[1]) + "xyz").toBase64())
        << data << Status::MalformedSignature;
    QTest::newRow("unknown algorithm") << key << withAlgorithm(m_signature, "XX") << data << Status::MalformedSignature;
    QTest::newRow("nul byte") << key << QByteArray(m_signature).replace(3, 1, QByteArray(1, '\0')) << data
                              << Status::MalformedSignature;
    // Apart from the 20000-character comment the text is well formed, so the refusal rests on its
    // size alone.
    QTest::newRow("oversized") << key << replaceLine(m_signature, 0, "untrusted comment: " + QByteArray(20000, 'x'))
                               << data << Status::MalformedSignature;
}

void TestMinisignVerifier::verify()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, data);
    QFETCH(Status, expected);

    // An empty, blank or garbage key must still construct a verifier. The bad key only shows as
    // InvalidPublicKey when verifying.
    const MinisignVerifier verifier(key);
    const MinisignVerifier::Result inMemory = verifier.verifyData(data, signature);
    QCOMPARE(inMemory.status, expected);
    QCOMPARE(inMemory.ok(), expected == Status::Ok);
    if (!inMemory.ok())
        QVERIFY(!inMemory.reason.isEmpty());

    // The file path (chunked hashing, mapped legacy read) must agree with the in-memory one.
    const QString file = m_dir.filePath(QStringLiteral("checked.bin"));
    QVERIFY(writeAll(file, data));
    // checked.bin is rewritten for every row, so verifyFile always sees this row's data.
    QCOMPARE(verifier.verifyFile(file, signature).status, expected);
}

void TestMinisignVerifier::publicKeyForms_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("valid");
    QTest::newRow("pub file") << m_keys.publicKeyFileText << true;
    QTest::newRow("bare line") << m_keys.publicKeyLine << true;
    QTest::newRow("bare line with blanks") << " " + m_keys.publicKeyLine + "\r\n" << true;
    QTest::newRow("pub file with crlf") << QByteArray(m_keys.publicKeyFileText).replace("\n", "\r\n") << true;
    // A two-line key file needs the comment marker on its first line. A plain "comment" line makes
    // the whole key invalid.
    QTest::newRow("comment not marked") << "comment\n" + m_keys.publicKeyLine << false;
    // A valid key file followed by one more key line makes three lines, which is refused.
    QTest::newRow("three lines") << m_keys.publicKeyFileText + m_keys.publicKeyLine << false;
    // A signature line is valid base64 but decodes to 74 bytes, not a key's 42, so it is not taken
    // as a key.
    QTest::newRow("signature instead of key") << m_signature.split('\n')[1] << false;
}

void TestMinisignVerifier::publicKeyForms()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, valid);
    const MinisignVerifier verifier(key);
    QCOMPARE(verifier.hasValidKey(), valid);
    // The signature was made by m_keys, so it verifies exactly when the key text was accepted.
    QCOMPARE(verifier.verifyData(m_payload, m_signature).ok(), valid);
}

void TestMinisignVerifier::missingFileIsUnreadable()
{
    const MinisignVerifier verifier(m_keys.publicKeyLine);
    QCOMPARE(verifier.verifyFile(m_dir.filePath(QStringLiteral("absent.zip")), m_signature).status,
             Status::FileUnreadable);
}

void TestMinisignVerifier::corpusParsesWithoutHarm()
{
    // Inputs kept from fuzzing the signature parser; each must be handled without a crash or a pass.
    const QDir corpus(qEnvironmentVariable("MORVANA_TEST_DATA") + QStringLiteral("/minisig-corpus"));
    const QStringList files = corpus.entryList(QDir::Files);
    // The corpus path is shown when the folder holds no files, for example when MORVANA_TEST_DATA
    // points elsewhere.
    QVERIFY2(!files.isEmpty(), qPrintable(corpus.path()));
    const MinisignVerifier verifier(m_keys.publicKeyLine);
    for (const QString& name : files) {
        const QByteArray input = readAll(corpus.filePath(name));
        // The parse result is ignored; the call runs the parser on the raw input on its own,
        // outside verifyData.
        MinisignVerifier::parseSignature(input);
        // Each corpus input must fail verification, and the offending file's name is shown if one
        // passes.
        QVERIFY2(!verifier.verifyData(m_payload, input).ok(), qPrintable(name));
    }
}

MORVANA_GUILESS_TEST_MAIN(TestMinisignVerifier)
#include "tst_minisignverifier.moc"
