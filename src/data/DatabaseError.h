#pragma once
#include <QString>
#include <stdexcept>

/// A statement or connection the database refused. The text names what the program tried to do
/// and carries the driver's message; it never holds a password or a connection URL.
class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString& text)
        : std::runtime_error(text.toStdString())
    { }
};
