#pragma once
// Small fixtures for the backup tests: byte patterns, files, and a database of this program's
// three tables on either backend.

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace fixtures {

/// Bytes that compress a little, like picture data: random with a skewed byte distribution and
/// short repeated runs. The same seed gives the same bytes.
QByteArray pictureBytes(qint64 size, quint32 seed);
/// `file` kept as a picture blob of a 4000 × 3000 picture, framed as the program frames one (the
/// bytes are not decoded by the backup's checks). fillTables stores its pictures so.
QByteArray framedPicture(const QByteArray& file);
/// Text-like bytes that compress well.
QByteArray textBytes(qint64 size);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& data);

/// zlib's own one-shot compression with the backup file's parameters (level 1, window bits 15,
/// memory level 8, default strategy).
QByteArray zlibCompress(const QByteArray& data);

/// Opens (creating) an SQLite file in WAL mode under a new connection name.
QSqlDatabase openSqlite(const QString& path, const QString& connectionName);
/// Creates Customer, Image_info and Images as the program does on the connection's backend.
void createTables(QSqlDatabase& db);
/// Adds customers, each with picture records and their pictures; `seed` varies the content.
void fillTables(QSqlDatabase& db, int customers, int recordsPerCustomer, int pictureSize, quint32 seed);
/// Every row of the three tables in id order, pictures as their SHA-1, for comparing contents.
QStringList contentOf(QSqlDatabase& db);

} // namespace fixtures
