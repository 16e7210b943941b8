/*
 * Works out which pictures the kept generations of a backup set still refer to, and removes the
 * rest after first removing the rows files of the generations beyond the kept count. referencesOf
 * unpacks one rows file into a temporary SQLite copy and collects the hash from every picture
 * row's reference. prune calls it for each kept generation, unites the results and hands them to
 * the store's removeAllBut. The order matters: rows files are removed and their folder synced
 * before any picture goes, so no listed generation ever refers to a missing picture.
 */
#include "backup/BackupSetPrune.h"

#include "backup/BackupContent.h"
#include "backup/BackupSetGenerations.h"
#include "backup/BackupSetKillPoint.h"
#include "backup/BackupSetPictures.h"
#include "backup/BackupSetRows.h"
#include "data/Schema.h"
#include "platform/FileHandles.h"

#include <QFile>
#include <QTemporaryDir>

namespace BackupSetPrune {

QSet<QString> referencesOf(const QString& rowsPath)
{
    // The temporary folder and the unpacked copy in it are deleted when work goes out of scope, on
    // return and on a throw alike.
    QTemporaryDir work;
    if (!work.isValid())
        throw BackupError(QStringLiteral("cannot create a working folder: %1").arg(work.errorString()));
    const QString sqlitePath = work.filePath(QStringLiteral("rows.db"));
    BackupSetRows::unpack(rowsPath, sqlitePath);
    QSet<QString> references;
    try {
        const BackupContent::BackupFile file(sqlitePath, Schema::kProgramIdMax);
        file.forEachRow(Schema::kImages, [&](const QVariantList& values) {
            // The last column holds the picture's value. Anything but a well-formed reference,
            // such as the picture bytes themselves, makes the whole rows file refused.
            const QString hash = BackupSetRows::hashOfReference(values.last().toByteArray());
            if (hash.isEmpty())
                throw BackupError(
                    QStringLiteral("picture %1 is not a reference to a picture file").arg(values[0].toLongLong()));
            references.insert(hash);
        });
    } catch (const BackupError& error) {
        throw BackupError(QStringLiteral("the rows file %1 is refused: %2").arg(rowsPath, error.reason()));
    }
    return references;
}

namespace {

/// Whether every picture file of the store (a continuation file left alone included) is one `references` names.
bool allReferenced(const BackupSetPictures::Store& store, const QSet<QString>& references)
{
    for (const QString& hash : store.held())
        if (!references.contains(hash))
            return false;
    for (const QString& hash : store.continued())
        if (!references.contains(hash))
            return false;
    return true;
}

} // namespace

int prune(const QString& setFolder, int keep, BackupSetPictures::Store& store, const BackupSet::Progress& progress,
          const Written* written)
{
    const QString phase = QStringLiteral("حذف نسخه‌های قدیمی");
    const QStringList names = BackupSetGenerations::names(setFolder);
    // At least one generation is always kept, and names lists the newest first. With 5 generations
    // and keep 0, kept is 1, so names[1] to names[4] are removed.
    const qsizetype kept = std::min<qsizetype>(names.size(), std::max(keep, 1));
    for (qsizetype i = kept; i < names.size(); ++i) {
        BackupSetKillPoint::reached();
        const QString path = BackupSetGenerations::rowsPath(setFolder, names[i]);
        if (!QFile::remove(path))
            throw BackupError(QStringLiteral("cannot remove %1").arg(path));
    }
    // When no rows file went and the newest is the generation just written, this is the shortcut.
    // If every held hash and every continued hash is among its references, no picture can be
    // unreferenced, so no rows file needs to be unpacked.
    if (kept == names.size() && written && !names.isEmpty() && names.first() == written->name
        && allReferenced(store, written->references))
        return 0;
    // The rows files are gone for good before any picture they referred to goes.
    FileHandles::SyncFolder(BackupSetGenerations::folderOf(setFolder));

    QSet<QString> referenced;
    for (qsizetype i = 0; i < kept; ++i) {
        if (progress)
            progress(phase, i, kept);
        try {
            referenced.unite(referencesOf(BackupSetGenerations::rowsPath(setFolder, names[i])));
        } catch (const BackupError&) {
            // A kept rows file that cannot be read leaves its references unknown, so no picture is
            // removed. The rows files already removed stay removed.
            return 0;
        }
    }
    if (progress)
        progress(phase, kept, kept);
    return store.removeAllBut(referenced);
}

} // namespace BackupSetPrune
