#include "platform/Form.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>

QFont FormFont()
{
    QFont font(QStringLiteral("S R A"));
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

TForm::TForm(QWidget* parent)
    : QDialog(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    setFont(FormFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setSizeGripEnabled(false);
}

void TForm::SetClientSize(int width, int height)
{
    setFixedSize(width, height);
}

void TForm::SetNoBorderIcons()
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

int TForm::ShowModal()
{
    return exec();
}

bool TForm::event(QEvent* event)
{
    const bool result = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate && m_activatePending) {
        m_activatePending = false;
        FormActivate();
    }
    return result;
}

void TForm::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        m_activatePending = true;
        if (m_centre) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect area = screen->availableGeometry();
                QRect frame = geometry();
                frame.moveCenter(area.center());
                move(frame.topLeft());
            }
        }
    }
    QDialog::showEvent(event);
}

void TForm::keyPressEvent(QKeyEvent* event)
{
    // A dialog would close on Escape and press its default button on Enter; the program's
    // windows do neither: Enter belongs to the fields and the buttons are the way out.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->ignore();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
