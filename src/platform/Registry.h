#pragma once
#include <QString>
#include <stdexcept>

/// Raised when a key of the registry store cannot be opened or a value cannot be written.
class RegistryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// The per-user registry store. Keys and value names are those of the original workstation
/// (e.g. key "Software\Microsoft\Windows\CurrentVersion", value "Morvana"); they are kept in an
/// INI file, $XDG_CONFIG_HOME/Morvana/registry.ini. Value names may hold any character, a full
/// file path included.
class Registry
{
public:
    /// Opens (and, with `create`, creates) the key below HKEY_CURRENT_USER. Throws RegistryError
    /// when the store cannot be read or written.
    explicit Registry(const QString& keyPath, bool create = true);

    bool ValueExists(const QString& name) const;
    QString ReadString(const QString& name) const;
    /// Writes and flushes the value; throws RegistryError when it cannot be stored.
    void WriteString(const QString& name, const QString& value);

    /// The file holding the store.
    static QString storePath();

private:
    QString m_group;
};
