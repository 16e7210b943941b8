#pragma once
#include <QString>

/// Removes leading and trailing characters up to U+0020 (blanks and control characters).
/// Every text taken from an entry field goes through this before it is validated, compared,
/// searched for or stored.
QString Trim(const QString& text);
