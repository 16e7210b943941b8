#include "platform/SearchKey.h"

#include <array>

namespace {

constexpr char16_t kPersianYeh = 0x06CC;
constexpr char16_t kKeheh = 0x06A9;
constexpr char16_t kHeh = 0x0647;
constexpr char16_t kAlef = 0x0627;

constexpr auto makeFolds()
{
    std::array<SearchKeyFold, 53> folds{};
    std::size_t n = 0;
    folds[n++] = {0x064A, kPersianYeh}; // Arabic Yeh
    folds[n++] = {0x0649, kPersianYeh}; // Alef Maksura
    folds[n++] = {0x0643, kKeheh}; // Arabic Kaf
    folds[n++] = {0x0629, kHeh}; // Teh Marbuta
    folds[n++] = {0x06C0, kHeh}; // Heh with Yeh above
    folds[n++] = {0x0622, kAlef}; // Alef with Madda above
    folds[n++] = {0x0623, kAlef}; // Alef with Hamza above
    folds[n++] = {0x0625, kAlef}; // Alef with Hamza below
    folds[n++] = {0x0671, kAlef}; // Alef Wasla
    for (char16_t d = 0; d < 10; ++d) {
        folds[n++] = {char16_t(0x06F0 + d), char16_t(u'0' + d)}; // Persian digits
        folds[n++] = {char16_t(0x0660 + d), char16_t(u'0' + d)}; // Arabic-Indic digits
    }
    folds[n++] = {0x200C, 0}; // zero-width non-joiner
    folds[n++] = {0x0640, 0}; // tatweel
    // Harakat, Quranic marks and the hamza marks above and below (U+064B–U+065F), and the
    // superscript Alef.
    for (char16_t c = 0x064B; c <= 0x065F; ++c)
        folds[n++] = {c, 0};
    folds[n++] = {0x0670, 0};
    // ASCII capitals are folded in code below; only non-ASCII characters are in the table, so
    // that each backend can apply the table and fold Latin case in its own way.
    if (n != folds.size())
        throw "the table's size is wrong"; // stops the compilation: this runs at compile time
    return folds;
}

constexpr auto kFolds = makeFolds();

char16_t foldOf(char16_t c, bool& removed)
{
    removed = false;
    if (c >= u'A' && c <= u'Z')
        return char16_t(c - u'A' + u'a');
    if (c < 0x0600 && c != 0x200C) // nothing below the Arabic block changes but ZWNJ
        return c;
    for (const SearchKeyFold& fold : kFolds) {
        if (fold.from == c) {
            removed = fold.to == 0;
            return fold.to;
        }
    }
    return c;
}

} // namespace

std::span<const SearchKeyFold> SearchKeyFolds()
{
    return kFolds;
}

QString SearchKey(const QString& text)
{
    QString key;
    key.reserve(text.size());
    for (const QChar c : text) {
        bool removed = false;
        const char16_t folded = foldOf(c.unicode(), removed);
        if (!removed)
            key.append(QChar(folded));
    }
    return key;
}
