#pragma once
#include <QString>
#include <QStringList>

#include <optional>

/// The search key rule of SearchKey() as an SQL expression over `column`, so that the database
/// computes the key of what is stored exactly as the program computes the key of what is typed.
/// Both are deterministic expressions of built-in functions only, usable in a generated column or
/// an index, so the key stays right whichever program writes the row.

/// SQLite: one replace() per change of the rule, then lower() (which folds ASCII letters only).
/// SQLite's parser refuses more than about 28 nested calls in one expression, so the rule comes in
/// stages: each stage is an expression over `%1`, the value of the stage before it (the column, for
/// the first), e.g. one generated column per stage.
QStringList SqliteSearchKeyStages();

/// The least text that sorts after every text beginning with `prefix`, code point by code point
/// (the order of the keys' indexes): `prefix` with its last character followed by the next one.
/// None for an empty prefix, and where that end would be a capital Latin letter, which SQLite's
/// NOCASE comparison would take for a small one (keys hold none).
std::optional<QString> KeyPrefixEnd(const QString& prefix);

/// PostgreSQL: one translate() that maps and drops every character of the rule, ASCII capitals
/// included (lower() would fold non-ASCII letters too, by the server's locale).
QString PostgresSearchKeyExpression(const QString& column);
