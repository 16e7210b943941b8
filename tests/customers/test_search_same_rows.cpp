// The search cascade against a reference: a plain copy of the cascade's statements as they were
// first written (one statement per step, each prepared when it runs, LIKE comparisons), on a
// generated register of a few thousand customers with mixed spellings, on both backends. Every
// keystroke of the search benchmark's table, and texts with LIKE's own wildcards, must give the
// same step, the same rows and the same order, so a faster way of running the cascade changes
// nothing the user sees. The order is the one SQLite's plans give those statements (each step's
// rows as the index that finds them lists them, by id where none does), written out so that
// PostgreSQL's plans cannot change it; on SQLite the statements without it give it as well.

#include "../../bench/customers_generator.h"
#include "customers/CustomerStore.h"
#include "data/Schema.h"
#include "platform/SearchKey.h"
#include "platform/Text.h"
#include "testutils.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace Qt::StringLiterals;
using Column = CustomerStore::SearchColumn;
Q_DECLARE_METATYPE(CustomerStore::SearchColumn)

namespace {

constexpr int kCustomers = 3000;

struct Reference {
    Column column;
    QList<qint64> ids;
};

/// The columns the program lists: the statement's plan, and so the order of rows that no ORDER BY
/// fixes, depends on them (an id alone would come from any index).
QString selectIds()
{
    return u"select "_s + Schema::ColumnList(Schema::kCustomer) + u" from Customer"_s;
}

/// The ids a statement lists, in its order; an empty statement lists nothing.
QList<qint64> run(DataModule& dm, const QString& sql, const QList<QPair<QString, QVariant>>& binds)
{
    QList<qint64> result;
    if (sql.isEmpty())
        return result;
    QSqlQuery query(QSqlDatabase::database(dm.ConnectionName()));
    if (!query.prepare(sql))
        qFatal("prepare: %s", qPrintable(query.lastError().text()));
    for (const auto& [name, value] : binds)
        query.bindValue(u':' + name, value);
    if (!query.exec())
        qFatal("exec: %s", qPrintable(query.lastError().text()));
    const int id = query.record().indexOf(u"id"_s);
    while (query.next())
        result << query.value(id).toLongLong();
    return result;
}

QString literalPrefix(const QString& pattern)
{
    qsizetype end = 0;
    while (end < pattern.size() && pattern.at(end) != u'%' && pattern.at(end) != u'_')
        ++end;
    return pattern.left(end);
}

bool asciiDigits(const QString& text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

/// The cascade's steps, each as the reference statement and its bindings; `ordered` writes the
/// order of the rows out.
Reference referenceCascade(DataModule& dm, const QString& text, bool ordered)
{
    const DatabaseDriver& driver = dm.Driver();
    const QString pattern = SearchKey(Trim(text)) + u'%';
    const QString prefix = literalPrefix(pattern);
    const QString nameKey = QLatin1String(Schema::KeyOf(Schema::kCustomer, "name"));
    const QString familyKey = QLatin1String(Schema::KeyOf(Schema::kCustomer, "family"));
    // A statement in the order `order`, to stand on its own or as one part of a UNION ALL.
    const auto inOrder = [ordered](const QString& sql, const QString& order, const QString& alias) {
        return ordered ? u"select * from (%1 order by %2) AS %3"_s.arg(sql, order, alias) : sql;
    };
    // The names come as the full-name index lists them, the other keys as their own indexes do.
    const QString nameOrder = driver.KeyOrder(nameKey) + u", "_s + driver.KeyOrder(familyKey) + u", id"_s;

    // The id step: the id's text begins with the pattern; ranges of ids in ascending order.
    {
        const QString like = driver.PrefixLike(u"CAST(id AS TEXT)"_s, u":P1"_s);
        QStringList parts;
        QList<QPair<QString, QVariant>> binds{{u"P1"_s, pattern}};
        if (prefix.isEmpty()) {
            parts << inOrder(selectIds() + u" where "_s + like, u"id"_s, u"every_id"_s);
        } else if (asciiDigits(prefix)) {
            const QList<QPair<qint32, qint32>> ranges = IdPrefixRanges(prefix);
            for (qsizetype i = 0; i < ranges.size(); ++i) {
                parts << inOrder(selectIds() + u" where id BETWEEN :a%1 AND :b%1 AND "_s.arg(i)
                                     + driver.PrefixLike(u"CAST(id AS TEXT)"_s, u":L%1"_s.arg(i)),
                                 u"id"_s, u"range_%1"_s.arg(i));
                binds << qMakePair(u"a%1"_s.arg(i), QVariant(ranges[i].first))
                      << qMakePair(u"b%1"_s.arg(i), QVariant(ranges[i].second))
                      << qMakePair(u"L%1"_s.arg(i), QVariant(pattern));
            }
            parts << inOrder(selectIds() + u" where id > 2147483647 AND "_s + like, u"id"_s, u"beyond"_s);
        } else {
            parts << inOrder(selectIds() + u" where id < 0 AND "_s + like, u"id"_s, u"negative"_s);
        }
        const QList<qint64> ids = run(dm, parts.join(u" union all "_s), binds);
        if (!ids.isEmpty())
            return {Column::Id, ids};
    }
    const std::pair<Column, const char*> keySteps[]
        = {{Column::Name, "name"}, {Column::Family, "family"}, {Column::Phone, "phone"}, {Column::Mobail, "mobail"}};
    for (const auto& [column, name] : keySteps) {
        const QString key = QLatin1String(Schema::KeyOf(Schema::kCustomer, name));
        const QString order = prefix.isEmpty() ? u"id"_s
            : column == Column::Name           ? nameOrder
                                               : driver.KeyOrder(key) + u", id"_s;
        const QList<qint64> ids
            = run(dm, inOrder(selectIds() + u" where "_s + driver.KeyPrefixLike(key, u":P1"_s), order, u"step"_s),
                  {{u"P1"_s, pattern}});
        if (!ids.isEmpty())
            return {column, ids};
    }
    // The full name: the name key, a blank, the family key.
    const QString fullNameLike = driver.KeyPrefixLike(u"(%1 || ' ' || %2)"_s.arg(nameKey, familyKey), u":P1"_s);
    const qsizetype firstBlank = prefix.indexOf(u' ');
    QStringList parts;
    QList<QPair<QString, QVariant>> binds{{u"P1"_s, pattern}};
    if (firstBlank > 0) {
        int i = 0;
        for (qsizetype blank = firstBlank; blank >= 0; blank = prefix.indexOf(u' ', blank + 1), ++i) {
            parts << u"select * from (%1 where %2 AND %3 order by id) AS name_ends_%4"_s
                         .arg(selectIds(), driver.KeyEquals(nameKey, u":name%1"_s.arg(i)),
                              driver.KeyPrefixLike(familyKey, u":family%1"_s.arg(i)))
                         .arg(i);
            binds << qMakePair(u"name%1"_s.arg(i), QVariant(prefix.left(blank)))
                  << qMakePair(u"family%1"_s.arg(i), QVariant(pattern.mid(blank + 1)));
        }
        parts << inOrder(selectIds() + u" where "_s + driver.KeyPrefixLike(nameKey, u":P2"_s) + u" AND "_s
                             + fullNameLike,
                         nameOrder, u"name_begins"_s);
        binds << qMakePair(u"P2"_s, QVariant(prefix + u'%'));
    } else if (firstBlank < 0 && prefix.size() == pattern.size() - 1) {
        return {Column::Mobail, {}};
    } else {
        parts << inOrder(selectIds() + u" where "_s + fullNameLike, u"id"_s, u"every_name"_s);
    }
    const QList<qint64> ids = run(dm, parts.join(u" union all "_s), binds);
    return {ids.isEmpty() ? Column::Mobail : Column::FullName, ids};
}

} // namespace

class TestSearchSameRows : public QObject
{
    Q_OBJECT

private slots:
    void sameRowsAsReference_data()
    {
        QTest::addColumn<QString>("backend");
        for (const QString& backend : testutils::AvailableBackends())
            QTest::newRow(qPrintable(backend)) << backend;
    }
    void sameRowsAsReference()
    {
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        customersbench::FillCustomers(dm->ConnectionName(), 0, kCustomers);
        // A few customers whose texts hold LIKE's wildcards and a long id, added by hand.
        QSqlDatabase db = testutils::ProgramDb(*dm);
        testutils::RunSql(db,
                          u"INSERT INTO Customer (name, family, nf, phone, mobail) VALUES "
                          "('a%b', 'x_y', 'a%b x_y', '12_34', '0912%5'), "
                          "('aXb', 'xzy', 'aXb xzy', '12034', '0912050'), "
                          "('b@c', 'b[d', 'b@c b[d', '@12', '0912@7'), "
                          "('bAc', 'b`d', 'bAc b`d', 'A12', '09127')"_s);
        dm->Execute(backend == u"sqlite"_s ? u"ANALYZE"_s : u"ANALYZE Customer"_s);

        // The search benchmark's keystrokes, then wildcards and their neighbours.
        const QStringList texts{
            u"ژژ"_s, u"00000"_s, u"مح"_s, u"0912"_s, u"علي"_s, u"۰۹۱۲"_s, u"1"_s, QString(), u"علی کریمی"_s,
            u"محمد ژژ"_s,
            // Every step in turn, and prefixes of one another typed on.
            u"12"_s, u"120"_s, u"3000"_s, u"3001"_s, u"م"_s, u"محمد"_s, u"محمد "_s, u"۰۲۱"_s, u"A"_s, u"ax"_s,
            // LIKE's own wildcards keep their meaning.
            u"%"_s, u"_"_s, u"1_"_s, u"a%"_s, u"a_b"_s, u"%کریمی"_s, u"محمد %"_s, u"0912%5"_s, u"12_3"_s,
            // Texts whose last character is followed by a capital Latin letter, or by a character
            // between the capitals and the small letters.
            u"b@"_s, u"b"_s, u"B@C"_s, u"b@c b"_s, u"b["_s, u"b`"_s, u"@"_s, u"@1"_s, u"0912@"_s};
        CustomerStore store(*dm);
        // The second round runs the statements kept from the first; the third runs on the
        // connection closed and opened again, where nothing kept may be used; the fourth on a
        // session that has let go of every statement prepared in it.
        for (int round = 0; round < 4; ++round) {
            if (round == 2) {
                dm->CloseDataBase();
                dm->OpenDataBase();
            }
            if (round == 3 && backend != u"sqlite"_s) {
                QSqlDatabase session = testutils::ProgramDb(*dm);
                testutils::RunSql(session, u"DEALLOCATE ALL"_s);
            }
            for (const QString& text : texts) {
                const Reference expected = referenceCascade(*dm, text, true);
                if (backend == u"sqlite"_s && round == 0) {
                    const Reference unordered = referenceCascade(*dm, text, false);
                    QVERIFY2(unordered.column == expected.column && unordered.ids == expected.ids,
                             qPrintable(u"the order written out for \"%1\" is SQLite's own"_s.arg(text)));
                }
                CustomerStore::SearchResult result = store.searchCascade(text);
                const QList<qint64> got = testutils::ids(result.customers.get());
                QVERIFY2(result.column == expected.column, qPrintable(u"step of \"%1\""_s.arg(text)));
                QVERIFY2(
                    got == expected.ids,
                    qPrintable(u"\"%1\": %2 rows, expected %3"_s.arg(text).arg(got.size()).arg(expected.ids.size())));
            }
        }
    }
};

MORVANA_TEST_MAIN(TestSearchSameRows)
#include "test_search_same_rows.moc"
