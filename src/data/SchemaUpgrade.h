#pragma once
#include "data/DatabaseError.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class DatabaseDriver;

/// The schema's versions. A database records the version of its schema (DatabaseDriver); opening
/// it runs the steps it lacks, in order, in one transaction, and refuses a database whose version
/// is newer than this build knows. A database that records no version has the first schema: the
/// three tables as they were first created.
namespace SchemaUpgrade {

/// One step from version `version - 1` to `version`: the statements it runs on a backend.
struct Step {
    int version;
    const char* what;
    std::function<QStringList(const DatabaseDriver&)> statements;
};

/// Every step, in order. A later change of the schema appends a step here; a step never changes
/// once released.
const std::vector<Step>& Steps();
/// The version this build creates and upgrades to: the last step's.
int CurrentVersion();

/// How long one round of waiting for another workstation's upgrade lasts; between rounds the
/// caller hears that it is waiting (and keeps its notice painted).
inline constexpr int kLockWaitMs = 1000;

/// The database is of a newer version than this build knows; nothing was changed.
class NewerSchemaError : public DatabaseError
{
public:
    NewerSchemaError(int found, int known, QString upgradedBy = {});
    int Found() const { return m_found; }
    int Known() const { return m_known; }
    /// The program version that upgraded the database, where it recorded one.
    QString UpgradedBy() const { return m_upgradedBy; }

private:
    int m_found;
    int m_known;
    QString m_upgradedBy;
};

/// The message for the user: the database's version, this build's, and what to do.
QString NewerSchemaMessage(int found, int known);
/// The same, naming the program version that upgraded the database (`upgradedBy`) as the one to
/// install; without it, the message above.
QString NewerSchemaMessage(int found, int known, const QString& upgradedBy);

/// Brings the database of `db` to CurrentVersion(): nothing when it is there already; otherwise
/// the missing steps and the new version in one transaction. Another workstation doing the same
/// meanwhile is waited for, however long its upgrade takes: `waiting` is called after every round
/// of kLockWaitMs that found it still at work, and the steps it did are not run again. Throws
/// NewerSchemaError for a newer database and DatabaseError when a step fails; either way the
/// database is as it was. `starting` is called once the steps are certain to run, before the
/// first (the steps on a large database may take minutes).
void Run(const DatabaseDriver& driver, const QSqlDatabase& db, const std::function<void()>& starting = {},
         const std::function<void()>& waiting = {});

/// Test seam: called within the upgrade's transaction after its steps, before the commit (to hold
/// an upgrade open while another workstation opens the database). Empty: nothing.
void SetBeforeCommitForTests(std::function<void()> hook);

} // namespace SchemaUpgrade
