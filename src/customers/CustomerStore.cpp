#include "customers/CustomerStore.h"

#include "data/Schema.h"
#include "data/Transaction.h"
#include "data/DataModule.h"
#include "data/SearchKeySql.h"
#include "platform/SearchKey.h"
#include "platform/Text.h"

#include <limits>

namespace {
/// The start of a statement that lists customers: their data columns, never the key columns.
QString selectCustomers()
{
    return QStringLiteral("select ") + Schema::ColumnList(Schema::kCustomer) + QStringLiteral(" from Customer");
}

constexpr qint64 kMaxId32 = std::numeric_limits<qint32>::max();

/// The name of the datasets that run the store's checks and writes (a failed statement's message
/// names it).
const QString kStatementName = QStringLiteral("customerStatement");

bool isAsciiDigits(const QString& text)
{
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

/// `ascii` with its digits written from `zero` on (the Persian or the Arabic-Indic digits).
QString digitsOf(const QString& ascii, char16_t zero)
{
    QString result = ascii;
    for (QChar& c : result) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(char16_t(zero + (c.unicode() - u'0')));
    }
    return result;
}

/// The part of a LIKE pattern before its first wildcard.
QString literalPrefix(const QString& pattern)
{
    qsizetype end = 0;
    while (end < pattern.size() && pattern.at(end) != QLatin1Char('%') && pattern.at(end) != QLatin1Char('_'))
        ++end;
    return pattern.left(end);
}

/// A search key column compared with the beginning of a pattern (a key followed by "%"): the
/// condition and the values it binds.
struct KeyBeginning {
    QString condition;
    QList<QPair<QString, QString>> values;
    /// Whether the pattern begins with a character that is not a wildcard, so that the key's
    /// index finds the rows.
    bool fromIndex = false;
};

/// The condition that `key` begins with `pattern`, on the placeholder `param`: typed text alone
/// (the usual case) is a range of the key's index, whatever the text, so a statement kept for one
/// text serves the next without being planned again; a wildcard within it is compared by LIKE.
KeyBeginning keyBeginning(const DatabaseDriver& driver, const QString& key, const QString& param,
                          const QString& pattern)
{
    const QString prefix = literalPrefix(pattern);
    KeyBeginning result;
    result.fromIndex = !prefix.isEmpty();
    if (prefix.size() == pattern.size() - 1) {
        if (const std::optional<QString> end = KeyPrefixEnd(prefix)) {
            const QString from = param + QStringLiteral("_from");
            const QString to = param + QStringLiteral("_to");
            result.condition = driver.KeyRange(key, from, to);
            result.values = {{from, prefix}, {to, *end}};
            return result;
        }
    }
    result.condition = driver.KeyPrefixLike(key, param);
    result.values = {{param, pattern}};
    return result;
}
} // namespace

QList<QPair<qint32, qint32>> IdPrefixRanges(const QString& prefix)
{
    QList<QPair<qint32, qint32>> ranges;
    if (prefix.isEmpty() || prefix.size() > 10 || !isAsciiDigits(prefix))
        return ranges;
    if (prefix.startsWith(QLatin1Char('0'))) {
        // Only zero itself is written with a leading zero.
        if (prefix.size() == 1)
            ranges.append({0, 0});
        return ranges;
    }
    // Numbers that begin with "12": 12, 120–129, 1200–1299, …
    const qint64 value = prefix.toLongLong();
    for (qint64 scale = 1; value * scale <= kMaxId32; scale *= 10) {
        const qint64 low = value * scale;
        const qint64 high = std::min((value + 1) * scale - 1, kMaxId32);
        ranges.append({qint32(low), qint32(high)});
    }
    return ranges;
}

CustomerStore::CustomerStore(DataModule& dm)
    : m_dm(dm)
{ }

