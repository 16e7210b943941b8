// The customer store on both backends: the search cascade (order, prefixes, wildcards,
// apostrophes, letter case, every spelling of the same letters and digits, the id rewrite compared
// with a plain prefix match), search keys kept by the database whoever writes the rows, the
// mobile-number key, updates, the delete guard and deletes.

#include "CustomerFixtures.h"
#include "data/Schema.h"
#include "data/SearchKeySql.h"
#include "platform/SearchKey.h"
#include "platform/Text.h"
#include "testutils.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;
using Column = CustomerStore::SearchColumn;
Q_DECLARE_METATYPE(CustomerStore::SearchColumn)

namespace {

/// SQL LIKE as the program means it: "%" any run, "_" one character, everything else itself,
/// Latin letters without regard to case.
bool likeMatches(const QString& value, const QString& pattern)
{
    auto fold = [](QChar c) { return c.unicode() < 128 ? c.toLower() : c; };
    // dp[j]: value[0..i) matches pattern[0..j)
    QList<bool> dp(pattern.size() + 1, false);
    dp[0] = true;
    for (qsizetype j = 1; j <= pattern.size() && pattern[j - 1] == QLatin1Char('%'); ++j)
        dp[j] = true;
    for (QChar v : value) {
        QList<bool> next(pattern.size() + 1, false);
        for (qsizetype j = 1; j <= pattern.size(); ++j) {
            const QChar p = pattern[j - 1];
            if (p == QLatin1Char('%'))
                next[j] = next[j - 1] || dp[j];
            else if (p == QLatin1Char('_') || fold(p) == fold(v))
                next[j] = dp[j - 1];
        }
        dp = next;
    }
    return dp[pattern.size()];
}

struct Row {
    qint64 id;
    QStringList values; // id text, name, family, phone, mobail, full name
};

/// Reads the whole table, for the independent reckoning of what a search must show: the search
/// keys of the stored texts, as the program computes them.
QList<Row> allRows(DataModule& dm)
{
    QList<Row> rows;
    QSqlQuery query(QSqlDatabase::database(dm.ConnectionName()));
    query.exec(QStringLiteral("select id, name, family, phone, mobail from Customer"));
    while (query.next()) {
        const qint64 id = query.value(0).toLongLong();
        rows.append({id,
                     {QString::number(id), SearchKey(query.value(1).toString()), SearchKey(query.value(2).toString()),
                      SearchKey(query.value(3).toString()), SearchKey(query.value(4).toString()),
                      SearchKey(query.value(1).toString() + u' ' + query.value(2).toString())}});
    }
    return rows;
}

/// What the cascade must show, reckoned in memory: the first column with a match; the full name
/// last, its empty result counted as the mobile number's.
QPair<Column, QList<qint64>> expectedSearch(const QList<Row>& rows, const QString& trimmed)
{
    const QString pattern = trimmed + QLatin1Char('%');
    const Column order[] = {Column::Id, Column::Name, Column::Family, Column::Phone, Column::Mobail, Column::FullName};
    for (int c = 0; c < 6; ++c) {
        QList<qint64> ids;
        for (const Row& row : rows) {
            if (likeMatches(row.values[c], pattern))
                ids << row.id;
        }
        if (!ids.isEmpty()) {
            std::sort(ids.begin(), ids.end());
            return {order[c], ids};
        }
    }
    return {Column::Mobail, {}};
}

QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> result;
    for (qint64 i = first; i <= last; ++i)
        result << i;
    return result;
}

