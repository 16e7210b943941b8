/*
 * Helpers for text from entry fields; AsciiDigits applies AsciiDigit to each character of a copy.
 */
#include "platform/Text.h"

QString Trim(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    // An all-blank text ends with begin equal to end, giving an empty string.
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QChar AsciiDigit(QChar c)
{
    const char16_t code = c.unicode();
    // E.g. U+06F5 minus U+06F0 is 5, giving '5'.
    if (code >= 0x06F0 && code <= 0x06F9)
        return QChar(u'0' + (code - 0x06F0));
    if (code >= 0x0660 && code <= 0x0669)
        return QChar(u'0' + (code - 0x0660));
    return c;
}

QString AsciiDigits(const QString& text)
{
    QString result = text;
    for (QChar& c : result)
        c = AsciiDigit(c);
    return result;
}
