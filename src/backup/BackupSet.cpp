#include "backup/BackupSet.h"

#include "backup/BackupContent.h"
#include "backup/BackupSetGenerations.h"
#include "backup/BackupSetPictures.h"
#include "backup/BackupSetPrune.h"
#include "backup/BackupSetRows.h"
#include "backup/BackupVolumes.h"
#include "backup/RestoreLoad.h"
#include "data/DatabaseDriver.h"
#include "data/DatabaseError.h"
#include "data/RowMover.h"
#include "data/Transaction.h"
#include "platform/FileHandles.h"
#include "platform/PrivateFiles.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>

namespace BackupSet {

namespace {

/// Rows per statement while reading the live database: pictures one at a time, so the memory a
/// backup takes does not grow with the archive.
constexpr int kPicturesPerStatement = 1;
constexpr int kRowsPerStatement = 2000;

bool isPictureColumn(const Schema::Table& table, qsizetype column)
{
    return table.columns[size_t(column)].kind == Schema::Kind::Blob;
}

qsizetype blobColumn(const Schema::Table& table)
{
    for (size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i].kind == Schema::Kind::Blob)
            return qsizetype(i);
    return -1;
}

std::atomic<qint64>& picturesReadCounter()
{
    static std::atomic<qint64> count{0};
    return count;
}

/// The rows of the live database's snapshot on their way into the rows file, each picture replaced
/// by a reference to the set's picture file. A picture whose hash the database keeps (Image_hash,
/// deleted by the database's triggers whenever the picture is written) and which the set holds is
/// not read at all. Every other picture is read alone, hashed, stored when the set lacks it and
/// dropped: the memory a backup takes does not grow with the archive. Nothing is written to the
/// database (a snapshot on SQLite is a read transaction).
class PictureStoringSource : public RowMover::Source
{
public:
    PictureStoringSource(const DatabaseDriver& driver, const QSqlDatabase& db, bool hashesKept,
                         BackupSetPictures::Store& store, const Progress& progress, qint64 total)
        : m_rows(driver, db, kPicturesPerStatement, kRowsPerStatement)
        , m_driver(driver)
        , m_db(db)
        , m_hashesKept(hashesKept)
        , m_store(store)
        , m_progress(progress)
        , m_total(total)
    { }

    void forEachRow(const Schema::Table& table, const std::function<void(const QVariantList&)>& row) const override
    {
        if (!RowMover::holdsPictures(table)) {
            m_rows.forEachRow(table, row);
            return;
        }
        const qsizetype blob = blobColumn(table);
        const bool hashesKept = m_hashesKept;
        QStringList columns;
        for (size_t i = 0; i < table.columns.size(); ++i)
            columns << (qsizetype(i) == blob ? (hashesKept ? QStringLiteral("h.sha256") : QStringLiteral("NULL"))
                                             : QStringLiteral("p.") + QLatin1String(table.columns[i].name));
        // Not forward only: a page of ids and hashes arrives whole, so the connection is free for
        // reading the pictures while it is handed on.
        QSqlQuery page(m_db);
        if (!page.prepare(
                QStringLiteral("SELECT %1 FROM %2 p %3 WHERE p.id > ? ORDER BY p.id LIMIT %4")
                    .arg(columns.join(QLatin1Char(',')), QLatin1String(table.name),
                         hashesKept ? QStringLiteral("LEFT JOIN Image_hash h ON h.radif_image = p.id") : QString())
                    .arg(kRowsPerStatement)))
            throw DatabaseError(
                QStringLiteral("reading %1: %2").arg(QLatin1String(table.name), page.lastError().text()));
        qint64 after = 0; // ids start at 1
        qint64 done = 0;
        for (;;) {
            std::vector<QVariantList> rows;
            page.addBindValue(after);
            if (!page.exec())
                throw DatabaseError(
                    QStringLiteral("reading %1: %2").arg(QLatin1String(table.name), page.lastError().text()));
            while (page.next()) {
                QVariantList values;
                for (size_t i = 0; i < table.columns.size(); ++i)
                    values << page.value(int(i));
                after = values.first().toLongLong();
                rows.push_back(std::move(values));
            }
            page.finish();
            for (QVariantList& values : rows) {
                QString hash = values[blob].toString();
                if (!BackupSetPictures::isHash(hash) || !m_store.holds(hash)) {
                    const bool kept = BackupSetPictures::isHash(hash);
                    hash = storePicture(table, values.first().toLongLong());
                    if (!kept)
                        m_made.emplace_back(values.first().toLongLong(), hash);
                }
                values[blob] = BackupSetRows::referenceTo(hash);
                row(values);
                if (m_progress)
                    m_progress(QStringLiteral("ذخیرهٔ تصاویر"), ++done, m_total);
            }
            if (rows.size() < size_t(kRowsPerStatement))
                return;
        }
    }
    qint64 lastId(const Schema::Table& table) const override { return m_rows.lastId(table); }

