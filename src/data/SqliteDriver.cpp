#include "data/SqliteDriver.h"

#include "data/DatabaseError.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

SqliteDriver::SqliteDriver(QString path)
    : m_path(std::move(path))
{
}

SqliteDriver::~SqliteDriver() = default;

QString SqliteDriver::DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Morvana/Morvana.db");
}

bool SqliteDriver::openFile(const QString& connection, bool create)
{
    QSqlDatabase db = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false)
                                                         : QSqlDatabase::addDatabase("QSQLITE", connection);
    db.close();
    // In URI mode, "mode=rw" opens an existing file only; "rwc" may create it.
    QUrl uri = QUrl::fromLocalFile(m_path);
    uri.setQuery(create ? QStringLiteral("mode=rwc") : QStringLiteral("mode=rw"));
    db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
    tightenModes();
    if (!db.open())
        return false;
    QSqlQuery pragma(db);
    // A file that is not a database fails here rather than at the first statement.
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        db.close();
        return false;
    }
    pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // The log is copied into the database in the background, not at the end of a save.
    pragma.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    // The log files are made now, with the database file's mode; older ones may be wider.
    tightenModes();
    if (!m_checkpointer)
        m_checkpointer = std::make_unique<SqliteCheckpointer>(m_path);
    return true;
}

void SqliteDriver::tightenModes() const
{
    PrivateFiles::TightenFolder(QFileInfo(m_path).absolutePath());
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        PrivateFiles::TightenFile(m_path + suffix);
}

bool SqliteDriver::OpenNormal(const QString& connection)
{
    if (!QFileInfo::exists(m_path))
        return false;
    return openFile(connection, false);
}

bool SqliteDriver::ConnectMaster(const QString&)
{
    return PrivateFiles::MakeFolder(QFileInfo(m_path).absolutePath());
}

void SqliteDriver::CreateDatabase(const QString& connection)
{
    if (QFileInfo::exists(m_path))
        throw DatabaseError(QStringLiteral("the database exists already"));
    // Made empty and private first: SQLite would create it readable by everyone, and its log
    // files take the database file's mode.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DatabaseError(QStringLiteral("creating the database: ") + QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    if (!openFile(connection, true))
        throw DatabaseError(QStringLiteral("creating the database: ") + LastError(connection));
}

bool SqliteDriver::ProductDatabaseExists()
{
    // Only "no such file" means a new installation; any other failure to look counts as existing.
    struct stat st {};
    return ::lstat(QFile::encodeName(m_path).constData(), &st) == 0 || errno != ENOENT;
}

bool SqliteDriver::ConnectCreated(const QString& connection)
{
    return openFile(connection, false);
}

QStringList SqliteDriver::CreateTableStatements() const
{
    return {
        QStringLiteral("CREATE TABLE Images (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "radif_info INTEGER NOT NULL, fldfile BLOB NOT NULL)"),
        QStringLiteral("CREATE TABLE Image_info (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "Radif_customer INTEGER NOT NULL, "
                       "DDate TEXT NOT NULL CHECK (length(DDate) <= 10), "
                       "Description TEXT NOT NULL CHECK (length(Description) <= 50))"),
        QStringLiteral("CREATE TABLE Customer (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "name TEXT NOT NULL CHECK (length(name) <= 60), "
                       "family TEXT NOT NULL CHECK (length(family) <= 60), "
                       "nf TEXT NOT NULL CHECK (length(nf) <= 120), "
                       "phone TEXT NOT NULL CHECK (length(phone) <= 11), "
                       "mobail TEXT NOT NULL CHECK (length(mobail) <= 11))"),
    };
}

QStringList SqliteDriver::CreateIndexStatements() const
{
    // NOCASE indexes let SQLite answer a case-insensitive LIKE prefix from the index.
    return {
        QStringLiteral("CREATE INDEX IF NOT EXISTS Images_radif_info ON Images (radif_info)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Image_info_customer ON Image_info (Radif_customer, id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Customer_name ON Customer (name COLLATE NOCASE)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Customer_family ON Customer (family COLLATE NOCASE)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Customer_phone ON Customer (phone COLLATE NOCASE)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Customer_mobail ON Customer (mobail COLLATE NOCASE)"),
        // The mobile number is the customer's key: the duplicate check and the update find it
        // with "=", which compares exactly and so cannot use the NOCASE index.
        QStringLiteral("CREATE INDEX IF NOT EXISTS Customer_mobail_key ON Customer (mobail)"),
    };
}

QString SqliteDriver::PrefixLike(const QString& column, const QString& param) const
{
    // SQLite's LIKE ignores the case of Latin letters by default.
    return column + QStringLiteral(" LIKE ") + param;
}
