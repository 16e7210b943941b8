#pragma once
#include <QString>

/// A shared library loaded while the program runs (a client library used only by some
/// installations), and the functions looked up in it. A loaded library stays for the program's life.
class SharedLibrary
{
public:
    /// Loads `fileName` (found as the system finds libraries; one loaded already is reused) with
    /// all its symbols resolved at once. Check `Loaded`.
    explicit SharedLibrary(const char* fileName);

    bool Loaded() const { return m_handle != nullptr; }
    /// The address of the function `name`, or null when the library lacks it.
    void* Function(const char* name) const;

private:
    void* m_handle = nullptr;
};
