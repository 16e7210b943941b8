/*
 * Builds data for backup tests: picture blobs made from seeded pseudo-random bytes, repeating
 * text, file and zlib helpers, a SQLite connection in WAL mode, and the program's own tables.
 * fillTables inserts customers, records and images inside one transaction, each child row linked
 * through the previous insert's id. contentOf turns the three tables into ordered strings,
 * reducing each image to its SHA-1 hex, so two databases can be compared with a single list
 * comparison. Every generated value comes from the seed and loop indices, so the same arguments
 * give the same content.
 */
#include "BackupFixtures.h"

#include "BlobBuilder.h"

#include "data/DatabaseDriver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>

#include <zlib.h>

namespace fixtures {

QByteArray pictureBytes(qint64 size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        const quint32 r = rng.generate();
        uchar b = uchar(r);
        // Bytes from 200 to 255 move down by 100; a low byte of 230 becomes 130. This makes values
        // 100 to 155 about twice as common.
        if (b >= 200)
            b -= 100; // some values twice as frequent
        // About one position in 997 copies the byte 64 places back, giving the data some repeats;
        // the check on i keeps the index inside the array.
        if ((r >> 8) % 997 == 0 && i >= 64) // now and then a short repeat of earlier bytes
            b = uchar(bytes[i - 64]);
        bytes[i] = char(b);
    }
    return bytes;
}

QByteArray framedPicture(const QByteArray& file)
{
    return blobtest::originalFileRecipe(file, 4000, 3000).build();
}

QByteArray textBytes(qint64 size)
{
    static const QByteArray line = "Customer 1400/08/10 picture record, Morvana studio archive.\n";
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes += line + QByteArray::number(bytes.size());
    bytes.truncate(size);
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unopenable file gives an empty array, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // QVERIFY2 and QCOMPARE return only from this function; the caller runs on after a failure.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(data), data.size());
}

QByteArray zlibCompress(const QByteArray& data)
{
    z_stream zs{};
    // Uses level 1 with a 15-bit window, giving the zlib format with header. deflateBound sizes
    // the buffer so that one Z_FINISH call completes the stream, and the output is cut to
    // total_out.
    deflateInit2(&zs, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

QSqlDatabase openSqlite(const QString& path, const QString& connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    // WAL is set only when opening succeeds; the connection is returned either way, for the caller
    // to check.
    if (db.open())
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    return db;
}

static void run(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        QFAIL(qPrintable(sql + QLatin1String(": ") + query.lastError().text()));
}

void createTables(QSqlDatabase& db)
{
    // The tables exactly as the program creates them on the connection's backend.
    for (const QString& sql : DatabaseDriver::ForConnection(db)->CreateTableStatements())
        run(db, sql);
}

void fillTables(QSqlDatabase& db, int customers, int recordsPerCustomer, int pictureSize, quint32 seed)
{
    // One transaction covers every row. The three prepared queries are reused, with positional
    // values bound again before each exec.
    QVERIFY(db.transaction());
    QSqlQuery customer(db), info(db), image(db);
    customer.prepare(QStringLiteral("INSERT INTO Customer(name, family, nf, phone, mobail) VALUES (?, ?, ?, ?, ?)"));
    info.prepare(QStringLiteral("INSERT INTO Image_info(Radif_customer, DDate, Description) VALUES (?, ?, ?)"));
    image.prepare(QStringLiteral("INSERT INTO Images(radif_info, fldfile) VALUES (?, ?)"));
    for (int c = 0; c < customers; ++c) {
        const QString name = QStringLiteral("علی %1").arg(seed + uint(c));
        customer.addBindValue(name);
        customer.addBindValue(QStringLiteral("رضایی"));
        customer.addBindValue(name + QStringLiteral(" رضایی"));
        customer.addBindValue(QStringLiteral("0213344%1").arg(c % 10000, 4, 10, QLatin1Char('0')));
        // With seed 2 and c 5, the mobile number is "0912" followed by 2005 padded to seven
        // digits, giving "09120002005". The phone number pads c % 10000 to four digits:
        // "02133440005".
        customer.addBindValue(QStringLiteral("0912%1").arg(seed * 1000 + uint(c), 7, 10, QLatin1Char('0')));
        QVERIFY2(customer.exec(), qPrintable(customer.lastError().text()));
        const QVariant customerId = customer.lastInsertId();
        for (int r = 0; r < recordsPerCustomer; ++r) {
            info.addBindValue(customerId);
            // r % 30 + 1 keeps the day between 01 and 30: r 0 gives "1403/07/01" and r 30 wraps
            // back to 01.
            info.addBindValue(QStringLiteral("1403/07/%1").arg(r % 30 + 1, 2, 10, QLatin1Char('0')));
            info.addBindValue(QStringLiteral("عکس پرسنلی %1").arg(r));
            QVERIFY2(info.exec(), qPrintable(info.lastError().text()));
            image.addBindValue(info.lastInsertId());
            // Each picture's seed is seed * 7919 + c * 31 + r; for a fixed seed the values differ
            // per row while r stays below 31.
            image.addBindValue(framedPicture(pictureBytes(pictureSize, seed * 7919 + quint32(c * 31 + r))));
            QVERIFY2(image.exec(), qPrintable(image.lastError().text()));
        }
    }
    QVERIFY(db.commit());
}

QStringList contentOf(QSqlDatabase& db)
{
    QStringList rows;
    QSqlQuery query(db);
    // Ordering by id gives a stable row order. The prefixes C, R and P keep the tables apart, and
    // a query that fails just adds no rows.
    query.exec(QStringLiteral("SELECT id, name, family, nf, phone, mobail FROM Customer ORDER BY id"));
    while (query.next())
        rows << QStringLiteral("C|%1|%2|%3|%4|%5|%6")
                    .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                         query.value(3).toString(), query.value(4).toString(), query.value(5).toString());
    query.exec(QStringLiteral("SELECT id, Radif_customer, DDate, Description FROM Image_info ORDER BY id"));
    while (query.next())
        rows << QStringLiteral("R|%1|%2|%3|%4")
                    .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                         query.value(3).toString());
    query.exec(QStringLiteral("SELECT id, radif_info, fldfile FROM Images ORDER BY id"));
    while (query.next())
        rows << QStringLiteral("P|%1|%2|%3")
                    .arg(query.value(0).toString(), query.value(1).toString(),
                         QString::fromLatin1(
                             QCryptographicHash::hash(query.value(2).toByteArray(), QCryptographicHash::Sha1).toHex()));
    return rows;
}

} // namespace fixtures
