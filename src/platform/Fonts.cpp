#include "platform/Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

void RegisterProgramFont()
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/SRA.ttf"));
    if (id < 0)
        return;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty())
        QFont::insertSubstitution(QStringLiteral("S R A"), families.first());
}
