#pragma once

#include <QtGlobal>

#include <span>
#include <string_view>

/// The program's three tables, their columns and the lengths of their texts: the one definition
/// that the backends render as SQL (DatabaseDriver::CreateTableStatements), the editors check
/// typed values against, and the backup file is checked and written by.
namespace Schema {

enum class Kind {
    Id, ///< the table's own id: an integer primary key given out by the database
    Reference, ///< the id of a row in another table
    Text, ///< text of at most `maxLength` characters
    Blob, ///< bytes, compressed by the program already: the database keeps them as they come
};

struct Column {
    const char* name;
    Kind kind;
    int maxLength = 0; ///< Text only
};

struct Table {
    const char* name;
    std::span<const Column> columns;
};

inline constexpr Column kCustomerColumns[] = {
    {"id", Kind::Id},        {"name", Kind::Text, 60},  {"family", Kind::Text, 60},
    {"nf", Kind::Text, 120}, {"phone", Kind::Text, 11}, {"mobail", Kind::Text, 11},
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

inline constexpr Table kCustomer{"Customer", kCustomerColumns};
inline constexpr Table kImageInfo{"Image_info", kImageInfoColumns};
inline constexpr Table kImages{"Images", kImagesColumns};

/// The tables in the order their rows depend on one another: customers, their picture records,
/// the records' pictures.
inline constexpr Table kTables[] = {kCustomer, kImageInfo, kImages};

/// The characters a text column holds (0 for a column of another kind or an unknown name).
constexpr int MaxLength(const Table& table, std::string_view column)
{
    for (const Column& c : table.columns) {
        if (std::string_view(c.name) == column)
            return c.maxLength;
    }
    return 0;
}

/// The largest id a backup may carry. The program itself holds ids in 64 bits, but the PostgreSQL
/// schema's id columns are `integer`: keeping every backup within 32 bits lets a backup made on one
/// backend restore on the other. Ids, references and id sequences above it are refused.
inline constexpr qint64 kProgramIdMax = 2147483647;

} // namespace Schema
