#include "platform/Registry.h"

#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

// QSettings treats '/' and '\' as group separators, so key parts and value names are
// percent-encoded; a value named by a full program path stays one value.
QString encodePart(const QString& part)
{
    return QString::fromLatin1(part.toUtf8().toPercentEncoding(" ()-_.~"));
}

QSettings openStore()
{
    return QSettings(Registry::storePath(), QSettings::IniFormat);
}

void checkStatus(const QSettings& store, const QString& what)
{
    if (store.status() != QSettings::NoError)
        throw RegistryError(what.toStdString());
}

} // namespace

QString Registry::storePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Morvana/registry.ini");
}

Registry::Registry(const QString& keyPath, bool create)
{
    QStringList parts;
    for (const QString& part : keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        parts << encodePart(part);
    m_group = QStringLiteral("HKEY_CURRENT_USER/") + parts.join(QLatin1Char('/'));
    const QFileInfo store(storePath());
    // The store names the workstation and the folders the user works in: the user's own, like
    // the settings (an existing file left wider by an earlier version is tightened).
    if (create && !PrivateFiles::MakeFolder(store.absolutePath()))
        throw RegistryError("the registry store's folder cannot be created");
    PrivateFiles::TightenFile(storePath());
    if (store.exists() && !store.isReadable())
        throw RegistryError("the registry store cannot be read");
}

bool Registry::ValueExists(const QString& name) const
{
    QSettings store = openStore();
    return store.contains(m_group + QLatin1Char('/') + encodePart(name));
}

QString Registry::ReadString(const QString& name) const
{
    QSettings store = openStore();
    return store.value(m_group + QLatin1Char('/') + encodePart(name)).toString();
}

void Registry::WriteString(const QString& name, const QString& value)
{
    QSettings store = openStore();
    checkStatus(store, "the registry store cannot be read");
    const QString key = m_group + QLatin1Char('/') + encodePart(name);
    const QVariant previous = store.value(key);
    // The value is already there: nothing to write (starts rewrite the same values every time).
    if (previous.isValid() && previous.toString() == value && QFileInfo(storePath()).exists())
        return;
    // Made 0600 before the first value goes in; the writer keeps that mode when it replaces it.
    PrivateFiles::MakeFile(storePath());
    store.setValue(key, value);
    store.sync();
    if (store.status() != QSettings::NoError) {
        // Settings objects of one file share a cache: put back what the file still holds, so
        // later reads in this run do not see a value that was never stored.
        if (previous.isValid())
            store.setValue(key, previous);
        else
            store.remove(key);
        throw RegistryError("the registry value cannot be written");
    }
}
