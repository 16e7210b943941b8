/*
 * Handles --help and --copy-database. The copy takes the configured database into the database a
 * URL names, checks it, and carries over the studio password. RunIfAsked returns nothing unless
 * one of those flags is present; it prints the help with exit 0 or parses --to URL, and bad
 * arguments give 2. copyTo refuses a newer source schema, prepares the target while recording in
 * TargetChanges what it created or upgraded, runs DatabaseCopy::Copy with progress on standard
 * output, then gives targets that keep a studio password this workstation's. Both connections are
 * removed at the end. A failure prints what the preparation left in the target and gives 1.
 */
#include "app/CopyDatabaseCommand.h"

#include "data/DatabaseCopy.h"
#include "data/DatabaseDriver.h"
#include "data/SchemaUpgrade.h"
#include "data/StudioRecords.h"
#include "platform/StandardStreams.h"
#include "shell/Globals.h"
#include "shell/PasswordFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QStringList>

#include <cstdio>

namespace CopyDatabaseCommand {

namespace {

// Printed as it is by --help, and appended to every argument error.
const char kUsage[]
    = "Usage: Morvana [option]\n"
      "Without an option the program starts with its windows.\n"
      "\n"
      "  --copy-database --to URL  Copy the customers, picture records and pictures of the configured\n"
      "                            database (setting Database/Url or MORVANA_DATABASE_URL; otherwise\n"
      "                            the embedded SQLite database) with their ids into the database URL\n"
      "                            names, which must hold no rows yet:\n"
      "                              postgresql://user@host:port/Morvana   (password from PGPASSWORD\n"
      "                                                                     or ~/.pgpass)\n"
      "                              sqlite:/path/to/Morvana.db\n"
      "                            The copy ends by comparing the counts and every picture.\n"
      "  --backup [--to DIR]       Write a new generation of the configured database into the backup\n"
      "                            set DIR (created when missing; without --to: the folder of the\n"
      "                            setting Backup/Folder), then remove generations beyond the number\n"
      "                            kept (setting Backup/Generations, 30). Prints the generation's name.\n"
      "  --list-backups DIR        List the generations of the set DIR, newest first: name, time,\n"
      "                            customers, pictures.\n"
      "  --restore --from DIR [--generation NAME]\n"
      "                            Check a generation of the set DIR (default: the newest) and load it\n"
      "                            into the configured database in place of its rows.\n"
      "  --version                 Show the program's name and version.\n"
      "  --help                    Show this text.\n";

// Uses the local 8-bit encoding and flushes at once, so progress rewritten with a carriage return
// appears immediately.
void print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

/// What a failed copy left in the target: the copy's rows never stay (one transaction), but
/// preparing the target may have created or upgraded it. Nothing is dropped again: another
/// workstation may have begun to use the new database meanwhile.
QString leftInTarget(const DatabaseCopy::TargetChanges& changes, const QString& target)
{
    // Checked from the largest change down, and the first that holds wins, so a created database
    // is not also reported as created tables.
    if (changes.databaseCreated)
        return QStringLiteral("The copy created the database %1 with the program's empty tables and stored no row "
                              "in it; it may be dropped (for SQLite: the file deleted).")
            .arg(target);
    if (changes.tablesCreated)
        return QStringLiteral("The copy created the program's empty tables in the database %1 and stored no row in "
                              "them; they may be dropped.")
            .arg(target);
    if (changes.schemaUpgraded)
        return QStringLiteral("The copy upgraded the tables of %1 to this version's schema; their rows are unchanged.")
            .arg(target);
    return QStringLiteral("The target is unchanged.");
}

// Declared ahead so that carryPassword can call it before its definition.
QString storePassword(const QSqlDatabase& target);

/// A server database keeps the studio's password (StudioRecords): the copy gives it this
/// workstation's, from the password file in the current folder, unless it holds one already.
/// Says what happened; false when the password could not be stored.
bool carryPassword(const QSqlDatabase& target)
{
    // Only a DatabaseError is caught here; any other exception reaches copyTo's handler and is
    // reported as a failed copy.
    try {
        print(stdout, storePassword(target));
        return true;
    } catch (const DatabaseError& error) {
        print(stderr,
              QStringLiteral("Morvana: the rows were copied, but the password could not be stored in the "
                             "target: %1\nThe first workstation that logs in with its password file gives "
                             "the studio its password.\n")
                  .arg(QString::fromStdString(error.what())));
        // False makes copyTo exit 1 although the rows were copied.
        return false;
    }
}

QString storePassword(const QSqlDatabase& target)
{
    // The password file is looked for in the current working folder.
    const QString path = QDir::current().absoluteFilePath(QString::fromLatin1(kPasswordFileName));
    QByteArray line;
    // The trimmed line must begin with "$argon2". Otherwise nothing is stored, and that is
    // reported as a message, not a failure, so carryPassword still returns true.
    if (!ReadPasswordLine(path, line) || !line.trimmed().startsWith("$argon2"))
        return QStringLiteral("No password was stored in the target: %1 is missing or holds no password. The first "
                              "workstation that logs in with its password file gives the studio its password.\n")
            .arg(path);
    const QString hash = QString::fromLatin1(line.trimmed());
    // AdoptPasswordHash returns the hash the target keeps. A different hash means the target
    // already held a password and kept it.
    if (StudioRecords::AdoptPasswordHash(target, hash) != hash)
        return QStringLiteral("The target keeps the studio password it holds already.\n");
    return QStringLiteral("The password of %1 is now the studio's password in the target; every workstation logs "
                          "in with it.\n")
        .arg(path);
}

/// One line per step and percentage; on a terminal the line is rewritten in place.
class ProgressLine
{
public:
    ProgressLine()
        : m_tty(StandardStreams::OutputIsTerminal())
    { }
    // Writes to standard output. Off a terminal it prints on each new step and at each percentage
    // that is a multiple of ten, once each because repeats are skipped. A jump from 19% to 21%
    // prints nothing.
    void Show(const QString& step, qint64 done, qint64 total)
    {
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        if (step == m_step && percent == m_percent)
            return;
        const bool newStep = step != m_step;
        if (m_tty) {
            print(stdout,
                  QStringLiteral("%1\r  %2: %3/%4 (%5%)")
                      .arg(newStep && !m_step.isEmpty() ? QStringLiteral("\n") : QString(), label(step))
                      .arg(done)
                      .arg(total)
                      .arg(percent));
        } else if (newStep || percent % 10 == 0) {
            print(stdout, QStringLiteral("  %1: %2/%3 (%4%)\n").arg(label(step)).arg(done).arg(total).arg(percent));
        }
        m_step = step;
        m_percent = percent;
    }
    // Only closes a line that was being rewritten on a terminal. m_step is kept.
    void End()
    {
        if (m_tty && !m_step.isEmpty())
            print(stdout, QStringLiteral("\n"));
    }

private:
    // Any step name not listed here is shown as checking pictures.
    static QString label(const QString& step)
    {
        if (step == QLatin1String("Customer"))
            return QStringLiteral("customers");
        if (step == QLatin1String("Image_info"))
            return QStringLiteral("picture records");
        if (step == QLatin1String("Images"))
            return QStringLiteral("pictures");
        return QStringLiteral("checking pictures");
    }
    bool m_tty;
    QString m_step;
    int m_percent = -1;
};

// FromUrl gives null for a URL it cannot use; that is an argument error with exit 2.
int copyTo(const QString& url)
{
    const std::unique_ptr<DatabaseDriver> target = DatabaseDriver::FromUrl(url);
    if (!target) {
        print(stderr, QStringLiteral("Morvana: --to needs a postgresql:// URL or sqlite:PATH\n"));
        return 2;
    }
    const std::unique_ptr<DatabaseDriver> source = DatabaseDriver::FromConfiguration();
    // Descriptions never carry a password.
    print(stdout, QStringLiteral("Copying %1\n     to %2\n").arg(source->Description(), target->Description()));

    // Two connection names, so the source and the target can be open at the same time.
    const QString from = QStringLiteral("Morvana-copy-source");
    const QString to = QStringLiteral("Morvana-copy-target");
    int code = 0;
    // Declared before the try so that the catch block can report what PrepareTarget recorded.
    DatabaseCopy::TargetChanges changes;
    {
        ProgressLine line;
        try {
            // Only read: a database of a newer build is refused before anything of it changes.
            source->RefuseNewerBeforeOpening();
            if (!source->OpenNormal(from))
                throw DatabaseError(QStringLiteral("cannot open the configured database: ")
                                    + DatabaseDriver::LastError(from));
            const QSqlDatabase fromDb = QSqlDatabase::database(from, false);
            // The version is checked again once the database is open, with the same refusal as
            // before opening.
            const int version = source->SchemaVersion(fromDb);
            if (version > SchemaUpgrade::CurrentVersion())
                throw SchemaUpgrade::NewerSchemaError(version, SchemaUpgrade::CurrentVersion());
            DatabaseCopy::PrepareTarget(*target, to, &changes);
            const DatabaseCopy::Result result = DatabaseCopy::Copy(
                *source, fromDb, *target, QSqlDatabase::database(to, false),
                [&line](const QString& step, qint64 done, qint64 total) { line.Show(step, done, total); });
            line.End();
            print(stdout,
                  QStringLiteral("Copied %1 customers, %2 picture records and %3 pictures (%4 bytes); "
                                 "counts and every picture's checksum agree.\n")
                      .arg(result.customers)
                      .arg(result.records)
                      .arg(result.pictures)
                      .arg(result.pictureBytes));
            // The password is carried only for targets whose driver keeps a studio password. A
            // failure to store it gives exit 1 after a successful copy.
            if (target->KeepsStudioPassword() && !carryPassword(QSqlDatabase::database(to, false)))
                code = 1;
        } catch (const std::exception& error) {
            // Ends the progress line first, so the error starts on a line of its own.
            line.End();
            print(stderr,
                  QStringLiteral("Morvana: the copy failed: %1\n%2\n")
                      .arg(QString::fromStdString(error.what()), leftInTarget(changes, target->Description())));
            code = 1;
        }
    }
    // Runs after the block, so both connections go on success and on failure. contains skips a
    // name never registered, for example the target when the source failed to open.
    for (const QString& name : {from, to}) {
        if (QSqlDatabase::contains(name)) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
    return code;
}

} // namespace

// --help or -h anywhere wins over --copy-database. --to URL and --to=URL are both accepted, and
// the last one wins. Any other argument is an error with exit 2.
std::optional<int> RunIfAsked(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const bool help = args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"));
    const bool copy = args.contains(QLatin1String("--copy-database"));
    if (!help && !copy)
        return std::nullopt;
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    QString url;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // A --to with nothing after it falls through to the last branch and is reported as
        // unexpected.
        if (args[i] == QLatin1String("--to") && i + 1 < args.size())
            url = args[++i];
        else if (args[i].startsWith(QLatin1String("--to=")))
            url = args[i].mid(5);
        else if (args[i] != QLatin1String("--copy-database")) {
            // Not echoed: a mistyped URL may carry a password.
            print(stderr, QStringLiteral("Morvana: unexpected argument\n%1").arg(QLatin1String(kUsage)));
            // Exit 2 for the bad argument, which the message does not name.
            return 2;
        }
    }
    // Also catches --to= with nothing after the equals sign.
    if (url.isEmpty()) {
        print(stderr, QStringLiteral("Morvana: --copy-database needs --to URL\n%1").arg(QLatin1String(kUsage)));
        return 2;
    }
    // No window: a core application is enough for the database drivers and the settings.
    QCoreApplication app(argc, argv);
    // Set before the settings and database drivers are used, because the copy reads the configured
    // database.
    app.setApplicationName(QStringLiteral("Morvana"));
    return copyTo(url);
}

} // namespace CopyDatabaseCommand
