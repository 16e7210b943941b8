/*
 * Shows a frameless, always-on-top notice with centred text and the wait cursor while the object
 * lives; without a QApplication it does nothing.
 */
#include "platform/BusyNotice.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

BusyNotice::BusyNotice(const QString& text)
{
    // Widgets need a QApplication; leaving m_window null also tells the destructor no cursor was
    // overridden.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    m_window = std::make_unique<QWidget>(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_window->setObjectName(QStringLiteral("BusyNotice"));
    m_window->setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(24, 18, 24, 18);
    auto* label = new QLabel(text, m_window.get());
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    m_window->adjustSize();
    m_window->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The work that follows runs on this thread: the notice must be painted before it starts.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Paints at once instead of waiting for the next event round.
    m_window->repaint();
}

BusyNotice::~BusyNotice()
{
    if (m_window)
        QApplication::restoreOverrideCursor();
}