QString CustomerStore::ColumnExpression(SearchColumn column)
{
    switch (column) {
    case SearchColumn::Id:
        return QStringLiteral("CAST(id AS TEXT)");
    case SearchColumn::Name:
        return QLatin1String(Schema::KeyOf(Schema::kCustomer, "name"));
    case SearchColumn::Family:
        return QLatin1String(Schema::KeyOf(Schema::kCustomer, "family"));
    case SearchColumn::Phone:
        return QLatin1String(Schema::KeyOf(Schema::kCustomer, "phone"));
    case SearchColumn::Mobail:
        return QLatin1String(Schema::KeyOf(Schema::kCustomer, "mobail"));
    case SearchColumn::FullName:
        // The key is made character by character, so the key of "name family" is the key of the
        // name, a blank and the key of the family name.
        return QStringLiteral("(%1 || ' ' || %2)")
            .arg(QLatin1String(Schema::KeyOf(Schema::kCustomer, "name")),
                 QLatin1String(Schema::KeyOf(Schema::kCustomer, "family")));
    }
    return {};
}

QString CustomerStore::LoadAllStatement()
{
    return selectCustomers() + QStringLiteral(" Order By id");
}

std::unique_ptr<Dataset> CustomerStore::newList() const
{
    // Named as the register's list always was: a failed statement's message names it. Its
    // statements run at every keystroke with other values: their preparation is kept.
    auto list = std::make_unique<Dataset>(QStringLiteral("Query_Customer"), m_dm.ConnectionName());
    list->SetKeepPrepared(true);
    return list;
}

std::unique_ptr<Dataset> CustomerStore::loadAll()
{
    std::unique_ptr<Dataset> list = newList();
    list->SetSql(LoadAllStatement());
    list->Open();
    return list;
}

std::unique_ptr<Dataset> CustomerStore::listFor(const QString& text)
{
    if (Trim(text).isEmpty())
        return loadAll();
    return searchCascade(text).customers;
}

bool CustomerStore::makeCurrent(Dataset& list, qint64 id)
{
    const int field = list.FieldIndex(QStringLiteral("id"));
    if (field < 0)
        return false;
    for (int row = 0;; ++row) {
        if (row >= list.FetchedCount()) {
            if (!list.CanFetchMore())
                return false;
            // The rows come in growing batches, so a long list is read in a few statements.
            list.FetchMore(std::max(1000, list.FetchedCount()));
            if (row >= list.FetchedCount())
                return false;
        }
        if (list.Value(row, field).toLongLong() == id) {
            list.SetRecNo(row + 1);
            return true;
        }
    }
}

CustomerStore::SearchResult CustomerStore::searchCascade(const QString& text)
{
    // The key of what was typed, compared with the keys of what is stored: every spelling of the
    // same letters and digits meets (and an id typed in Persian digits is the id's ASCII text).
    const QString pattern = SearchKey(Trim(text)) + QLatin1Char('%');
    SearchResult result{newList(), SearchColumn::Id};
    Dataset& list = *result.customers;
    const SearchColumn order[]
        = {SearchColumn::Id, SearchColumn::Name, SearchColumn::Family, SearchColumn::Phone, SearchColumn::Mobail};
    for (SearchColumn column : order) {
        openPrefixSearch(list, column, pattern);
        if (!list.IsEmpty()) {
            result.column = column;
            return result;
        }
    }
    // The empty result of the mobile step stays unless the full name finds rows.
    if (!openFullNameSearch(list, pattern)) {
        result.column = SearchColumn::Mobail;
        return result;
    }
    result.column = list.IsEmpty() ? SearchColumn::Mobail : SearchColumn::FullName;
    return result;
}

std::unique_ptr<Dataset> CustomerStore::prefixSearch(SearchColumn column, const QString& pattern)
{
    std::unique_ptr<Dataset> list = newList();
    openPrefixSearch(*list, column, pattern);
    return list;
}

void CustomerStore::openPrefixSearch(Dataset& list, SearchColumn column, const QString& pattern)
{
    if (column == SearchColumn::Id) {
        openIdPrefixSearch(list, pattern);
        return;
    }
    if (column == SearchColumn::FullName) {
        if (!openFullNameSearch(list, pattern)) { // the step cannot find anything: an empty list
            list.Close();
            list.SetSql(selectCustomers() + QStringLiteral(" where 1=0"));
            list.Open();
        }
        return;
    }
    const KeyBeginning begins = keyBeginning(m_dm.Driver(), ColumnExpression(column), QStringLiteral(":P1"), pattern);
    list.Close();
    list.SetSql(selectCustomers() + QStringLiteral(" where ") + begins.condition + QStringLiteral(" order by ")
                + stepOrder(column, begins.fromIndex));
    for (const auto& [name, value] : begins.values)
        list.ParamText(name, value);
    list.Open();
}

