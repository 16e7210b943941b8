/*
 * Builds fake customer rows that come out the same for a given index and seed on every run, and
 * inserts them. GenerateCustomer hashes the index with the seed and uses different bits of the
 * hash to pick a name, a family, a phone and a mobile. It then varies their spelling:
 * older-keyboard letters, a non-joiner or a tatweel, and Persian or Arabic-Indic digits.
 * FillCustomers writes `count` of these rows, starting at index `first`, inside one transaction,
 * using multi-row INSERT statements of up to 200 rows, and throws std::runtime_error if any step
 * fails.
 */
#include "customers_generator.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <stdexcept>

namespace customersbench {
namespace {

// Common given names, weighted by repetition as a studio's register would show them.
const QStringList kNames = {
    QStringLiteral("محمد"),     QStringLiteral("محمد"),  QStringLiteral("محمد"),  QStringLiteral("علی"),
    QStringLiteral("علی"),      QStringLiteral("حسین"),  QStringLiteral("رضا"),   QStringLiteral("مهدی"),
    QStringLiteral("امیر"),     QStringLiteral("حسن"),   QStringLiteral("محسن"),  QStringLiteral("محمود"),
    QStringLiteral("احمد"),     QStringLiteral("مصطفی"), QStringLiteral("سعید"),  QStringLiteral("جواد"),
    QStringLiteral("مجید"),     QStringLiteral("حمید"),  QStringLiteral("امید"),  QStringLiteral("بهزاد"),
    QStringLiteral("کامران"),   QStringLiteral("فرهاد"), QStringLiteral("پویا"),  QStringLiteral("آرش"),
    QStringLiteral("سینا"),     QStringLiteral("کیان"),  QStringLiteral("نیما"),  QStringLiteral("یاسین"),
    QStringLiteral("ابوالفضل"), QStringLiteral("عباس"),  QStringLiteral("زهرا"),  QStringLiteral("زهرا"),
    QStringLiteral("فاطمه"),    QStringLiteral("فاطمه"), QStringLiteral("مریم"),  QStringLiteral("معصومه"),
    QStringLiteral("سارا"),     QStringLiteral("نرگس"),  QStringLiteral("الهام"), QStringLiteral("مهسا"),
    QStringLiteral("نازنین"),   QStringLiteral("سمیرا"), QStringLiteral("لیلا"),  QStringLiteral("مینا"),
    QStringLiteral("شیرین"),    QStringLiteral("پریسا"), QStringLiteral("هانیه"), QStringLiteral("ریحانه"),
    QStringLiteral("کوثر"),     QStringLiteral("یگانه"), QStringLiteral("آتنا"),  QStringLiteral("بهاره"),
    QStringLiteral("طاهره"),    QStringLiteral("اعظم"),  QStringLiteral("سپیده"), QStringLiteral("فرشته"),
    QStringLiteral("محبوبه"),   QStringLiteral("نسرین"), QStringLiteral("گلناز"), QStringLiteral("Sara"),
};

const QStringList kFamilies = {
    QStringLiteral("محمدی"),
    QStringLiteral("حسینی"),
    QStringLiteral("احمدی"),
    QStringLiteral("رضایی"),
    QStringLiteral("موسوی"),
    QStringLiteral("کریمی"),
    QStringLiteral("جعفری"),
    QStringLiteral("رحیمی"),
    QStringLiteral("هاشمی"),
    QStringLiteral("قاسمی"),
    QStringLiteral("صادقی"),
    QStringLiteral("کاظمی"),
    QStringLiteral("ابراهیمی"),
    QStringLiteral("حیدری"),
    QStringLiteral("نوری"),
    QStringLiteral("عباسی"),
    QStringLiteral("اکبری"),
    QStringLiteral("مرادی"),
    QStringLiteral("سلیمانی"),
    QStringLiteral("شریفی"),
    QStringLiteral("نجفی"),
    QStringLiteral("طاهری"),
    QStringLiteral("امینی"),
    QStringLiteral("بهرامی"),
    QStringLiteral("یوسفی"),
    QStringLiteral("زارعی"),
    QStringLiteral("فرهادی"),
    QStringLiteral("سبحانی"),
    QStringLiteral("قربانی"),
    QStringLiteral("میرزایی"),
    QStringLiteral("تهرانی"),
    QStringLiteral("اصفهانی"),
    QStringLiteral("شیرازی"),
    QStringLiteral("کرمانی"),
    QStringLiteral("تبریزی"),
    QStringLiteral("یزدانی"),
    QStringLiteral("پورمحمد"),
    QStringLiteral("علیزاده"),
    QStringLiteral("حسن‌زاده"),
    QStringLiteral("نیک‌نام"),
    QStringLiteral("خسروی"),
    QStringLiteral("ملکی"),
    QStringLiteral("وحیدی"),
    QStringLiteral("بابایی"),
    QStringLiteral("رستمی"),
    QStringLiteral("فتحی"),
    QStringLiteral("جمالی"),
    QStringLiteral("Karimi"),
};

const char* const kAreaCodes[] = {"021", "026", "031", "041", "051", "071", "013", "017", "024", "034"};
// "091" appears twice, so it is picked in two draws out of six.
const char* const kMobilePrefixes[] = {"091", "091", "093", "090", "099", "092"};

/// SplitMix64: a small, well-mixed hash, so that customer `index` is the same on every run.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

QString digits(std::uint64_t value, int width)
{
    // The modulus is 10^width, which fits in 64 bits only up to width 19; the callers here pass 7
    // and 8.
    std::uint64_t modulus = 1;
    for (int i = 0; i < width; ++i)
        modulus *= 10;
    // The value is cut to its last `width` digits, then left-padded with zeros: digits(1234, 8)
    // gives "00001234" and digits(123456789, 8) gives "23456789".
    return QStringLiteral("%1").arg(value % modulus, width, 10, QLatin1Char('0'));
}

/// The text as the older Windows keyboard typed it: Arabic Yeh and Kaf.
QString olderKeyboard(QString text)
{
    // Persian Yeh U+06CC becomes Arabic Yeh U+064A, and Keheh U+06A9 becomes Arabic Kaf U+0643.
    text.replace(QChar(0x06CC), QChar(0x064A));
    text.replace(QChar(0x06A9), QChar(0x0643));
    return text;
}

/// The digits of `ascii` in another script: `zero` is that script's zero.
QString otherDigits(QString ascii, char16_t zero)
{
    for (QChar& c : ascii) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(char16_t(zero + (c.unicode() - u'0')));
    }
    return ascii;
}

/// One spelling of `text`, chosen by `bits`: mostly as typed today, sometimes with Arabic letters,
/// a zero-width non-joiner after the second letter or a tatweel after the first.
QString spelling(const QString& text, std::uint64_t bits)
{
    // One value of bits in four gives the older-keyboard letters.
    QString result = bits % 4 == 0 ? olderKeyboard(text) : text;
    // Only text longer than three characters whose first character is in the Arabic block or above
    // gets an insertion, so Latin entries such as "Sara" or "Karimi" keep their spelling.
    if (result.size() > 3 && result.at(0).unicode() >= 0x0600) {
        // The next four bits pick one case in sixteen for the non-joiner and another one in
        // sixteen for the tatweel, never both.
        if ((bits >> 2) % 16 == 0)
            result.insert(2, QChar(0x200C));
        else if ((bits >> 2) % 16 == 1)
            result.insert(1, QChar(0x0640));
    }
    return result;
}

/// Numbers mostly in ASCII digits, one in ten in Persian and one in twenty in Arabic-Indic ones.
QString numberSpelling(const QString& ascii, std::uint64_t bits)
{
    // Residues 0 and 1 out of 20 give Persian digits, one in ten, and residue 2 gives Arabic-Indic
    // digits, one in twenty.
    switch (bits % 20) {
    case 0:
    case 1:
        return otherDigits(ascii, u'\u06F0');
    case 2:
        return otherDigits(ascii, u'\u0660');
    default:
        return ascii;
    }
}

} // namespace

