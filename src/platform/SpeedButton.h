#pragma once
// The image buttons of the program's toolbars.

#include "platform/Icons.h"

#include <QString>
#include <QToolButton>

/// An image button with the icon ":/icons/<icon>.svg" and a tooltip; `name` is its object name.
/// Toolbar buttons are 41 x 33 pixels unless a window gives another size.
inline QToolButton* NewSpeedButton(QWidget* parent, const char* name, const char* icon, const QString& tip,
                                   QSize size = QSize(41, 33))
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(ProgramIcon(QLatin1String(icon)));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(size);
    button->setToolTip(tip);
    return button;
}