QString CustomerStore::stepOrder(SearchColumn column, bool fromIndex) const
{
    // The rows come in the order of the index that finds them, as SQLite's plans have always
    // listed them; written out, so that every backend and every plan lists them so.
    const DatabaseDriver& driver = m_dm.Driver();
    if (!fromIndex || column == SearchColumn::Id)
        return QStringLiteral("id");
    if (column == SearchColumn::Name || column == SearchColumn::FullName) {
        // The full-name index, which begins with the name key, finds the names.
        return driver.KeyOrder(QLatin1String(Schema::KeyOf(Schema::kCustomer, "name"))) + QStringLiteral(", ")
            + driver.KeyOrder(QLatin1String(Schema::KeyOf(Schema::kCustomer, "family"))) + QStringLiteral(", id");
    }
    return driver.KeyOrder(ColumnExpression(column)) + QStringLiteral(", id");
}

bool CustomerStore::openFullNameSearch(Dataset& list, const QString& pattern)
{
    const DatabaseDriver& driver = m_dm.Driver();
    const QString nameKey = QLatin1String(Schema::KeyOf(Schema::kCustomer, "name"));
    const QString familyKey = QLatin1String(Schema::KeyOf(Schema::kCustomer, "family"));
    const QString fullNameLike = driver.KeyPrefixLike(ColumnExpression(SearchColumn::FullName), QStringLiteral(":P1"));
    const QString prefix = literalPrefix(pattern);
    const qsizetype firstBlank = prefix.indexOf(QLatin1Char(' '));
    QStringList parts;
    QStringList names;
    QList<QPair<QString, QString>> values;
    if (firstBlank > 0) {
        // The full name is the name key, a blank and the family key, and it begins with "word …"
        // (no wildcard before the blank) in one of two ways. The name ends at one of the blanks
        // before the first wildcard: the name key is then the text up to that blank, and the
        // family key matches the rest of the pattern, one range of the full-name index for each
        // blank. Or the name key is at least as long as the text before the first wildcard, and
        // so begins with all of it, which the name key's index finds. The names of the first kind
        // are shorter and come first, each name's customers by id; the others come as the
        // full-name index lists them.
        for (qsizetype blank = firstBlank; blank >= 0; blank = prefix.indexOf(QLatin1Char(' '), blank + 1)) {
            const qsizetype i = names.size();
            names << prefix.left(blank);
            const KeyBeginning family
                = keyBeginning(driver, familyKey, QStringLiteral(":family%1").arg(i), pattern.mid(blank + 1));
            parts << QStringLiteral("select * from (%1 where %2 AND %3 order by id) AS name_ends_%4")
                         .arg(selectCustomers(), driver.KeyEquals(nameKey, QStringLiteral(":name%1").arg(i)),
                              family.condition)
                         .arg(i);
            values += family.values;
        }
        const KeyBeginning name = keyBeginning(driver, nameKey, QStringLiteral(":P2"), prefix + QLatin1Char('%'));
        parts << QStringLiteral("select * from (%1 where %2 AND %3 order by %4) AS name_begins")
                     .arg(selectCustomers(), name.condition, fullNameLike, stepOrder(SearchColumn::FullName, true));
        values += name.values;
    } else if (firstBlank < 0 && prefix.size() == pattern.size() - 1) {
        // No blank and no wildcard: what begins the full name begins the name already, which the
        // name step has looked for. Nothing is run.
        return false;
    } else {
        // A wildcard before the first blank: every full name is compared.
        parts << selectCustomers() + QStringLiteral(" where ") + fullNameLike + QStringLiteral(" order by id");
    }
    list.Close();
    list.SetSql(parts.join(QLatin1String(" union all ")));
    list.ParamText(QStringLiteral("P1"), pattern);
    for (qsizetype i = 0; i < names.size(); ++i)
        list.ParamText(QStringLiteral("name%1").arg(i), names[i]);
    for (const auto& [name, value] : values)
        list.ParamText(name, value);
    list.Open();
    return true;
}

