#include "data/SearchKeySql.h"

#include "platform/SearchKey.h"

namespace {
// Well below the parser's limit, leaving room for the expression around a stage.
constexpr int kReplacesPerStage = 20;
} // namespace

QStringList SqliteSearchKeyStages()
{
    QStringList stages;
    QString stage = QStringLiteral("%1");
    int replaces = 0;
    for (const SearchKeyFold& fold : SearchKeyFolds()) {
        if (replaces == kReplacesPerStage) {
            stages << stage;
            stage = QStringLiteral("%1");
            replaces = 0;
        }
        const QString to = fold.to ? QStringLiteral("char(%1)").arg(int(fold.to)) : QStringLiteral("''");
        // QString::arg would read the stage's own %1 as a place marker: build the text by hand.
        stage = QStringLiteral("replace(") + stage + QStringLiteral(",char(") + QString::number(int(fold.from))
            + QStringLiteral("),") + to + QLatin1Char(')');
        ++replaces;
    }
    stages << QStringLiteral("lower(") + stage + QLatin1Char(')');
    return stages;
}

std::optional<QString> KeyPrefixEnd(const QString& prefix)
{
    QList<uint> points = prefix.toUcs4();
    // The greatest code point has no next one: the end is then that of the text before it.
    while (!points.isEmpty() && points.last() >= 0x10FFFF)
        points.removeLast();
    if (points.isEmpty())
        return std::nullopt;
    uint next = points.last() + 1;
    if (next >= 0xD800 && next <= 0xDFFF) // surrogates are no characters
        next = 0xE000;
    if (next >= uint('A') && next <= uint('Z'))
        return std::nullopt;
    points.last() = next;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

QString PostgresSearchKeyExpression(const QString& column)
{
    // translate() drops the characters of its second argument that have no counterpart in the
    // third, so the removed ones go last. No character of the rule is a quote or a backslash.
    QString from;
    QString to;
    QString removed;
    for (const SearchKeyFold& fold : SearchKeyFolds()) {
        if (fold.to) {
            from.append(QChar(fold.from));
            to.append(QChar(fold.to));
        } else {
            removed.append(QChar(fold.from));
        }
    }
    for (char16_t c = u'A'; c <= u'Z'; ++c) {
        from.append(QChar(c));
        to.append(QChar(char16_t(c - u'A' + u'a')));
    }
    return QStringLiteral("translate(%1,'%2','%3')").arg(column, from + removed, to);
}
