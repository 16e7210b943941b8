#pragma once
#include <QChar>
#include <QString>
#include <span>

/// One change the search key makes to a character: `to` is what `from` becomes, or nothing when
/// the character is dropped.
struct SearchKeyFold {
    char16_t from;
    char16_t to; ///< 0: the character is removed
};

/// Every change of the search key rule, in one table, so that the key computed here for what is
/// typed and the key the database computes for what is stored cannot drift apart. Persian text
/// arrives in more than one spelling of the same letters (the older Windows keyboard types Arabic
/// Yeh and Kaf, today's layouts Persian Yeh and Keheh; names carry ZWNJ, tatweel or diacritics;
/// digits come in three scripts), and the key gives all spellings of a word the same form:
/// - Arabic Yeh and Alef Maksura become Persian Yeh; Arabic Kaf becomes Keheh;
/// - Teh Marbuta and Heh with Yeh above become Heh; Alef with Madda, Hamza or Wasla becomes Alef;
/// - Persian and Arabic-Indic digits become ASCII digits;
/// - zero-width non-joiner, tatweel and the Arabic diacritics (harakat, hamza marks, superscript
///   Alef) are removed;
/// - ASCII Latin capitals become small letters (other scripts have no case here).
/// Wildcards (`%`, `_`) and every other character stay as they are.
std::span<const SearchKeyFold> SearchKeyFolds();

/// The search key of `text` (see SearchKeyFolds). Keys are compared, never shown: the rows a
/// search lists are the stored rows as typed.
QString SearchKey(const QString& text);
