#pragma once
#include <QIcon>
#include <QString>

/// The program's button icon ":/icons/<name>.svg". It is drawn straight from its SVG with the
/// SVG renderer, at the size asked for, without going through the icon-engine plugins (which cost
/// start-up time to look up).
QIcon ProgramIcon(const QString& name);
