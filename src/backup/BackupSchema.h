#pragma once

#include <QtGlobal>

#include <span>

/// What a backup file holds: the rows of the program's three tables, in an SQLite database. The
/// restore checks a file against this description and loads its rows column by column; nothing of
/// the file's own schema is ever run against the live database.
namespace BackupSchema {

enum class Kind {
    Id,         ///< the table's own id: an integer primary key
    Reference,  ///< the id of a row in another table
    Text,       ///< text of at most `maxLength` characters
    Blob,       ///< bytes
};

struct Column
{
    const char *name;
    Kind kind;
    int maxLength = 0;   ///< Text only
};

struct Table
{
    const char *name;
    std::span<const Column> columns;
};

inline constexpr Column kCustomerColumns[] = {
    {"id", Kind::Id},          {"name", Kind::Text, 60},  {"family", Kind::Text, 60},
    {"nf", Kind::Text, 120},   {"phone", Kind::Text, 11}, {"mobail", Kind::Text, 11},
};
inline constexpr Column kImageInfoColumns[] = {
    {"id", Kind::Id},
    {"Radif_customer", Kind::Reference},
    {"DDate", Kind::Text, 10},
    {"Description", Kind::Text, 50},
};
inline constexpr Column kImagesColumns[] = {
    {"id", Kind::Id},
    {"radif_info", Kind::Reference},
    {"fldfile", Kind::Blob},
};

inline constexpr Table kTables[] = {
    {"Customer", kCustomerColumns},
    {"Image_info", kImageInfoColumns},
    {"Images", kImagesColumns},
};

/// The largest id a backup may carry. The program itself holds ids in 64 bits, but the PostgreSQL
/// schema's id columns are `integer`: keeping every backup within 32 bits lets a backup made on one
/// backend restore on the other. Ids, references and id sequences above it are refused.
inline constexpr qint64 kProgramIdMax = 2147483647;

} // namespace BackupSchema
