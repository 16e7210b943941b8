#include "customers/PhoneEdit.h"

#include "platform/Text.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

QChar PhoneKeyFilter(QChar typed)
{
    const char16_t c = typed.unicode();
    if ((c >= u'0' && c <= u'9') || c == u'%' || c == u'\'' || c == u'.' || c == u'\b' || c == u'\r')
        return typed;
    // The Persian layout, still active after the name fields, types Persian digits.
    const QChar digit = AsciiDigit(typed);
    return digit != typed ? digit : QChar();
}

PhoneEdit::PhoneEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // Every character arrives as a key press, where the filter sees it.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

QString PhoneEdit::Accepted(const QString& text)
{
    QString accepted;
    for (QChar c : text) {
        const QChar kept = PhoneKeyFilter(c);
        // Backspace and Enter are keys, not characters of a number.
        if (!kept.isNull() && kept != u'\b' && kept != u'\r')
            accepted += kept;
    }
    return accepted;
}

void PhoneEdit::insertFiltered(const QString& text)
{
    // Filtered first, cut to the length limit after: "abc0912…" keeps all eleven digits.
    const QString accepted = Accepted(text);
    if (!accepted.isEmpty())
        insert(accepted);
}

void PhoneEdit::pasteFiltered()
{
    if (isReadOnly())
        return;
    insertFiltered(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
}

void PhoneEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        pasteFiltered();
        event->accept();
        return;
    }
    // Shortcuts (Ctrl+A, Ctrl+C, Ctrl+Z …) and keys that type nothing go their usual way.
    const Qt::KeyboardModifiers shortcutModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    const int key = event->key();
    if ((event->modifiers() & shortcutModifiers) || event->text().isEmpty() || key == Qt::Key_Tab
        || key == Qt::Key_Backtab || key == Qt::Key_Delete || key == Qt::Key_Escape) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QString accepted;
    for (QChar typed : event->text()) {
        const QChar c = PhoneKeyFilter(typed);
        if (!c.isNull())
            accepted += c;
    }
    if (accepted == event->text()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (!accepted.isEmpty())
        insert(accepted);
    event->accept();
}

void PhoneEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu's paste goes through the same filter as Ctrl+V: the entry wired to the field's
    // own paste is rewired (its text and position may differ between Qt versions and languages).
    for (QAction* action : menu->actions()) {
        if (disconnect(action, &QAction::triggered, this, &QLineEdit::paste)
            || disconnect(action, SIGNAL(triggered()), this, SLOT(paste()))
            || disconnect(action, SIGNAL(triggered(bool)), this, SLOT(paste())))
            connect(action, &QAction::triggered, this, &PhoneEdit::pasteFiltered);
    }
    menu->popup(event->globalPos());
}

void PhoneEdit::dropEvent(QDropEvent* event)
{
    const QString text = event->mimeData() ? event->mimeData()->text() : QString();
    if (event->source() == this || Accepted(text) == text) {
        QLineEdit::dropEvent(event);
        return;
    }
    const QString accepted = Accepted(text);
    if (accepted.isEmpty()) {
        event->ignore();
        return;
    }
    // The field drops the filtered text where the original would have gone.
    QMimeData filtered;
    filtered.setText(accepted);
    QDropEvent copy(event->position(), event->possibleActions(), &filtered, event->buttons(), event->modifiers(),
                    event->type());
    QLineEdit::dropEvent(&copy);
    event->setDropAction(copy.dropAction());
    event->setAccepted(copy.isAccepted());
}

void PhoneEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // X11 pastes the selection with the middle button.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly()) {
        deselect();
        insertFiltered(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}