    /// The hashes made for pictures the database kept none for: (Images id, SHA-256).
    const std::vector<std::pair<qint64, QString>>& made() const { return m_made; }

    /// Whether the database keeps the pictures' hashes (a database of an older schema does not:
    /// every picture is read).
    static bool keepsHashes(const QSqlDatabase& db)
    {
        for (const QString& name : db.tables())
            if (name.compare(QLatin1String("Image_hash"), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

private:
    /// Reads picture `id` of the snapshot, stores it when the set lacks it, and returns its hash.
    QString storePicture(const Schema::Table& table, qint64 id) const
    {
        const char* column = table.columns[size_t(blobColumn(table))].name;
        const std::optional<QByteArray> read = m_driver.ReadBlob(m_db, table, column, "id", id);
        if (!read)
            throw DatabaseError(QStringLiteral("reading %1: row %2 is gone").arg(QLatin1String(table.name)).arg(id));
        ++picturesReadCounter();
        // An empty picture stays an empty value, never a NULL.
        const QByteArray bytes = read->isNull() ? QByteArray("") : *read;
        const QString hash = BackupSetPictures::hashOf(bytes);
        if (!m_store.holds(hash))
            m_store.queue(hash, bytes);
        return hash;
    }

    RowMover::DatabaseSource m_rows;
    const DatabaseDriver& m_driver;
    QSqlDatabase m_db;
    bool m_hashesKept;
    BackupSetPictures::Store& m_store;
    const Progress& m_progress;
    qint64 m_total;
    mutable std::vector<std::pair<qint64, QString>> m_made;
};

/// Pictures stored before their hashes were kept get theirs from the backups. A backup can write
/// none in its snapshot (on SQLite a read transaction), and a picture may be written by anything
/// between the snapshot and a later write; so before the snapshot each picture without a hash gets
/// an empty one, which the database's triggers delete as soon as anything writes or removes the
/// picture. After the snapshot only a hash still empty is filled in: its picture is the one read.
/// Both steps are a saving only: when they fail (a busy or read-only database) the backup goes on.
void markPicturesWithoutHash(const QSqlDatabase& db)
{
    QSqlQuery mark(db);
    mark.exec(QStringLiteral("INSERT INTO Image_hash (radif_image, sha256) SELECT p.id, '' FROM Images p"
                             " WHERE NOT EXISTS (SELECT 1 FROM Image_hash h WHERE h.radif_image = p.id)"
                             " ON CONFLICT (radif_image) DO NOTHING"));
}

void fillMarkedHashes(const QSqlDatabase& db, const std::vector<std::pair<qint64, QString>>& made)
{
    if (made.empty())
        return;
    try {
        Transaction transaction(db.connectionName());
        QSqlQuery fill(db);
        if (!fill.prepare(QStringLiteral("UPDATE Image_hash SET sha256 = ? WHERE radif_image = ? AND sha256 = ''")))
            return;
        for (const auto& [id, hash] : made) {
            fill.addBindValue(hash);
            fill.addBindValue(id);
            if (!fill.exec())
                return; // rolled back
        }
        transaction.Commit();
    } catch (const DatabaseError&) { }
}

/// The rows of a checked rows file with every reference replaced by the picture it names, read
/// from the set and checked again as it goes into the database.
class PictureRestoringSource : public RowMover::Source
{
public:
    PictureRestoringSource(const RowMover::Source& rows, const BackupSetPictures::Store& store,
                           const Progress& progress, qint64 total)
        : m_rows(rows)
        , m_store(store)
        , m_progress(progress)
        , m_total(total)
    { }

    void forEachRow(const Schema::Table& table, const std::function<void(const QVariantList&)>& row) const override
    {
        if (!RowMover::holdsPictures(table)) {
            m_rows.forEachRow(table, row);
            return;
        }
        qint64 done = 0;
        m_rows.forEachRow(table, [&](const QVariantList& values) {
            QVariantList restored = values;
            for (qsizetype i = 0; i < restored.size(); ++i) {
                if (isPictureColumn(table, i))
                    restored[i] = m_store.read(BackupSetRows::hashOfReference(values[i].toByteArray()));
            }
            row(restored);
            if (m_progress)
                m_progress(QStringLiteral("بازگردانی تصاویر"), ++done, m_total);
        });
    }
    qint64 lastId(const Schema::Table& table) const override { return m_rows.lastId(table); }

private:
    const RowMover::Source& m_rows;
    const BackupSetPictures::Store& m_store;
    const Progress& m_progress;
    qint64 m_total;
};

/// The set's lock: one backup or restore of a set at a time.
class SetLock
{
public:
    explicit SetLock(const QString& folder)
        : m_lock(folder)
    {
        if (m_lock.takenElsewhere())
            throw BackupError(QStringLiteral("another backup or restore of the set %1 is running").arg(folder));
    }

private:
    FileHandles::FolderLock m_lock;
};

void makeFolder(const QString& path)
{
    if (!QFileInfo(path).isDir() && !PrivateFiles::MakeFolder(path))
        throw BackupError(QStringLiteral("cannot create the folder %1").arg(path));
}

QTemporaryDir& checkedWorkFolder(QTemporaryDir& work)
{
    if (!work.isValid())
        throw BackupError(QStringLiteral("cannot create a working folder: %1").arg(work.errorString()));
    return work;
}

/// Counts the rows of a rows database, holding it to what a restore accepts.
BackupSetRows::Counts countRows(const BackupContent::BackupFile& file, const QString& rowsPath,
                                QSet<QString>* references = nullptr)
{
    BackupSetRows::Counts counts;
    file.forEachRow(Schema::kCustomer, [&](const QVariantList&) { ++counts.customers; });
    file.forEachRow(Schema::kImageInfo, [&](const QVariantList&) { ++counts.records; });
    file.forEachRow(Schema::kImages, [&](const QVariantList& values) {
        ++counts.pictures;
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (!isPictureColumn(Schema::kImages, i))
                continue;
            const QString hash = BackupSetRows::hashOfReference(values[i].toByteArray());
            if (hash.isEmpty())
                throw BackupError(QStringLiteral("the rows file %1 is refused: its picture %2 is not a reference to a "
                                                 "picture file")
                                      .arg(rowsPath)
                                      .arg(values[0].toLongLong()));
            if (references)
                references->insert(hash);
        }
    });
    return counts;
}

} // namespace

QString folderOnDrive(const QString& driveRoot)
{
    return QDir(driveRoot).filePath(QLatin1String(kFolderName));
}

bool isSet(const QString& folder)
{
    return QFileInfo(BackupSetGenerations::folderOf(folder)).isDir();
}

std::vector<Generation> listGenerations(const QString& folder)
{
    if (!isSet(folder))
        throw BackupError(QStringLiteral("%1 holds no backup set").arg(folder));
    std::vector<Generation> generations;
    for (const QString& name : BackupSetGenerations::names(folder)) {
        Generation g;
        g.name = name;
        g.when = BackupSetGenerations::timeOf(name).value_or(QDateTime());
        try {
            const BackupSetRows::Counts counts
                = BackupSetRows::readCounts(BackupSetGenerations::rowsPath(folder, name));
            g.customers = counts.customers;
            g.pictures = counts.pictures;
        } catch (const BackupError&) {
            // Listed all the same: the restore says what is wrong with it.
            g.customers = g.pictures = -1;
        }
        generations.push_back(g);
    }
    return generations;
}

qint64 picturesReadFromDatabase()
{
    return picturesReadCounter().load();
}

int generationsToKeep()
{
    bool ok = false;
    const int n = Settings::Value(QStringLiteral("Backup/Generations"), 30).toInt(&ok);
    return ok && n >= 1 ? n : 30;
}

Generation backUp(const QSqlDatabase& db, const QString& folder, const Progress& progress)
{
    if (!db.isOpen())
        throw BackupError(QStringLiteral("the database is not open"));
    makeFolder(folder);
    const SetLock lock(folder);
    makeFolder(BackupSetGenerations::folderOf(folder));
    makeFolder(QDir(folder).filePath(QStringLiteral("pictures")));
    FileHandles::SyncFolder(folder);
    BackupSetGenerations::removeTemporaries(folder);

    BackupSetPictures::Store store(folder, BackupVolumes::volumeLimit(folder));
    store.removeTemporaries();

    QTemporaryDir work;
    const QString sqlitePath = checkedWorkFolder(work).filePath(QStringLiteral("rows.db"));
    const QDateTime started = QDateTime::currentDateTime();
    {
        BackupContent::BackupWriter writer(sqlitePath);
        const std::unique_ptr<DatabaseDriver> driver = DatabaseDriver::ForConnection(db);
        try {
            const bool hashesKept = PictureStoringSource::keepsHashes(db);
            if (hashesKept)
                markPicturesWithoutHash(db);
            std::vector<std::pair<qint64, QString>> made;
            {
                driver->BeginSnapshot(db);
                Transaction snapshot(db, Transaction::Adopt);
                const qint64 total = driver->RowCount(db, Schema::kImages);
                const PictureStoringSource source(*driver, db, hashesKept, store, progress, total);
                RowMover::moveAll(source, writer);
                snapshot.Commit(QStringLiteral("reading the database"));
                made = source.made();
            }
            if (hashesKept)
                fillMarkedHashes(db, made);
        } catch (const DatabaseError& error) {
            throw BackupError(QString::fromStdString(error.what()));
        }
        writer.finish();
    }
    // Every picture the rows refer to is durably in the set before the rows file names it.
    store.finishQueued();
    store.syncFolders();
    FileHandles::SyncFolder(QDir(folder).filePath(QStringLiteral("pictures")));

    if (progress)
        progress(QStringLiteral("نوشتن ردیف‌ها"), 0, 1);
    BackupSetRows::Counts counts;
    BackupSetPrune::Written written;
    {
        // The rows are held to what a restore accepts before they become a generation.
        const BackupContent::BackupFile file(sqlitePath, Schema::kProgramIdMax);
        counts = countRows(file, sqlitePath, &written.references);
    }
    Generation generation;
    generation.name = BackupSetGenerations::freeName(folder, started);
    generation.when = BackupSetGenerations::timeOf(generation.name).value_or(started);
    generation.customers = counts.customers;
    generation.pictures = counts.pictures;
    BackupSetRows::pack(sqlitePath, counts, BackupSetGenerations::rowsPath(folder, generation.name));
    if (progress)
        progress(QStringLiteral("نوشتن ردیف‌ها"), 1, 1);

    written.name = generation.name;
    BackupSetPrune::prune(folder, generationsToKeep(), store, progress, &written);
    return generation;
}

void restore(const QSqlDatabase& db, const QString& folder, const QString& name, const Progress& progress)
{
    if (!db.isOpen())
        throw BackupError(QStringLiteral("the database is not open"));
    // The name comes from the user: it names a rows file of the set and nothing else.
    const QString rowsPath = BackupSetGenerations::rowsPath(folder, name);
    if (!BackupSetGenerations::timeOf(name) || !QFileInfo::exists(rowsPath))
        throw BackupError(QStringLiteral("the set %1 has no generation %2").arg(folder, name));
    const SetLock lock(folder);

    QTemporaryDir work;
    const QString sqlitePath = checkedWorkFolder(work).filePath(QStringLiteral("rows.db"));
    if (progress)
        progress(QStringLiteral("بررسی ردیف‌ها"), 0, 1);
    const BackupSetRows::Counts head = BackupSetRows::unpack(rowsPath, sqlitePath);
    std::unique_ptr<BackupContent::BackupFile> file;
    QSet<QString> references;
    try {
        file = std::make_unique<BackupContent::BackupFile>(sqlitePath, RestoreLoad::largestId(db));
    } catch (const BackupError& error) {
        throw BackupError(QStringLiteral("the rows file %1 is refused: %2").arg(rowsPath, error.reason()));
    }
    const BackupSetRows::Counts counts = countRows(*file, rowsPath, &references);
    if (!(counts == head))
        throw BackupError(
            QStringLiteral("the rows file %1 is damaged: its head does not agree with its rows").arg(rowsPath));

    // Every picture, before anything of the database changes.
    const BackupSetPictures::Store store(folder, BackupVolumes::volumeLimit(folder));
    qint64 checked = 0;
    for (const QString& hash : std::as_const(references)) {
        if (progress)
            progress(QStringLiteral("بررسی تصاویر"), checked, references.size());
        const QByteArray bytes = store.read(hash);
        if (!BackupContent::isPictureValue(bytes))
            throw BackupError(QStringLiteral("the picture %1 is not a picture of the program").arg(store.pathOf(hash)));
        ++checked;
    }
    if (progress)
        progress(QStringLiteral("بررسی تصاویر"), checked, references.size());

    RestoreLoad::loadRows(db, PictureRestoringSource(*file, store, progress, counts.pictures));
}

} // namespace BackupSet
