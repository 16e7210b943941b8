#pragma once

#include <QString>
#include <QStringList>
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

/// A search key column: the search key (SearchKey) of a text column, computed by the database
/// itself from the row (a generated column), so the key is right whichever program writes the
/// row. Keys are compared by the searches and never shown, backed up, restored or copied: the
/// table's data columns are `columns` alone.
struct KeyColumn {
    const char* name;
    const char* source; ///< the text column whose key it holds
    /// Whether the key has an index of its own: the customer search scans a key of the whole
    /// register; the description search looks only among one customer's records, which the
    /// customer's index finds.
    bool indexed;
};

/// An index that makes the program's own statements fast; it changes no result.
struct Index {
    const char* name;
    std::span<const char* const> columns; ///< in the index's order
    /// The one column is compared by a LIKE prefix that ignores the case of Latin letters: each
    /// backend indexes it so that such a prefix is answered from the index.
    bool caseless = false;
};

struct Table {
    const char* name;
    std::span<const Column> columns; ///< the data columns, in their order
    std::span<const KeyColumn> keys = {};
    std::span<const Index> indexes = {}; ///< besides those of the key columns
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

// The texts the searches compare: the customer search's columns and the picture description.
inline constexpr KeyColumn kCustomerKeys[] = {
    {"name_key", "name", true},
    {"family_key", "family", true},
    {"phone_key", "phone", true},
    {"mobail_key", "mobail", true},
};
inline constexpr KeyColumn kImageInfoKeys[] = {{"Description_key", "Description", false}};

/// An index over several key columns of one table, in the order given: a search that fixes the
/// first keys and begins the next one reads a single range of it.
struct KeyIndex {
    const char* name;
    const char* table;
    std::span<const char* const> keys;
};

// The full-name search: the name key exactly, the family key by its beginning.
inline constexpr const char* kCustomerFullNameKeys[] = {"name_key", "family_key"};
inline constexpr KeyIndex kCustomerFullNameIndex{"Customer_search_fullname", "Customer", kCustomerFullNameKeys};

/// Every index over several keys: they go and come with the key columns.
inline constexpr KeyIndex kKeyIndexes[] = {kCustomerFullNameIndex};

// The indexes of the first schema. The searches compare the key columns now; the indexes of the
// text columns go with the step that adds the keys.
inline constexpr const char* kCustomerName[] = {"name"};
inline constexpr const char* kCustomerFamily[] = {"family"};
inline constexpr const char* kCustomerPhone[] = {"phone"};
inline constexpr const char* kCustomerMobail[] = {"mobail"};
inline constexpr Index kCustomerIndexes[] = {
    {"Customer_name", kCustomerName, true},
    {"Customer_family", kCustomerFamily, true},
    {"Customer_phone", kCustomerPhone, true},
    {"Customer_mobail", kCustomerMobail, true},
    // The mobile number is the customer's key: the duplicate check and the update find it with
    // "=", which compares exactly and so cannot use a caseless index.
    {"Customer_mobail_key", kCustomerMobail},
};
// A customer's picture records, in id order.
inline constexpr const char* kImageInfoCustomer[] = {"Radif_customer", "id"};
inline constexpr Index kImageInfoIndexes[] = {{"Image_info_customer", kImageInfoCustomer}};
// A record's pictures.
inline constexpr const char* kImagesRecord[] = {"radif_info"};
inline constexpr Index kImagesIndexes[] = {{"Images_radif_info", kImagesRecord}};

inline constexpr Table kCustomer{"Customer", kCustomerColumns, kCustomerKeys, kCustomerIndexes};
inline constexpr Table kImageInfo{"Image_info", kImageInfoColumns, kImageInfoKeys, kImageInfoIndexes};
inline constexpr Table kImages{"Images", kImagesColumns, {}, kImagesIndexes};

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

/// The key column of `column` (null when the column has none).
constexpr const char* KeyOf(const Table& table, std::string_view column)
{
    for (const KeyColumn& k : table.keys) {
        if (std::string_view(k.source) == column)
            return k.name;
    }
    return nullptr;
}

/// The data columns of `table` as a select list ("id, name, …"): what the program reads of a
/// row, never its key columns.
inline QString ColumnList(const Table& table)
{
    QStringList names;
    for (const Column& c : table.columns)
        names << QLatin1String(c.name);
    return names.join(QStringLiteral(", "));
}

/// The stored previews: a table of the program's own beside the three, never backed up, restored or
/// copied (a restore or a copy makes them again). One row a picture record:
///
///   Image_preview
///     radif_info  the picture record's id (Image_info.id, as Images.radif_info), primary key
///     width       the preview's width in pixels
///     height      the preview's height in pixels
///     whole_width, whole_height
///                 the size of the whole picture, upright (a view zooms by it before the picture
///                 itself is read)
///     jpeg        the preview: a JPEG of the record's picture turned upright, its long side at
///                 most PicturePreview::kLongSide pixels
///
/// Triggers of the database keep it true whoever writes: a picture inserted, changed or deleted in
/// Images, or a record deleted from Image_info, deletes the record's preview in the same
/// statement; the program writes the new preview after the picture in the same transaction.
inline constexpr const char* kPreviewTable = "Image_preview";

/// The largest id a backup may carry. The program itself holds ids in 64 bits, but the PostgreSQL
/// schema's id columns are `integer`: keeping every backup within 32 bits lets a backup made on one
/// backend restore on the other. Ids, references and id sequences above it are refused.
inline constexpr qint64 kProgramIdMax = 2147483647;

} // namespace Schema
