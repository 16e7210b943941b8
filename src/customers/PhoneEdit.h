#pragma once
#include <QLineEdit>

/// The entry field of a phone or mobile number. Whatever way text comes in — typed, pasted
/// (Ctrl+V, Shift+Insert, the context menu, the middle button) or dropped — only digits, "%",
/// "'" and "." are kept; Persian and Arabic-Indic digits become ASCII digits, and the field's
/// length limit holds after that. The usual editing shortcuts (select all, copy, cut, paste,
/// undo, redo) work as in any field.
class PhoneEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit PhoneEdit(QWidget* parent = nullptr);

    /// The characters of `text` that the field takes, digits made ASCII.
    static QString Accepted(const QString& text);

public slots:
    /// Inserts the clipboard's text at the cursor (over the selection), filtered.
    void pasteFiltered();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    /// Inserts `text` filtered, as one step the user can undo; nothing when nothing is left.
    void insertFiltered(const QString& text);
};

/// What the phone and mobile fields make of one typed character: the character itself when it
/// is allowed (digits, "%", "'", ".", Backspace, Enter), the ASCII digit for a Persian or
/// Arabic-Indic digit, and a null character when it is discarded.
QChar PhoneKeyFilter(QChar typed);
