/*
 * Shows the program's message boxes or, while a Seam exists, records them instead. Each public
 * function first checks the one activeSeam pointer: with a seam, record stores the box, runs the
 * seam's callback and picks an answer; without one, showBox builds a modal right-to-left box
 * captioned with ProductTitle over the active window. Seams register themselves when built and
 * unregister when destroyed.
 */
#include "platform/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace MessageBoxes {
namespace {

// The seam in force; a newer Seam replaces an older one, and destroying the newer leaves none
// active rather than bringing back the older.
Seam* activeSeam = nullptr;

bool record(Kind kind, const QString& text, const QString& detail = {})
{
    Shown shown{kind, text, detail};
    activeSeam->shown.append(shown);
    if (activeSeam->onShown)
        activeSeam->onShown(shown);
    // Only the two yes/no kinds use answers, queued ones first: answers {true, false} with
    // defaultAnswer false give Yes, No, then No for every later question. Other kinds return true,
    // which their callers ignore.
    if (kind == Kind::Question || kind == Kind::DeleteConfirmation) {
        if (!activeSeam->answers.isEmpty())
            return activeSeam->answers.takeFirst();
        return activeSeam->defaultAnswer;
    }
    return true;
}

int showBox(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton defaultButton, const QString& detail = {})
{
    QMessageBox box(icon, ProductTitle(), text, buttons, QApplication::activeWindow());
    box.setLayoutDirection(Qt::RightToLeft);
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

} // namespace

QString ProductTitle()
{
    return QStringLiteral("Morvana");
}

void Notice(const QString& text)
{
    if (activeSeam) {
        record(Kind::Notice, text);
        return;
    }
    showBox(QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool Question(const QString& text)
{
    if (activeSeam)
        return record(Kind::Question, text);
    return showBox(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

bool Question(const QString& text, const QString& detail)
{
    if (activeSeam)
        return record(Kind::Question, text, detail);
    return showBox(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, detail)
        == QMessageBox::Yes;
}

bool ConfirmDelete(const QString& text)
{
    if (activeSeam)
        return record(Kind::DeleteConfirmation, text);
    return showBox(QMessageBox::Critical, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

void ShowError(const QString& text)
{
    if (activeSeam) {
        record(Kind::Error, text);
        return;
    }
    showBox(QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

Seam::Seam()
{
    activeSeam = this;
}

Seam::~Seam()
{
    if (activeSeam == this)
        activeSeam = nullptr;
}

QStringList Seam::texts() const
{
    QStringList result;
    for (const Shown& s : shown)
        result << s.text;
    return result;
}

} // namespace MessageBoxes