void CustomerStore::openIdPrefixSearch(Dataset& list, const QString& pattern)
{
    // The id as text cannot come from an index, so the candidates are narrowed by id ranges
    // first: an id begins with "12" only if it is 12, 120–129, 1200–1299 and so on. Each range is
    // a statement of its own, joined in ascending order by UNION ALL: every part is then a range
    // scan of the primary key that stops as soon as a screenful is read. (An OR of the ranges lets
    // PostgreSQL collect every candidate of every range first, 100,000 of them for "1" in a
    // register of a million.) Typed digits alone give exactly the ids of their ranges; a wildcard
    // among them keeps the LIKE comparison as the final filter, so the result is always exactly
    // that of the comparison alone.
    const QString column = ColumnExpression(SearchColumn::Id);
    const auto like = [&](const QString& param) { return m_dm.Driver().PrefixLike(column, param); };
    const QString prefix = literalPrefix(pattern);
    const bool literal = prefix.size() == pattern.size() - 1;
    QStringList parts;
    QList<QPair<qint32, qint32>> ranges;
    if (pattern == QLatin1String("%")) {
        parts << selectCustomers() + QStringLiteral(" order by id"); // every id begins with nothing
    } else if (prefix.isEmpty()) {
        parts << selectCustomers() + QStringLiteral(" where ") + like(QStringLiteral(":P1"))
                + QStringLiteral(" order by id");
    } else if (isAsciiDigits(prefix)) {
        ranges = IdPrefixRanges(prefix);
        for (qsizetype i = 0; i < ranges.size(); ++i)
            parts << QStringLiteral("select * from (%1 where id BETWEEN :a%2 AND :b%2%3 order by id) AS id_range_%2")
                         .arg(selectCustomers())
                         .arg(i)
                         .arg(literal ? QString() : QStringLiteral(" AND ") + like(QStringLiteral(":P1")));
        // Identifiers past the 32-bit range are never assigned by the program; looked up as a
        // range of their own, they cost nothing while keeping the result exact.
        parts << QStringLiteral("select * from (%1 where id > 2147483647 AND %2 order by id) AS id_range_beyond")
                     .arg(selectCustomers(),
                          literal ? QStringLiteral("substr(%1, 1, :P2length) = :P2").arg(column)
                                  : like(QStringLiteral(":P1")));
    } else {
        // Only a negative id could begin with anything but a digit.
        parts << selectCustomers() + QStringLiteral(" where id < 0 AND ") + like(QStringLiteral(":P1"))
                + QStringLiteral(" order by id");
    }
    list.Close();
    list.SetSql(parts.join(QLatin1String(" union all ")));
    if (list.Sql().contains(QLatin1String(":P1")))
        list.ParamText(QStringLiteral("P1"), pattern);
    if (list.Sql().contains(QLatin1String(":P2"))) {
        list.ParamText(QStringLiteral("P2"), prefix);
        list.ParamInt(QStringLiteral("P2length"), prefix.size());
    }
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        list.ParamInt(QStringLiteral("a%1").arg(i), ranges[i].first);
        list.ParamInt(QStringLiteral("b%1").arg(i), ranges[i].second);
    }
    list.Open();
}

bool CustomerStore::isMobileTaken(const QString& mobile, qint64 exceptId)
{
    Dataset query(kStatementName, m_dm.ConnectionName());
    // A number stored in Persian or Arabic-Indic digits (as fields could once store it) is the
    // same number.
    const QString ascii = AsciiDigits(mobile);
    query.SetSql(selectCustomers() + QStringLiteral(" where (mobail=:P1 or mobail=:P2 or mobail=:P3) and id<>:P4"));
    query.ParamText(QStringLiteral("P1"), ascii);
    query.ParamText(QStringLiteral("P2"), digitsOf(ascii, u'\u06F0'));
    query.ParamText(QStringLiteral("P3"), digitsOf(ascii, u'\u0660'));
    query.ParamInt(QStringLiteral("P4"), exceptId);
    query.Open();
    return !query.IsEmpty();
}

