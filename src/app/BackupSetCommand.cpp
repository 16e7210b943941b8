/*
 * Parses the backup-set command-line modes and, when one is asked for, runs it without a window
 * against the configured database and returns its exit code. RunIfAsked collects the arguments,
 * rejects mixed or misplaced options through usage (exit 2), then makes a core application and
 * hands over to backUp, list or restore. backUp and restore open the database through Database and
 * show progress through ProgressLine on standard error while BackupSet does the work. Each of them
 * writes its success or failure to the event log. Generation names and listings go to standard
 * output, messages to standard error, and a failed operation gives 1.
 */
#include "app/BackupSetCommand.h"

#include "backup/BackupSet.h"
#include "backup/LastBackup.h"
#include "data/DatabaseDriver.h"
#include "data/SchemaUpgrade.h"
#include "platform/EventLog.h"
#include "platform/Settings.h"
#include "platform/StandardStreams.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QStringList>

#include <cstdio>

namespace BackupSetCommand {

namespace {

// Appended after the problem line by usage, so every argument error ends with the three forms.
const char kUsage[] = "Usage: Morvana --backup [--to DIR]\n"
                      "       Morvana --list-backups DIR\n"
                      "       Morvana --restore --from DIR [--generation NAME]\n";

// The name under which Database's connection is registered; connection() and the destructor find
// it by this name.
const QString kConnection = QStringLiteral("Morvana-backup-set");

// Encodes as UTF-8 and flushes at once, so a progress line rewritten with a carriage return shows
// immediately and standard output and standard error keep their order.
void print(FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

// Exit code 2 marks bad arguments, apart from 1 for an operation that ran and failed.
int usage(const QString& problem)
{
    print(stderr, QStringLiteral("Morvana: %1\n%2").arg(problem, QLatin1String(kUsage)));
    return 2;
}

/// Progress on standard error: a line per phase and every tenth of it; on a terminal one line
/// rewritten in place.
class ProgressLine
{
public:
    ProgressLine()
        : m_tty(StandardStreams::OutputIsTerminal())
    { }
    // Returns early when neither the phase nor the percentage changed. On a terminal the carriage
    // return rewrites the line, and a new phase after an earlier one first ends the old line with
    // a newline. Off a terminal a line appears only on a new phase or when the tens digit of the
    // percentage changes: 9% to 10% prints, 11% to 19% prints nothing.
    void show(const QString& phase, qint64 done, qint64 total)
    {
        // Integer division, for example 37 of 400 gives 9. A total of zero or less counts as
        // finished, which also avoids a division by zero.
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        const bool newPhase = phase != m_phase;
        if (!newPhase && percent == m_percent)
            return;
        if (m_tty)
            print(stderr,
                  QStringLiteral("%1\r  %2: %3/%4 (%5%)")
                      .arg(newPhase && !m_phase.isEmpty() ? QStringLiteral("\n") : QString(), phase)
                      .arg(done)
                      .arg(total)
                      .arg(percent));
        else if (newPhase || percent / 10 != m_percent / 10)
            print(stderr, QStringLiteral("  %1: %2/%3 (%4%)\n").arg(phase).arg(done).arg(total).arg(percent));
        m_phase = phase;
        m_percent = percent;
    }
    // Clears the phase so that a later show does not begin with a newline for a phase already
    // closed here.
    void end()
    {
        if (m_tty && !m_phase.isEmpty())
            print(stderr, QStringLiteral("\n"));
        m_phase.clear();
    }

private:
    bool m_tty;
    QString m_phase;
    // -1 matches no real percentage, so the first show is never skipped as unchanged.
    int m_percent = -1;
};

/// The configured database, opened as the program opens it; closed when this goes.
class Database
{
public:
    // The order matters: a database of a newer build is refused before opening, the version is
    // checked again once open, and the schema is upgraded only when upgrade is true. Every failure
    // throws out of the constructor.
    explicit Database(bool upgrade)
        : m_driver(DatabaseDriver::FromConfiguration())
    {
        print(stderr, QStringLiteral("Database: %1\n").arg(EventLog::RedactUrl(m_driver->Description())));
        m_driver->RefuseNewerBeforeOpening();
        if (!m_driver->OpenNormal(kConnection))
            throw DatabaseError(QStringLiteral("cannot open the configured database: ")
                                + DatabaseDriver::LastError(kConnection));
        const QSqlDatabase db = connection();
        const int version = m_driver->SchemaVersion(db);
        // A schema newer than this build knows is refused rather than read or written with this
        // build's tables.
        if (version > SchemaUpgrade::CurrentVersion())
            throw SchemaUpgrade::NewerSchemaError(version, SchemaUpgrade::CurrentVersion());
        // The rows go into the tables as this version has them.
        if (upgrade)
            SchemaUpgrade::Run(*m_driver, db);
    }
    // Closes and unregisters the connection only when the name is registered.
    ~Database()
    {
        if (QSqlDatabase::contains(kConnection)) {
            QSqlDatabase::database(kConnection, false).close();
            QSqlDatabase::removeDatabase(kConnection);
        }
    }
    // Passing false returns the registered connection without opening it again.
    QSqlDatabase connection() const { return QSqlDatabase::database(kConnection, false); }

private:
    std::unique_ptr<DatabaseDriver> m_driver;
};

// A negative customer count marks a generation whose counts could not be read.
QString counted(const BackupSet::Generation& g)
{
    if (g.customers < 0)
        return QStringLiteral("unreadable");
    return QStringLiteral("%1 customers, %2 pictures").arg(g.customers).arg(g.pictures);
}

// The folder comes from --to, otherwise from the setting Backup/Folder; with neither, this is a
// usage error with exit 2. Success is recorded only after BackupSet::backUp has returned.
int backUp(QString folder)
{
    if (folder.isEmpty())
        folder = Settings::Value(QStringLiteral("Backup/Folder")).toString();
    if (folder.isEmpty())
        return usage(QStringLiteral("--backup needs --to DIR, or the folder of the setting Backup/Folder"));
    ProgressLine line;
    try {
        // False: a backup reads the tables as they stand, with no schema upgrade.
        const Database database(false);
        print(stderr, QStringLiteral("Backing up into %1\n").arg(folder));
        const BackupSet::Generation g = BackupSet::backUp(
            database.connection(), folder,
            [&line](const QString& phase, qint64 done, qint64 total) { line.show(phase, done, total); });
        line.end();
        LastBackup::recordSuccess();
        EventLog::write(
            QStringLiteral("backup (set)"),
            QStringLiteral("done from the command line: generation %1 in %2 (%3)").arg(g.name, folder, counted(g)));
        // Only the name goes to standard output, so a script can capture it alone.
        print(stdout, QStringLiteral("%1\n").arg(g.name));
        print(stderr, QStringLiteral("The generation %1 (%2) is complete and checked.\n").arg(g.name, counted(g)));
        return 0;
    } catch (const std::exception& error) {
        // Ends the progress line first, so the error message starts on a line of its own.
        line.end();
        EventLog::write(
            QStringLiteral("backup (set)"),
            QStringLiteral("failed from the command line: %1: %2").arg(folder, QString::fromStdString(error.what())));
        print(stderr, QStringLiteral("Morvana: the backup failed: %1\n").arg(QString::fromStdString(error.what())));
        return 1;
    }
}

// Writes one tab-separated line per generation: name, ISO time, customers and pictures, with the
// counts as they stand, unlike counted. An empty set still returns 0, with a note on standard
// error.
int list(const QString& folder)
{
    try {
        const std::vector<BackupSet::Generation> generations = BackupSet::listGenerations(folder);
        for (const BackupSet::Generation& g : generations)
            print(stdout,
                  QStringLiteral("%1\t%2\t%3\t%4\n")
                      .arg(g.name, g.when.toString(Qt::ISODate))
                      .arg(g.customers)
                      .arg(g.pictures));
        if (generations.empty())
            print(stderr, QStringLiteral("The set %1 holds no generation.\n").arg(folder));
        return 0;
    } catch (const std::exception& error) {
        print(stderr,
              QStringLiteral("Morvana: cannot list the backups: %1\n").arg(QString::fromStdString(error.what())));
        return 1;
    }
}

// Without a name, the first generation listGenerations returns is taken. It is chosen before the
// database is opened, so an empty set fails with exit 1 without touching the database. The
// database is opened with an upgrade, so the rows go into this version's tables.
int restore(const QString& folder, QString name)
{
    ProgressLine line;
    try {
        if (name.isEmpty()) {
            const std::vector<BackupSet::Generation> generations = BackupSet::listGenerations(folder);
            if (generations.empty())
                throw BackupError(QStringLiteral("the set %1 holds no generation").arg(folder));
            name = generations.front().name;
        }
        const Database database(true);
        print(stderr, QStringLiteral("Restoring the generation %1 of %2\n").arg(name, folder));
        BackupSet::restore(database.connection(), folder, name,
                           [&line](const QString& phase, qint64 done, qint64 total) { line.show(phase, done, total); });
        line.end();
        EventLog::write(QStringLiteral("restore (set)"),
                        QStringLiteral("done from the command line: generation %1 of %2").arg(name, folder));
        print(stderr, QStringLiteral("The generation %1 is restored.\n").arg(name));
        return 0;
    } catch (const std::exception& error) {
        line.end();
        EventLog::write(
            QStringLiteral("restore (set)"),
            QStringLiteral("failed from the command line: %1: %2").arg(folder, QString::fromStdString(error.what())));
        print(stderr,
              QStringLiteral("Morvana: the restore failed; the database is unchanged: %1\n")
                  .arg(QString::fromStdString(error.what())));
        return 1;
    }
}

} // namespace

// Arguments are decoded with the local 8-bit encoding. Unknown arguments are only reported once a
// mode is known, so the arguments of other modes, such as --copy-database, return nothing and pass
// on. For example, --backup --to D backs up into D, while --backup --from D is a usage error.
std::optional<int> RunIfAsked(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    enum class Mode { None, Backup, List, Restore } mode = Mode::None;
    QString to, from, generation, listed;
    QStringList unexpected;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument whatever it is, so --to --backup sets the folder to --backup. It
        // returns false only when no argument is left.
        const auto value = [&](QString& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        Mode asked = Mode::None;
        if (a == QLatin1String("--backup"))
            asked = Mode::Backup;
        else if (a == QLatin1String("--list-backups")) {
            asked = Mode::List;
            if (!value(listed))
                return usage(QStringLiteral("--list-backups needs DIR"));
        } else if (a == QLatin1String("--restore"))
            asked = Mode::Restore;
        else if (a == QLatin1String("--to")) {
            if (!value(to))
                return usage(QStringLiteral("--to needs DIR"));
        } else if (a == QLatin1String("--from")) {
            if (!value(from))
                return usage(QStringLiteral("--from needs DIR"));
        } else if (a == QLatin1String("--generation")) {
            if (!value(generation))
                return usage(QStringLiteral("--generation needs NAME"));
        } else {
            unexpected << a;
        }
        // Any second mode flag, even a repeat of the same one, is rejected.
        if (asked != Mode::None) {
            if (mode != Mode::None)
                return usage(QStringLiteral("one of --backup, --list-backups and --restore at a time"));
            mode = asked;
        }
    }
    // Returns before any application object exists, so the caller can still make its own.
    if (mode == Mode::None)
        return std::nullopt; // another mode's arguments, or none
    if (!unexpected.isEmpty())
        return usage(QStringLiteral("unexpected argument %1").arg(unexpected.first()));
    // --to belongs only to --backup; --from and --generation belong only to --restore.
    if ((mode != Mode::Backup && !to.isEmpty())
        || (mode != Mode::Restore && (!from.isEmpty() || !generation.isEmpty())))
        return usage(QStringLiteral("an option that does not belong to this mode"));
    if (mode == Mode::Restore && from.isEmpty())
        return usage(QStringLiteral("--restore needs --from DIR"));

    // No window: a core application is enough for the database drivers and the settings.
    QCoreApplication app(argc, argv);
    // Set before Settings and the database driver are used.
    app.setApplicationName(QStringLiteral("Morvana"));
    switch (mode) {
    case Mode::Backup:
        return backUp(to);
    case Mode::List:
        return list(listed);
    case Mode::Restore:
        return restore(from, generation);
    case Mode::None:
        break;
    }
    return std::nullopt;
}

} // namespace BackupSetCommand