QList<qint64> sorted(QList<qint64> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

/// 1200 customers (ids 1–1200), a few with telling names and numbers, and some ids the program
/// never assigns itself: 0, a negative one and the largest 32-bit one (SQLite also one past it).
void fillSearchFixture(DataModule& dm)
{
    QList<CustomerRecord> customers;
    for (int n = 1; n <= 1200; ++n)
        customers << fixtures::numbered(n, QStringLiteral("n"), QStringLiteral("f"),
                                        n % 3 ? QStringLiteral("02166%1").arg(n, 6, 10, QLatin1Char('0'))
                                              : QStringLiteral("1%1").arg(n, 7, 10, QLatin1Char('0')));
    auto set = [&](int id, const QString& name, const QString& family, const QString& phone = {},
                   const QString& mobile = {}) {
        customers[id - 1].name = name;
        customers[id - 1].family = family;
        if (!phone.isEmpty())
            customers[id - 1].phone = phone;
        if (!mobile.isEmpty())
            customers[id - 1].mobail = mobile;
    };
    set(1, QStringLiteral("محمد"), QStringLiteral("رضایی"), QStringLiteral("12345678"));
    set(2, QStringLiteral("مهدی"), QStringLiteral("محمدی"));
    set(3, QStringLiteral("Ali"), QStringLiteral("Smith"));
    set(4, QStringLiteral("ALIREZA"), QStringLiteral("jones"));
    set(5, QStringLiteral("O'Brien"), QStringLiteral("Zed"));
    set(6, QStringLiteral("a\\b"), QStringLiteral("back\\slash"));
    set(7, QStringLiteral("x50%_off"), QStringLiteral("رضا"));
    set(8, QStringLiteral("x50y"), QStringLiteral("f"), QStringLiteral("77712345"));
    set(9, QStringLiteral("زهرا"), QStringLiteral("O'Neil"));
    // Stored in the older spellings: Arabic Yeh and Kaf, Teh Marbuta, ZWNJ, Madda, diacritics,
    // tatweel, digits of the other scripts.
    set(20, u"علي"_s, u"كاظمي"_s);
    set(21, u"فاطمة"_s, u"میرزا\u200Cیی"_s);
    set(22, u"آرش"_s, u"مُرادی"_s);
    set(23, u"رحیـــم"_s, u"خانۀ"_s, u"۰۲۱۸۸۸۷۷۷۶۶"_s);
    set(24, u"Élan"_s, u"ت"_s, {}, u"٠٩٣٥٥٥٥١٢٣٤"_s);
    set(25, u"سید حسن"_s, u"نوری"_s); // a name of two words
    fixtures::addCustomers(dm, customers);
    fixtures::addWithId(dm, 0, QStringLiteral("zero"));
    fixtures::addWithId(dm, -7, QStringLiteral("negative"));
    fixtures::addWithId(dm, 2147483647, QStringLiteral("largest"));
    if (dm.Driver().Kind() == QLatin1String("sqlite"))
        fixtures::addWithId(dm, 3000000000LL, QStringLiteral("beyond"));
}

} // namespace

class TestCustomerStore : public QObject
{
    Q_OBJECT
    std::map<QString, std::unique_ptr<DataModule>> m_search; // one filled database per backend

    DataModule& searchDatabase(const QString& backend)
    {
        auto& dm = m_search[backend];
        if (!dm) {
            dm = testutils::OpenedDataModule(backend);
            fillSearchFixture(*dm);
        }
        return *dm;
    }

private slots:
    void idPrefixRanges_data()
    {
        using Ranges = QList<QPair<qint32, qint32>>;
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<Ranges>("ranges");
        QTest::newRow("one digit") << "1" << Ranges{{1, 1},
                                                    {10, 19},
                                                    {100, 199},
                                                    {1000, 1999},
                                                    {10000, 19999},
                                                    {100000, 199999},
                                                    {1000000, 1999999},
                                                    {10000000, 19999999},
                                                    {100000000, 199999999},
                                                    {1000000000, 1999999999}};
        QTest::newRow("clipped at the 32-bit limit") << "21" << Ranges{{21, 21},
                                                                       {210, 219},
                                                                       {2100, 2199},
                                                                       {21000, 21999},
                                                                       {210000, 219999},
                                                                       {2100000, 2199999},
                                                                       {21000000, 21999999},
                                                                       {210000000, 219999999},
                                                                       {2100000000, 2147483647}};
        QTest::newRow("the largest id") << "2147483647" << Ranges{{2147483647, 2147483647}};
        QTest::newRow("past the largest") << "2147483648" << Ranges{};
        QTest::newRow("eleven digits") << "12345678901" << Ranges{};
        QTest::newRow("zero") << "0" << Ranges{{0, 0}};
        QTest::newRow("leading zero") << "01" << Ranges{};
        QTest::newRow("persian digit") << "۱" << Ranges{};
        QTest::newRow("letter") << "1a" << Ranges{};
        QTest::newRow("empty") << "" << Ranges{};
    }
    void idPrefixRanges()
    {
        using Ranges = QList<QPair<qint32, qint32>>;
        QFETCH(QString, prefix);
        QFETCH(Ranges, ranges);
        QCOMPARE(IdPrefixRanges(prefix), ranges);
    }

