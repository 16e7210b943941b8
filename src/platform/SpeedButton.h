#pragma once
// The image buttons of the program's toolbars.

#include "platform/Icons.h"

#include <QPushButton>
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

/// A dialog button with an icon and a caption; `name` is its object name. It never acts as the
/// dialog's default button: Enter belongs to the fields.
inline QPushButton* NewBitBtn(QWidget* parent, const char* name, const char* icon, const QString& caption)
{
    auto* button = new QPushButton(ProgramIcon(QLatin1String(icon)), caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}
