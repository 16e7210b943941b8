#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

/// The program's three kinds of message box, titled with the product title and laid out right to
/// left. Every window shows its messages through these functions, so that tests can answer them.
namespace MessageBoxes {

enum class Kind {
    Notice, ///< plain box with one OK button (notices, refusals, results)
    Question, ///< warning box with Yes and No; only Yes goes on
    DeleteConfirmation, ///< error-type box with Yes and No
    Error ///< the text of an error that escaped an event handler (marker file present)
};

struct Shown {
    Kind kind;
    QString text;
    QString detail = {}; ///< a second line under the text (a fact for the answer), empty when none
};

/// The product title, used as every box's caption and as the login window's caption.
QString ProductTitle();

void Notice(const QString& text);
/// Returns true when the user answered Yes.
bool Question(const QString& text);
/// The same question with `detail` in a line of its own under it.
bool Question(const QString& text, const QString& detail);
/// Returns true when the user answered Yes.
bool ConfirmDelete(const QString& text);
/// Shows the text of an unexpected error, as the toolkit's own error box would.
void ShowError(const QString& text);

/// Test seam: while an instance lives, no box is shown; each one is recorded in `shown` and
/// questions take their answers from `answers` (front first), then `defaultAnswer`.
/// A callback, when set, runs as each box "appears" (to act while a box would be open).
class Seam
{
public:
    Seam();
    ~Seam();
    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;

    QList<Shown> shown;
    QList<bool> answers;
    bool defaultAnswer = false;
    std::function<void(const Shown&)> onShown;

    /// The texts shown so far, in order.
    QStringList texts() const;
    void clear() { shown.clear(); }
};

} // namespace MessageBoxes
