#pragma once
#include "data/Dataset.h"

#include <QString>
#include <QStringList>
#include <memory>

class DataModule;

/// One customer as the editor writes it: the values are stored as given (the caller trims them).
struct CustomerRecord {
    QString name;
    QString family;
    QString phone;
    QString mobail;

    /// The combined name column: the name, one blank, the family name.
    QString nf() const { return name + QLatin1Char(' ') + family; }
};

/// The statements of the customer register. The windows call these, then show messages and move
/// the focus; the store itself shows nothing.
///
/// Lists are returned as datasets of their own, which the caller owns and shows (their rows are
/// read as a grid asks for them); checks and writes run on datasets of the store's own that end
/// with the call. The store uses the data module's connection and its driver only. Every failed
/// statement throws DatabaseError.
class CustomerStore
{
public:
    /// The columns the search tries, in the order it tries them.
    enum class SearchColumn { Id, Name, Family, Phone, Mobail, FullName };

    /// What a search found: the customers it lists, the first one current, and the column whose
    /// result they are.
    struct SearchResult {
        std::unique_ptr<Dataset> customers;
        SearchColumn column = SearchColumn::Id;
    };

    explicit CustomerStore(DataModule& dm);

    /// The whole register, ordered by `id`; the first row is current.
    std::unique_ptr<Dataset> loadAll();

    /// What the search box's `text` lists: the whole register when it is empty (loadAll),
    /// otherwise the search (searchCascade).
    std::unique_ptr<Dataset> listFor(const QString& text);
    /// Makes the customer `id` the current row of `list`, reading the list as far as needed;
    /// returns false (the current row unchanged) when the list does not hold them.
    static bool makeCurrent(Dataset& list, qint64 id);

    /// The incremental search: tries `id` (as decimal text), `name`, `family`, `phone` and
    /// `mobail`, each for values beginning with the trimmed `text`, and returns the first result
    /// with rows. When none of the five finds a row, a sixth step compares the full name (`nf`:
    /// the name, a blank, the family name), so "name family" typed whole finds the customer (an
    /// empty result is returned as that of `Mobail`). The search key of the text (SearchKey) is
    /// compared with the key of each column, so every spelling of the same word matches (Arabic
    /// or Persian Yeh and Kaf, with or without ZWNJ, tatweel or diacritics, digits of any script,
    /// Latin letters of either case). `%` and `_` in the text are wildcards, every other
    /// character (the apostrophe and backslash included) stands for itself. The rows listed are
    /// the stored rows. The steps run one after another on one dataset, which nothing shows
    /// until it is returned.
    SearchResult searchCascade(const QString& text);

    /// The customers whose `column` begins with `pattern`'s text (the pattern is a search key and
    /// already ends in "%"); one step of the search.
    std::unique_ptr<Dataset> prefixSearch(SearchColumn column, const QString& pattern);

    /// Whether a customer with this mobile number is stored, its digits compared by value (ASCII,
    /// Persian and Arabic-Indic digits alike); a customer `exceptId` (when not 0) does not count.
    bool isMobileTaken(const QString& mobile, qint64 exceptId = 0);
    /// Stores a new customer as it stands (no check); returns the `id` the database assigned.
    qint64 add(const CustomerRecord& customer);
    /// Writes `customer` over the row `id`; returns how many rows changed (0 or 1).
    int update(qint64 id, const CustomerRecord& customer);

    /// How a save of the editor ended.
    enum class SaveResult {
        Saved,
        MobileTaken, ///< another customer holds the mobile number; nothing written
        Gone ///< the customer is no longer stored (deleted from another workstation); nothing written
    };
    /// Stores a new customer unless a customer with its mobile number is stored. The check and the
    /// insert are one transaction that no other writer of the register, on any workstation, can
    /// come between, so one number is never stored twice by two saves at once. `newId` receives
    /// the new customer's id.
    SaveResult addUnlessMobileTaken(const CustomerRecord& customer, qint64* newId = nullptr);
    /// Writes `customer` over the row `id`, in one transaction as above: refused when
    /// `checkMobile` and another customer holds its mobile number, or when the row is gone. Other
    /// rows, those that share the customer's number among them, are never touched.
    SaveResult updateUnlessMobileTaken(qint64 id, const CustomerRecord& customer, bool checkMobile);

    /// Whether picture records refer to the customer (such a customer is never deleted).
    bool hasPictureRecords(qint64 id);
    /// Deletes the customer row only; picture records are never touched from here.
    void remove(qint64 id);
    /// Deletes the customer unless picture records refer to them at that moment; returns whether
    /// it was deleted. The check and the delete are one transaction that a picture being added
    /// for the customer at the same time, from any workstation, cannot slip into: either the
    /// add is stored first and the delete is refused, or the delete comes first and the add
    /// fails.
    bool removeIfNoPictures(qint64 id);

    /// The SQL column (or expression) searched for `column`, without any rewrite: the search key
    /// column of a text, the id as text, the keys of name and family name joined by a blank (the
    /// key of `nf` as every save writes it); for comparisons in tests and benchmarks.
    static QString ColumnExpression(SearchColumn column);
    /// The statement of `loadAll`.
    static QString LoadAllStatement();

private:
    /// An empty, closed customer list on the data module's connection.
    std::unique_ptr<Dataset> newList() const;
    /// Runs one step of the search on `list`.
    void openPrefixSearch(Dataset& list, SearchColumn column, const QString& pattern);
    /// The sixth step of the search (SearchColumn::FullName); returns false, running nothing, when
    /// the pattern cannot find a full name that the name step has not found.
    bool openFullNameSearch(Dataset& list, const QString& pattern);
    /// Makes every other writer of the register wait until the current transaction ends.
    void excludeOtherWriters();
    void openIdPrefixSearch(Dataset& list, const QString& pattern);
    /// The ORDER BY of a step's statement: by the key of `column` (and what its index holds
    /// after it) and then by id when an index finds the rows (`fromIndex`), otherwise by id.
    QString stepOrder(SearchColumn column, bool fromIndex) const;
    DataModule& m_dm;
};

/// The identifiers whose decimal text can begin with `prefix`, as inclusive ranges within the
/// 32-bit range (identifiers above it are looked up separately): "1" gives 1–1, 10–19, 100–199 …;
/// "0" gives 0–0; a longer text beginning with "0", a text of more than ten digits or one with
/// anything but digits gives none. Exposed for tests.
QList<QPair<qint32, qint32>> IdPrefixRanges(const QString& prefix);
