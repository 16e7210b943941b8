#include "shell/Workstation.h"

#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QStandardPaths>

namespace Workstation {

namespace {

const QString kRegionalKey = QStringLiteral("\\Control Panel\\International");
const QString kFontsKey = QStringLiteral("\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts");
const QString kFontValue = QStringLiteral("Sra Bold (TrueType)");
const QString kLayersKey = QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers");

/// Copies `source` to `destination` unless the destination exists. QFile::copy writes into a
/// temporary file beside the destination and renames it without replacing, so an existing file
/// is never touched and an interrupted copy leaves no partial file. Failures are ignored.
void copyWhenMissing(const QString& source, const QString& destination)
{
    if (QFileInfo::exists(destination))
        return;
    QDir().mkpath(QFileInfo(destination).absolutePath());
    QFile::copy(source, destination);
}

} // namespace

QString FontFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/fonts");
}

QString SystemFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Morvana/system");
}

const QStringList& SupportLibraries()
{
    static const QStringList names{
        QStringLiteral("BANTAM.DLL"),   QStringLiteral("IDAPI32.DLL"),  QStringLiteral("IDBAT32.DLL"),
        QStringLiteral("IDPDX32.DLL"),  QStringLiteral("IDR20009.DLL"), QStringLiteral("IDSQL32.DLL"),
        QStringLiteral("iddbas32.dll"),
    };
    return names;
}

void RegionalSettings()
{
    Registry key(kRegionalKey);
    key.WriteString(QStringLiteral("s1159"), QStringLiteral("صبح"));
    key.WriteString(QStringLiteral("s2359"), QStringLiteral("عصر"));
}

void RegisterFont()
{
    Registry key(kFontsKey);
    if (key.ValueExists(kFontValue))
        return;
    key.WriteString(kFontValue, QStringLiteral("SRA.ttf"));
    // Relative on purpose: the font is looked for below the current folder. A missing or broken
    // file is no reason to stop the start.
    QFontDatabase::addApplicationFont(QStringLiteral("fonts/SRA.ttf"));
}

void CompatibilityFlag()
{
    try {
        Registry key(kLayersKey);
        key.WriteString(QCoreApplication::applicationFilePath(), QStringLiteral("WINXPSP2"));
    } catch (const RegistryError&) { }
}

void CopyFontFile(const QString& programFolder)
{
    copyWhenMissing(programFolder + QStringLiteral("Fonts/SRA.ttf"), FontFolder() + QStringLiteral("/SRA.ttf"));
}

void CopySupportLibraries(const QString& programFolder)
{
    for (const QString& name : SupportLibraries())
        copyWhenMissing(programFolder + QStringLiteral("Dll/") + name, SystemFolder() + QLatin1Char('/') + name);
}

} // namespace Workstation
