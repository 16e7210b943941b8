// The search key: which spellings meet, which stay apart, and that each backend's SQL form of
// the rule gives the program's own key for every character the rule touches.

#include "data/SearchKeySql.h"
#include "platform/SearchKey.h"
#include "testutils.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {
// Runs "select <expression>" with the text bound to the single placeholder; failures come back as
// marked strings, so QCOMPARE shows them instead of the test aborting.
QString sqlValue(const QString& connection, const QString& expression, const QString& text)
{
    QSqlQuery query(QSqlDatabase::database(connection));
    if (!query.prepare(QStringLiteral("select ") + expression))
        return QStringLiteral("<prepare failed> ") + query.lastError().text();
    query.bindValue(0, text);
    if (!query.exec() || !query.next())
        return QStringLiteral("<exec failed>");
    return query.value(0).toString();
}

/// Every character the rule changes, each between two letters it leaves alone, and ASCII capitals.
QStringList everyFoldedCharacter()
{
    QStringList texts;
    for (const SearchKeyFold& fold : SearchKeyFolds())
        texts << QStringLiteral("ب") + QChar(fold.from) + QStringLiteral("ب");
    // Adds ASCII capitals, LIKE wildcards with a backslash and a quote, accented Latin and hamza
    // letters the rule keeps, and the empty string.
    texts << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ abc") << QStringLiteral("%_\\'") << QStringLiteral("ÉÄ ئ ؤ ء")
          << QString();
    return texts;
}
} // namespace

