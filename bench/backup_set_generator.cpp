// The archive the backup set's benchmark (bench/backup_set_bench.py) works on: customers with one
// picture record each, kept as `original` (the program's blob around a real 24-megapixel JPEG, made
// distinct per picture by a comment segment), in the program's SQLite database; each blob is also
// written as a file, for copying the same bytes with cp.
//
//   backup_set_generator add DATA_HOME BLOB_DIR FIRST COUNT [small]
//       adds COUNT customers (numbered from FIRST) to DATA_HOME/Morvana/Morvana.db; with "small"
//       their pictures are the photograph scaled to 640 x 427 (for archives of many pictures where
//       only their number matters, e.g. a backup with nothing new)
//   backup_set_generator oneload DATA_HOME WORK_DIR
//       today's one-file backup content of the database, then its load timed (seconds on stdout)

#include "BenchPhoto.h"

#include "backup/BackupRun.h"
#include "data/DataModule.h"
#include "data/SqliteDriver.h"
#include "pictures/PictureBlob.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace {

/// The photograph's JPEG with a comment segment right after its start marker.
QByteArray distinctJpeg(const QByteArray& jpeg, int number)
{
    const QByteArray text = "Morvana bench picture " + QByteArray::number(number);
    QByteArray segment("\xFF\xFE", 2);
    const int length = int(text.size()) + 2;
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += text;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

int add(const QString& dataHome, const QString& blobDir, int first, int count, bool small)
{
    QFile photo(benchphoto::photoPath());
    if (!photo.open(QIODevice::ReadOnly))
        return 1;
    QByteArray jpeg = photo.readAll();
    QSize size = benchphoto::kPhotoSize;
    if (small) {
        const QImage scaled = QImage::fromData(jpeg).scaled(640, 427, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QBuffer buffer(&jpeg);
        jpeg.clear();
        buffer.open(QIODevice::WriteOnly);
        scaled.save(&buffer, "JPEG", 90);
        size = scaled.size();
    }
    DataModule dm(std::make_unique<SqliteDriver>(dataHome + QStringLiteral("/Morvana/Morvana.db")));
    dm.OpenDataBase();
    QSqlDatabase db = QSqlDatabase::database(dm.ConnectionName(), false);
    QDir().mkpath(blobDir);
    QSqlQuery customer(db), info(db), image(db);
    customer.prepare(QStringLiteral("INSERT INTO Customer(name, family, nf, phone, mobail) VALUES (?, ?, ?, ?, ?)"));
    info.prepare(QStringLiteral("INSERT INTO Image_info(Radif_customer, DDate, Description) VALUES (?, ?, ?)"));
    image.prepare(QStringLiteral("INSERT INTO Images(radif_info, fldfile) VALUES (?, ?)"));
    for (int i = first; i < first + count; ++i) {
        db.transaction();
        customer.addBindValue(QStringLiteral("مشتری %1").arg(i));
        customer.addBindValue(QStringLiteral("رضایی"));
        customer.addBindValue(QStringLiteral("مشتری %1 رضایی").arg(i));
        customer.addBindValue(QStringLiteral("02133440000"));
        customer.addBindValue(QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0')));
        if (!customer.exec())
            qFatal("%s", qPrintable(customer.lastError().text()));
        info.addBindValue(customer.lastInsertId());
        info.addBindValue(QStringLiteral("1403/07/05"));
        info.addBindValue(QStringLiteral("عکس %1").arg(i));
        info.exec();
        const QByteArray blob = PictureBlob::encodeOriginal(distinctJpeg(jpeg, i), size);
        image.addBindValue(info.lastInsertId());
        image.addBindValue(blob);
        if (!image.exec())
            qFatal("%s", qPrintable(image.lastError().text()));
        db.commit();
        QFile out(blobDir + QStringLiteral("/%1.blob").arg(i));
        out.open(QIODevice::WriteOnly);
        out.write(blob);
    }
    return 0;
}

int oneLoad(const QString& dataHome, const QString& work)
{
    DataModule dm(std::make_unique<SqliteDriver>(dataHome + QStringLiteral("/Morvana/Morvana.db")));
    dm.OpenDataBase();
    QSqlDatabase db = QSqlDatabase::database(dm.ConnectionName(), false);
    QDir().mkpath(work);
    const QString bak = work + QStringLiteral("/Backup_Morvana.bak");
    BackupRun::backupDatabase(db, bak);
    QElapsedTimer timer;
    timer.start();
    BackupRun::restoreDatabase(db, bak);
    std::printf("%.3f\n", double(timer.nsecsElapsed()) / 1e9);
    QFile::remove(bak);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if ((args.size() == 6 || (args.size() == 7 && args[6] == QLatin1String("small")))
        && args[1] == QLatin1String("add"))
        return add(args[2], args[3], args[4].toInt(), args[5].toInt(), args.size() == 7);
    if (args.size() == 4 && args[1] == QLatin1String("oneload"))
        return oneLoad(args[2], args[3]);
    std::fputs("usage: backup_set_generator add DATA_HOME BLOB_DIR FIRST COUNT [small] | oneload DATA_HOME WORK_DIR\n",
               stderr);
    return 2;
}
