#pragma once
// A generator of realistic customer registers for the search benchmark: Persian first and family
// names, 8-digit city or 11-digit long-distance phone numbers, unique 11-digit mobile numbers
// beginning with 09. Like a register kept for years on more than one keyboard, the spellings are
// mixed: about one customer in four has a name typed with Arabic Yeh and Kaf, some names carry a
// zero-width non-joiner or a tatweel, and numbers come in ASCII, Persian or Arabic-Indic digits.
// The same count and seed always give the same register.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace customersbench {

struct GeneratedCustomer {
    QString name;
    QString family;
    QString phone;
    QString mobail;
};

/// Customer number `index` (0-based) of a register made with `seed`.
GeneratedCustomer GenerateCustomer(std::uint64_t index, std::uint64_t seed = 1400);

/// Appends `count` generated customers (numbers `first` … `first + count - 1`) to the Customer
/// table of the open connection, in one transaction, many rows per statement.
void FillCustomers(const QString& connection, std::uint64_t first, std::uint64_t count, std::uint64_t seed = 1400);

} // namespace customersbench
