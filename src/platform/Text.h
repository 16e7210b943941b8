#pragma once
#include <QString>

/// Removes leading and trailing characters up to U+0020 (blanks and control characters).
/// Every text taken from an entry field goes through this before it is validated, compared,
/// searched for or stored.
QString Trim(const QString& text);

/// `text` with every Persian (U+06F0–U+06F9) and Arabic-Indic (U+0660–U+0669) digit replaced by
/// the ASCII digit of the same value; everything else is kept. The Persian keyboard layout types
/// those digits, while numbers, ids and dates are stored in ASCII.
QString AsciiDigits(const QString& text);

/// The ASCII digit for a Persian or Arabic-Indic digit; any other character unchanged.
QChar AsciiDigit(QChar c);