qint64 CustomerStore::add(const CustomerRecord& customer)
{
    Dataset table(kStatementName, m_dm.ConnectionName());
    table.SetTableName(QStringLiteral("Customer"));
    table.Append();
    table.SetFieldValue(QStringLiteral("name"), customer.name);
    table.SetFieldValue(QStringLiteral("family"), customer.family);
    table.SetFieldValue(QStringLiteral("nf"), customer.nf());
    table.SetFieldValue(QStringLiteral("phone"), customer.phone);
    table.SetFieldValue(QStringLiteral("mobail"), customer.mobail);
    return table.Post();
}

int CustomerStore::update(qint64 id, const CustomerRecord& customer)
{
    Dataset query(kStatementName, m_dm.ConnectionName());
    query.SetSql(QStringLiteral("Update Customer set nf=:P1, name=:P2, family=:P3, phone=:P4, mobail=:P5 "
                                "where id=:P6"));
    query.ParamText(QStringLiteral("P1"), customer.nf());
    query.ParamText(QStringLiteral("P2"), customer.name);
    query.ParamText(QStringLiteral("P3"), customer.family);
    query.ParamText(QStringLiteral("P4"), customer.phone);
    query.ParamText(QStringLiteral("P5"), customer.mobail);
    query.ParamInt(QStringLiteral("P6"), id);
    return query.ExecSQL();
}

void CustomerStore::excludeOtherWriters()
{
    // SQLite's transactions hold the write lock from their start already.
    const QString lock = m_dm.Driver().ExcludeWritersStatement(Schema::kCustomer);
    if (lock.isEmpty())
        return;
    Dataset query(kStatementName, m_dm.ConnectionName());
    query.SetSql(lock);
    query.ExecSQL();
}

CustomerStore::SaveResult CustomerStore::addUnlessMobileTaken(const CustomerRecord& customer, qint64* newId)
{
    Transaction transaction(m_dm.ConnectionName());
    excludeOtherWriters();
    if (isMobileTaken(customer.mobail))
        return SaveResult::MobileTaken;
    const qint64 id = add(customer);
    transaction.Commit();
    if (newId)
        *newId = id;
    return SaveResult::Saved;
}

CustomerStore::SaveResult CustomerStore::updateUnlessMobileTaken(qint64 id, const CustomerRecord& customer,
                                                                 bool checkMobile)
{
    Transaction transaction(m_dm.ConnectionName());
    excludeOtherWriters();
    if (checkMobile && isMobileTaken(customer.mobail, id))
        return SaveResult::MobileTaken;
    if (update(id, customer) == 0)
        return SaveResult::Gone;
    transaction.Commit();
    return SaveResult::Saved;
}

bool CustomerStore::hasPictureRecords(qint64 id)
{
    Dataset query(kStatementName, m_dm.ConnectionName());
    query.SetSql(QStringLiteral("select ") + Schema::ColumnList(Schema::kImageInfo)
                 + QStringLiteral(" from Image_Info where radif_customer=:P1"));
    query.ParamInt(QStringLiteral("P1"), id);
    query.Open();
    return !query.IsEmpty();
}

bool CustomerStore::removeIfNoPictures(qint64 id)
{
    Transaction transaction(m_dm.ConnectionName());
    // Holding the customer's row makes a picture add for them wait for this transaction (it
    // locks the row too), and one stored before the lock is seen by the check below.
    Dataset lock(kStatementName, m_dm.ConnectionName());
    lock.SetSql(QStringLiteral("select id from Customer where id=:P1")
                + m_dm.Driver().LockClause(DatabaseDriver::RowLock::Exclusive));
    lock.ParamInt(QStringLiteral("P1"), id);
    lock.Open();
    lock.Close();
    if (hasPictureRecords(id))
        return false;
    remove(id);
    transaction.Commit();
    return true;
}

void CustomerStore::remove(qint64 id)
{
    Dataset query(kStatementName, m_dm.ConnectionName());
    query.SetSql(QStringLiteral("delete from Customer where id=:P1"));
    query.ParamInt(QStringLiteral("P1"), id);
    query.ExecSQL();
}
