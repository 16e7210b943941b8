#pragma once
// The image buttons of the picture windows.

#include "platform/Icons.h"

#include <QIcon>
#include <QString>
#include <QToolButton>

/// An image button of 41 x 33 pixels with the icon ":/icons/<icon>.svg" and a tooltip; `name` is
/// its object name.
inline QToolButton* NewSpeedButton(QWidget* parent, const char* name, const char* icon, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(ProgramIcon(QLatin1String(icon)));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(41, 33);
    button->setToolTip(tip);
    return button;
}