GeneratedCustomer GenerateCustomer(std::uint64_t index, std::uint64_t seed)
{
    // Mixing the seed first and then the index XOR gives a different sequence for each seed; h2
    // and h3 extend the chain so that each field draws fresh bits.
    const std::uint64_t h = mix(index ^ mix(seed));
    const std::uint64_t h2 = mix(h);
    GeneratedCustomer c;
    c.name = kNames[int(h % kNames.size())];
    // The family uses bits from 16 up, so it is chosen independently of the name, which uses the
    // low bits.
    c.family = kFamilies[int((h >> 16) % kFamilies.size())];
    // About one customer in three gets an area code followed by eight digits; the rest get an
    // eight-digit city number whose first digit is between 2 and 8.
    if ((h >> 32) % 3 == 0) // a long-distance number
        c.phone = QString::fromLatin1(kAreaCodes[(h >> 36) % std::size(kAreaCodes)]) + digits(h2, 8);
    else // a city number
        c.phone = QString::number(2 + (h2 % 7)) + digits(h2 >> 8, 7);
    // Unique: the last eight digits are a permutation of the index (30000001 is coprime with
    // 10^8), after an operator prefix of 091, 093, 090, 099 or 092.
    const std::uint64_t unique = (index * 30000001ULL + 12345678ULL) % 100000000ULL;
    // The result is eleven characters. Index 0 gives the digits 12345678 and index 1 gives
    // 42345679; the digits repeat only for indices 10^8 apart.
    c.mobail = QString::fromLatin1(kMobilePrefixes[(h2 >> 40) % std::size(kMobilePrefixes)]) + digits(unique, 8);
    const std::uint64_t h3 = mix(h2);
    // The name and family take their spelling from bits of h3 starting at 0 and at 8, and the
    // numbers from bits starting at 20 and 28, so each choice is made separately.
    c.name = spelling(c.name, h3);
    c.family = spelling(c.family, h3 >> 8); // chosen on its own: names get edited later
    c.phone = numberSpelling(c.phone, h3 >> 20);
    c.mobail = numberSpelling(c.mobail, h3 >> 28);
    return c;
}