class TestSearchKey : public QObject
{
    Q_OBJECT
private slots:
    void spellingsThatMeet_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // Each rule, typed on today's layout against the older spelling, and the other way round.
        QTest::newRow("Arabic Yeh") << u"علی"_s << u"علي"_s;
        QTest::newRow("Alef Maksura") << u"موسی"_s << u"موسى"_s;
        QTest::newRow("Arabic Kaf") << u"کاظم"_s << u"كاظم"_s;
        QTest::newRow("Teh Marbuta") << u"فاطمه"_s << u"فاطمة"_s;
        QTest::newRow("Heh with Yeh above") << u"خانه"_s << u"خانۀ"_s;
        QTest::newRow("Heh and Hamza mark") << u"خانه"_s << u"خانهٔ"_s;
        QTest::newRow("Alef with Madda") << u"اذر"_s << u"آذر"_s;
        QTest::newRow("Alef with Hamza above") << u"احمد"_s << u"أحمد"_s;
        QTest::newRow("Alef with Hamza below") << u"اسلام"_s << u"إسلام"_s;
        QTest::newRow("Alef Wasla") << u"ال"_s << u"ٱل"_s;
        QTest::newRow("Persian digits") << u"۰۹۱۲۳۴۵۶۷۸۹"_s << u"09123456789"_s;
        QTest::newRow("Arabic-Indic digits") << u"٠٩١٢"_s << u"0912"_s;
        QTest::newRow("mixed digits") << u"۰9١2"_s << u"0912"_s;
        QTest::newRow("zero-width non-joiner") << u"میرزایی"_s << u"میرزا\u200Cیی"_s;
        QTest::newRow("tatweel") << u"محمد"_s << u"محـــمد"_s;
        QTest::newRow("diacritics") << u"محمد"_s << u"مُحَمَّد"_s;
        QTest::newRow("superscript Alef") << u"رحمن"_s << u"رحمٰن"_s;
        QTest::newRow("Latin case") << u"studio"_s << u"StUdIo"_s;
        QTest::newRow("mixed within one name") << u"کیمیا"_s << u"كيميا"_s;
        QTest::newRow("everything at once") << u"یکیکاظمی ۱۲"_s << u"يكي\u200Cكاظمـي 12"_s;
    }
    void spellingsThatMeet()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        // Both spellings must give the same key, which is what lets a search typed either way find
        // the stored row.
        QCOMPARE(SearchKey(typed), SearchKey(stored));
    }

    void lettersThatStayApart_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // Letters that look alike but are different letters, and what the rule leaves alone.
        QTest::newRow("Heh is not Teh") << u"ت"_s << u"ة"_s;
        QTest::newRow("Heh is not Ae") << u"ه"_s << u"ە"_s;
        QTest::newRow("Yeh is not Yeh with Hamza") << u"ی"_s << u"ئ"_s;
        QTest::newRow("Waw is not Waw with Hamza") << u"و"_s << u"ؤ"_s;
        QTest::newRow("Kaf is not Gaf") << u"ک"_s << u"گ"_s;
        QTest::newRow("Alef is not Hamza") << u"ا"_s << u"ء"_s;
        QTest::newRow("Zeh is not Jeh") << u"ز"_s << u"ژ"_s;
        QTest::newRow("accented Latin") << u"e"_s << u"é"_s;
        QTest::newRow("digit is not letter") << u"1"_s << u"l"_s;
        QTest::newRow("blank is kept") << u"علی رضا"_s << u"علیرضا"_s;
    }
    void lettersThatStayApart()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        // These pairs must keep different keys, or a search would match the wrong letter.
        QVERIFY(SearchKey(typed) != SearchKey(stored));
    }

    void wildcardsAndOtherTextUnchanged()
    {
        const QString text = u"%ab_\\' ئ ؤ ء گ پ چ ژ"_s;
        // None of these characters is folded, so the key equals the text.
        QCOMPARE(SearchKey(text), text);
    }

    // The end of the texts that begin with a prefix: every text that begins with it sorts
    // before the end, and nothing else between the two, code point by code point.
    void prefixEnd_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("end"); // null: none
        // An empty prefix has no end.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("letter") << u"ab"_s << u"ac"_s;
        QTest::newRow("persian") << u"مح"_s << u"مخ"_s;
        // The backquote comes just before "a", so raising the last character gives "aa".
        QTest::newRow("before a small letter") << u"a`"_s << u"aa"_s;
        QTest::newRow("before a capital") << u"a@"_s << QString();
        // Raising U+D7FF skips the surrogate range and gives U+E000.
        QTest::newRow("before the surrogates") << u"a\uD7FF"_s << u"a\uE000"_s;
        QTest::newRow("beyond the basic plane") << u"a\U0001F600"_s << u"a\U0001F601"_s;
        // The greatest character cannot be raised, so it is dropped and the character before it
        // raised: "ab" plus U+10FFFF gives "ac".
        QTest::newRow("the greatest character") << u"ab\U0010FFFF"_s << u"ac"_s;
        // With only the greatest character there is nothing left to raise, so there is no end.
        QTest::newRow("only the greatest") << u"\U0010FFFF"_s << QString();
    }
    void prefixEnd()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, end);
        const std::optional<QString> got = KeyPrefixEnd(prefix);
        QCOMPARE(got.has_value(), !end.isNull());
        if (!got)
            return;
        QCOMPARE(*got, end);
        // Compares code points through UCS-4, since UTF-16 order differs beyond the basic plane,
        // where surrogates sort below U+E000.
        const auto before = [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); };
        // The prefix itself, a short extension and one ending in two greatest characters must all
        // fall from the prefix up to, but not including, the end.
        for (const QString& text : {prefix, prefix + u"a"_s, prefix + u"\U0010FFFF\U0010FFFF"_s}) {
            QVERIFY(!before(text, prefix));
            QVERIFY(before(text, *got));
        }
        // The end never begins with the prefix itself.
        QVERIFY(!got->startsWith(prefix));
    }

    void databaseComputesTheSameKey_data() { testutils::AddBackendRows(); }
    void databaseComputesTheSameKey()
    {
        QFETCH(QString, backend);
        auto dm = testutils::OpenedDataModule(backend);
        // PostgreSQL computes the key in one expression; SQLite in several stages, each applied to
        // the result of the one before.
        const QStringList stages = backend == QLatin1String("postgresql")
            ? QStringList{PostgresSearchKeyExpression(QStringLiteral("cast(? as text)"))}
            : SqliteSearchKeyStages();
        for (const QString& text : everyFoldedCharacter()) {
            QString key = text;
            for (QString stage : stages)
                key = sqlValue(dm->ConnectionName(), stage.replace(QLatin1String("%1"), QLatin1String("?")), key);
            QCOMPARE(key, SearchKey(text));
        }
    }
};

MORVANA_TEST_MAIN(TestSearchKey)
#include "test_searchkey.moc"