    void searchCascade_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Column>("column");
        QTest::addColumn<QList<qint64>>("expected"); // empty: only the in-memory reckoning decides
        const QList<qint64> none;
        for (const QString& backend : testutils::AvailableBackends()) {
            auto row = [&](const char* name, const QString& text, Column column, const QList<qint64>& expected) {
                QTest::addRow("%s: %s", qPrintable(backend), name) << backend << text << column << expected;
            };
            row("empty lists everyone", "", Column::Id, none);
            row("blanks list everyone", "  \t ", Column::Id, none);
            row("id prefix wins over phones", "1", Column::Id,
                range(1, 1) + range(10, 19) + range(100, 199) + range(1000, 1200));
            row("id text is trimmed", " 12\t", Column::Id, QList<qint64>{12} + range(120, 129) + QList<qint64>{1200});
            row("three digits", "120", Column::Id, range(120, 120) + range(1200, 1200));
            row("largest id", "2", Column::Id, none);
            row("beyond 32 bits", "3", Column::Id, none);
            row("zero", "0", Column::Id, QList<qint64>{0});
            row("negative", "-", Column::Id, QList<qint64>{-7});
            row("id wildcard", "1_0", Column::Id, none);
            row("leading percent", "%5", Column::Id, none);
            row("underscore alone", "_", Column::Id, none);
            row("percent alone", "%", Column::Id, none);
            row("long digits fall to phones", "12345678", Column::Phone, QList<qint64>{1});
            row("leading zeros: phones", "0216600001", Column::Phone, none);
            row("no id: phones", "7771", Column::Phone, QList<qint64>{8});
            row("name before family", "محمد", Column::Name, QList<qint64>{1});
            row("two letters", "مه", Column::Name, QList<qint64>{2});
            row("family", "رضا", Column::Family, QList<qint64>{1, 7});
            row("latin letters ignore case", "ali", Column::Name, QList<qint64>{3, 4});
            row("upper case too", "ALI", Column::Name, QList<qint64>{3, 4});
            row("apostrophe is a letter", "o'b", Column::Name, QList<qint64>{5});
            row("apostrophe in family", "O'N", Column::Family, QList<qint64>{9});
            row("apostrophe alone", "'", Column::Mobail, QList<qint64>{});
            row("backslash is a letter", "a\\b", Column::Name, QList<qint64>{6});
            row("backslash before wildcard", "back\\%", Column::Family, QList<qint64>{6});
            row("user percent is a wildcard", "x50%", Column::Name, QList<qint64>{7, 8});
            row("user underscore is a wildcard", "x50_", Column::Name, QList<qint64>{7, 8});
            row("mobile", "0910000001", Column::Mobail, range(10, 19));
            row("whole mobile", "09100001200", Column::Mobail, QList<qint64>{1200});
            row("nothing matches", "ژژژ", Column::Mobail, QList<qint64>{});
            row("persian digits are the ascii ones", "۱۲۰", Column::Id, range(120, 120) + range(1200, 1200));
            row("arabic-indic digits too: phones", "٧٧٧١", Column::Phone, QList<qint64>{8});
            row("many digits", "12345678901234", Column::Mobail, QList<qint64>{});
            // Typed on today's layout, stored in older spellings, and the other way round.
            row("persian yeh finds arabic yeh", u"علی"_s, Column::Name, QList<qint64>{20});
            row("arabic yeh finds it too", u"علي"_s, Column::Name, QList<qint64>{20});
            row("keheh and yeh find kaf and arabic yeh", u"کاظمی"_s, Column::Family, QList<qint64>{20});
            row("typed arabic kaf", u"كاظ"_s, Column::Family, QList<qint64>{20});
            row("heh finds teh marbuta", u"فاطمه"_s, Column::Name, QList<qint64>{21});
            row("without zwnj finds it", u"میرزایی"_s, Column::Family, QList<qint64>{21});
            row("typed zwnj too", u"میرزا\u200Cی"_s, Column::Family, QList<qint64>{21});
            row("alef finds alef with madda", u"ارش"_s, Column::Name, QList<qint64>{22});
            row("typed madda finds it", u"آر"_s, Column::Name, QList<qint64>{22});
            row("without diacritics", u"مراد"_s, Column::Family, QList<qint64>{22});
            row("without tatweel", u"رحیم"_s, Column::Name, QList<qint64>{23});
            row("heh finds heh with yeh above", u"خانه"_s, Column::Family, QList<qint64>{23});
            row("ascii digits find a persian phone", u"0218887"_s, Column::Phone, QList<qint64>{23});
            row("arabic-indic digits find it", u"٠٢١٨٨٨"_s, Column::Phone, QList<qint64>{23});
            row("ascii digits find an arabic-indic mobile", u"0935555"_s, Column::Mobail, QList<qint64>{24});
            row("persian digits find it", u"۰۹۳۵۵"_s, Column::Mobail, QList<qint64>{24});
            row("wildcard among keys", u"عل_"_s, Column::Name, QList<qint64>{20});
            row("leading wildcard among keys", u"%ظمي"_s, Column::Family, QList<qint64>{20});
            row("arabic-indic digits: an id", u"١٢٠"_s, Column::Id, range(120, 120) + range(1200, 1200));
            // Letters that only look alike stay apart.
            row("teh is not teh marbuta", u"فاطمت"_s, Column::Mobail, QList<qint64>{});
            row("teh marbuta is not teh", u"ة"_s, Column::Mobail, QList<qint64>{});
            row("gaf is not kaf", u"گاظ"_s, Column::Mobail, QList<qint64>{});
            row("yeh with hamza is not yeh", u"علئ"_s, Column::Mobail, QList<qint64>{});
            row("accents are not folded", u"elan"_s, Column::Mobail, QList<qint64>{});
            row("accented capital is not folded", u"élan"_s, Column::Mobail, QList<qint64>{});
            // The full name, once the five steps find nothing; in every spelling.
            row("full name", u"علی کاظمی"_s, Column::FullName, QList<qint64>{20});
            row("full name, family begun", u"محمد رض"_s, Column::FullName, QList<qint64>{1});
            row("full name in the older spelling", u"علي كاظ"_s, Column::FullName, QList<qint64>{20});
            row("full name without zwnj", u"فاطمه میرزایی"_s, Column::FullName, QList<qint64>{21});
            row("latin full name ignores case", u"ali SMITH"_s, Column::FullName, QList<qint64>{3});
            row("name of two words, then family", u"سید حسن نو"_s, Column::FullName, QList<qint64>{25});
            row("name of two words is the name step's", u"سید حسن"_s, Column::Name, QList<qint64>{25});
            row("wildcard in the family", u"مهدی %مدی"_s, Column::FullName, QList<qint64>{2});
            row("wildcard before the blank", u"ف_طمه میر"_s, Column::FullName, QList<qint64>{21});
            row("name of two words, wildcard in the family", u"سید حسن _وری"_s, Column::FullName, QList<qint64>{25});
            row("wildcard across the name's end", u"سید ح%نو"_s, Column::FullName, QList<qint64>{25});
            row("underscore for the blank", u"علی_کاظ"_s, Column::FullName, QList<qint64>{20});
            row("part of a name is not the name", u"عل کاظمی"_s, Column::Mobail, QList<qint64>{});
            row("a longer name is not the name", u"ali smith jr"_s, Column::Mobail, QList<qint64>{});
            row("name and a family nobody has", u"علی ژژ"_s, Column::Mobail, QList<qint64>{});
            row("family first is not the full name", u"کاظمی علی"_s, Column::Mobail, QList<qint64>{});
        }
    }
    void searchCascade()
    {
        QFETCH(QString, backend);
        QFETCH(QString, text);
        QFETCH(Column, column);
        QFETCH(QList<qint64>, expected);
        DataModule& dm = searchDatabase(backend);
        // Every spelling of the typed text is searched as its key.
        const auto reckoned = expectedSearch(allRows(dm), SearchKey(Trim(text)));
        CustomerStore store(dm);
        const CustomerStore::SearchResult result = store.searchCascade(text);
        const Column shown = result.column;
        const QList<qint64> got = sorted(fixtures::ids(result.customers.get()));
        QCOMPARE(shown, column);
        QCOMPARE(reckoned.first, column);
        QCOMPARE(got, reckoned.second);
        if (!expected.isEmpty() || column == Column::Mobail)
            QCOMPARE(got, sorted(expected));
        // The first row of the result is current, as the grid shows it.
        QCOMPARE(result.customers->RecNo(), got.isEmpty() ? 0 : 1);
    }

    /// Runs the query plan of `sql` on `plan` with the `values` of those of its placeholders it
    /// holds: bound on SQLite, as the program runs it; written out on PostgreSQL, whose EXPLAIN
    /// takes no values (the server plans each statement for its values at first).
    static bool explain(QSqlQuery& plan, const QString& backend, QString sql, QList<QPair<QString, QVariant>> values)
    {
        // A longer name first, so that ":P1" is never taken for the beginning of ":P1_from".
        std::sort(values.begin(), values.end(),
                  [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        if (backend == QLatin1String("sqlite")) {
            if (!plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
                return false;
            for (const auto& [name, value] : values) {
                if (sql.contains(name))
                    plan.bindValue(name, value);
            }
            return plan.exec();
        }
        for (const auto& [name, value] : values) {
            sql.replace(name,
                        value.typeId() == QMetaType::QString ? u'\'' + value.toString() + u'\'' : value.toString());
        }
        return plan.exec(QStringLiteral("EXPLAIN ") + sql);
    }

    void searchUsesIndexes_data() { testutils::AddBackendRows(); }
    void searchUsesIndexes()
    {
        // A full scan of the table for one of the statements would make every keystroke cost in
        // proportion to the register; the query plan shows each one uses an index.
        QFETCH(QString, backend);
        DataModule& dm = searchDatabase(backend);
        QSqlDatabase db = QSqlDatabase::database(dm.ConnectionName());
        if (backend == QLatin1String("postgresql")) {
            QSqlQuery off(db);
            off.exec(QStringLiteral("SET enable_seqscan = off")); // the fixture is small
        }
        CustomerStore store(dm);
        const Column columns[] = {Column::Id, Column::Name, Column::Family, Column::Phone, Column::Mobail};
        for (Column column : columns) {
            QString sql = store.prefixSearch(column, QStringLiteral("12%"))->Sql();
            const auto ranges = IdPrefixRanges(QStringLiteral("12"));
            QList<QPair<QString, QVariant>> values{{u":P1"_s, u"12%"_s},
                                                   {u":P1_from"_s, u"12"_s},
                                                   {u":P1_to"_s, *KeyPrefixEnd(u"12"_s)},
                                                   {u":P2"_s, u"12"_s},
                                                   {u":P2length"_s, 2}};
            for (qsizetype i = 0; column == Column::Id && i < ranges.size(); ++i)
                values << qMakePair(u":a%1"_s.arg(i), QVariant(ranges[i].first))
                       << qMakePair(u":b%1"_s.arg(i), QVariant(ranges[i].second))
                       << qMakePair(u":L%1"_s.arg(i), QVariant(u"12%"_s));
            QSqlQuery plan(db);
            QVERIFY2(explain(plan, backend, sql, values), qPrintable(sql));
            QString text;
            while (plan.next())
                text += plan.value(plan.record().count() - 1).toString() + QLatin1Char('\n');
            QVERIFY2(!text.contains(QStringLiteral("SCAN Customer"), Qt::CaseInsensitive)
                         && !text.contains(QStringLiteral("Seq Scan")),
                     qPrintable(sql + QStringLiteral("\n") + text));
        }
        // The full name "name family…": the name key exactly and a range of family keys, one
        // range of the index of both keys.
        QString sql = store.prefixSearch(Column::FullName, u"علی کا%"_s)->Sql();
        const QList<QPair<QString, QVariant>> values{
            {u":P1"_s, u"علی کا%"_s},      {u":P2"_s, u"علی کا%"_s},
            {u":P2_from"_s, u"علی کا"_s},  {u":P2_to"_s, *KeyPrefixEnd(u"علی کا"_s)},
            {u":name0"_s, u"علی"_s},       {u":family0"_s, u"کا%"_s},
            {u":family0_from"_s, u"کا"_s}, {u":family0_to"_s, *KeyPrefixEnd(u"کا"_s)}};
        QSqlQuery plan(db);
        QVERIFY2(explain(plan, backend, sql, values), qPrintable(sql));
        QString text;
        while (plan.next())
            text += plan.value(plan.record().count() - 1).toString() + QLatin1Char('\n');
        QVERIFY2(text.contains(QLatin1String(Schema::kCustomerFullNameIndex.name), Qt::CaseInsensitive)
                     && !text.contains(QStringLiteral("SCAN Customer"), Qt::CaseInsensitive)
                     && !text.contains(QStringLiteral("Seq Scan")),
                 qPrintable(sql + QStringLiteral("\n") + text));
        if (backend == QLatin1String("postgresql")) {
            QSqlQuery on(db);
            on.exec(QStringLiteral("RESET enable_seqscan"));
        }
    }

    void keysFollowEveryWriter_data() { testutils::AddBackendRows(); }
    void keysFollowEveryWriter()
    {
        // Rows written straight into the table, as another program would: the database computes
        // their keys itself, on insert and on update.
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        QSqlDatabase db = testutils::ProgramDb(*dm);
        testutils::RunSql(db,
                          u"INSERT INTO Customer (name, family, nf, phone, mobail)"
                          " VALUES ('كريم', 'يگانه', 'كريم يگانه', '', '٠٩١٢٣٤٥٦٧٨٩')"_s);
        QStringList dataColumns;
        for (const Schema::Column& c : Schema::kCustomer.columns)
            dataColumns << QString::fromLatin1(c.name);
        std::unique_ptr<Dataset> list;
        const auto fieldNames = [&] { return list->FieldNames().join(u',').toLower(); };

        CustomerStore store(*dm);
        const auto search = [&](const QString& text) {
            CustomerStore::SearchResult result = store.searchCascade(text);
            list = std::move(result.customers);
            return result.column;
        };
        QCOMPARE(search(u"کریم"_s), Column::Name);
        QCOMPARE(list->RecordCount(), 1);
        // What is listed is the stored row as it was written, and its data columns only.
        QCOMPARE(list->FieldText(QStringLiteral("name")), u"كريم"_s);
        QCOMPARE(list->FieldText(QStringLiteral("mobail")), u"٠٩١٢٣٤٥٦٧٨٩"_s);
        QCOMPARE(fieldNames(), dataColumns.join(u',').toLower());
        QCOMPARE(search(u"یگانه"_s), Column::Family);
        QCOMPARE(search(u"۰۹۱۲۳"_s), Column::Mobail);
        QCOMPARE(list->RecordCount(), 1);
        list = store.loadAll();
        QCOMPARE(fieldNames(), dataColumns.join(u',').toLower());

        testutils::RunSql(db, u"UPDATE Customer SET name = 'رحيم'"_s);
        QCOMPARE(search(u"رحیم"_s), Column::Name);
        QCOMPARE(list->RecordCount(), 1);
        QCOMPARE(search(u"کریم"_s), Column::Mobail);
        QVERIFY(list->IsEmpty());
    }

    /// The editor's saves: the check and the write together, one row changed by its id, a row
    /// deleted meanwhile reported, rows that share a number left as they are.
    void guardedSaves_data() { testutils::AddBackendRows(); }
    void guardedSaves()
    {
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        CustomerStore store(*dm);
        using Result = CustomerStore::SaveResult;
        const auto customer = [](const char* name, const char* mobile) {
            return CustomerRecord{QString::fromUtf8(name), QStringLiteral("f"), QStringLiteral("021"),
                                  QString::fromUtf8(mobile)};
        };
        qint64 first = 0;
        QCOMPARE(store.addUnlessMobileTaken(customer("a", "09120000001"), &first), Result::Saved);
        QCOMPARE(first, 1);
        qint64 untouched = -1;
        QCOMPARE(store.addUnlessMobileTaken(customer("b", "۰۹۱۲۰۰۰۰۰۰۱"), &untouched), Result::MobileTaken);
        QCOMPARE(untouched, -1);
        // Two customers of an older register with one number, stored as they were.
        fixtures::addCustomers(*dm, {customer("shared 1", "09120000002"), customer("shared 2", "09120000002")});

        struct Save {
            qint64 id;
            CustomerRecord values;
            bool checkMobile;
            Result expected;
        };
        const Save saves[] = {
            // One of the pair edited with its number unchanged: only that row changes.
            {2, customer("edited", "09120000002"), false, Result::Saved},
            // The number taken by another customer; the row's own number is no conflict.
            {1, customer("a2", "09120000002"), true, Result::MobileTaken},
            {1, customer("a3", "09120000001"), true, Result::Saved},
            // The other of the pair given a number of its own.
            {3, customer("shared 2", "09120000003"), true, Result::Saved},
            // A customer that is no longer stored.
            {99, customer("gone", "09120000099"), true, Result::Gone},
            {99, customer("gone", "09120000099"), false, Result::Gone},
        };
        for (const Save& save : saves)
            QCOMPARE(store.updateUnlessMobileTaken(save.id, save.values, save.checkMobile), save.expected);

        const std::unique_ptr<Dataset> stored = store.loadAll();
        QStringList rows;
        for (Dataset* list = stored.get(); !list->Eof(); list->Next())
            rows << list->FieldText(QStringLiteral("nf")) + u'/' + list->FieldText(QStringLiteral("mobail"));
        QCOMPARE(rows, (QStringList{u"a3 f/09120000001"_s, u"edited f/09120000002"_s, u"shared 2 f/09120000003"_s}));
        // A refused save leaves no transaction open: the next one goes through.
        QCOMPARE(store.addUnlessMobileTaken(customer("c", "09120000004")), Result::Saved);
    }

    void mobileKeyAndWrites_data() { testutils::AddBackendRows(); }
    void mobileKeyAndWrites()
    {
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        CustomerStore store(*dm);
        std::unique_ptr<Dataset> list;
        QVERIFY(!store.isMobileTaken(QStringLiteral("09120000001")));
        store.add({QStringLiteral(""), QStringLiteral(""), QStringLiteral(""), QStringLiteral("09120000001")});
        store.add({QStringLiteral("سارا"), QStringLiteral("احمدی"), QStringLiteral("02112345678"),
                   QStringLiteral("09120000002")});
        QVERIFY(store.isMobileTaken(QStringLiteral("09120000001")));
        QVERIFY(!store.isMobileTaken(QStringLiteral("0912000000"))); // no prefix match
        QVERIFY(!store.isMobileTaken(QStringLiteral("0912000000%"))); // no wildcard either
        list = store.loadAll();
        QCOMPARE(list->FieldText(QStringLiteral("nf")), QStringLiteral(" "));
        list->Next();
        QCOMPARE(list->FieldText(QStringLiteral("nf")), QStringLiteral("سارا احمدی"));

        // An older register may hold one number twice: an edit changes its own row only.
        fixtures::addCustomers(
            *dm, {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("09120000002")}});
        const CustomerRecord edited{QStringLiteral("علی"), QStringLiteral("O'Hara"), QStringLiteral("021"),
                                    QStringLiteral("09350000000")};
        QCOMPARE(store.update(2, edited), 1);
        QVERIFY(store.isMobileTaken(QStringLiteral("09120000002")));
        list = store.loadAll();
        QCOMPARE(fixtures::ids(list.get()), (QList<qint64>{1, 2, 3}));
        list->SetRecNo(2);
        QCOMPARE(list->FieldText(QStringLiteral("nf")), QStringLiteral("علی O'Hara"));
        QCOMPARE(list->FieldText(QStringLiteral("mobail")), QStringLiteral("09350000000"));
        QCOMPARE(list->FieldText(QStringLiteral("phone")), QStringLiteral("021"));
        list->SetRecNo(3);
        QCOMPARE(list->FieldText(QStringLiteral("nf")), QStringLiteral("a b"));
        QCOMPARE(list->FieldText(QStringLiteral("mobail")), QStringLiteral("09120000002"));

        fixtures::addPictureRecord(*dm, 2);
        QVERIFY(store.hasPictureRecords(2));
        QVERIFY(!store.hasPictureRecords(3));
        store.remove(3);
        list = store.loadAll();
        QCOMPARE(fixtures::ids(list.get()), (QList<qint64>{1, 2}));
        // A new customer never reuses a deleted number.
        store.add(fixtures::numbered(9));
        list = store.loadAll();
        QCOMPARE(fixtures::ids(list.get()), (QList<qint64>{1, 2, 4}));
    }
};

MORVANA_TEST_MAIN(TestCustomerStore)
#include "tst_customerstore.moc"