void FillCustomers(const QString& connection, std::uint64_t first, std::uint64_t count, std::uint64_t seed)
{
    // The connection is looked up without being opened, so the caller must already have it open.
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // 200 rows times five columns gives 1000 positional placeholders in each statement.
    constexpr std::uint64_t kRowsPerStatement = 200;
    auto statement = [](std::uint64_t rows) {
        QStringList values;
        for (std::uint64_t i = 0; i < rows; ++i)
            values << QStringLiteral("(?, ?, ?, ?, ?)");
        return QStringLiteral("INSERT INTO Customer (name, family, nf, phone, mobail) VALUES ")
            + values.join(QLatin1String(", "));
    };
    if (!db.transaction())
        throw std::runtime_error(db.lastError().text().toStdString());
    QSqlQuery full(db);
    // This full-size statement is prepared once and reused. Only a final short batch prepares its
    // own: with count 450, that is two runs of 200 and then one of 50.
    full.prepare(statement(kRowsPerStatement));
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t rows = std::min(kRowsPerStatement, count - done);
        QSqlQuery partial(db);
        QSqlQuery& query = rows == kRowsPerStatement ? full : partial;
        if (&query == &partial)
            partial.prepare(statement(rows));
        // The positions run from 0 to 5*rows-1, in the column order of the INSERT.
        int p = 0;
        for (std::uint64_t i = 0; i < rows; ++i) {
            const GeneratedCustomer c = GenerateCustomer(first + done + i, seed);
            query.bindValue(p++, c.name);
            query.bindValue(p++, c.family);
            // nf stores the name and family as they are spelled for this customer, joined by a
            // single space.
            query.bindValue(p++, c.name + QLatin1Char(' ') + c.family);
            query.bindValue(p++, c.phone);
            query.bindValue(p++, c.mobail);
        }
        if (!query.exec())
            throw std::runtime_error(query.lastError().text().toStdString());
        done += rows;
    }
    // A count of zero skips the loop and commits an empty transaction.
    if (!db.commit())
        throw std::runtime_error(db.lastError().text().toStdString());
}

} // namespace customersbench
