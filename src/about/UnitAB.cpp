#include "about/UnitAB.h"

TFormAB* FormAB = nullptr;

TFormAB::TFormAB(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormAB"));
    setWindowTitle(QStringLiteral(""));
    SetNoBorderIcons();
    SetClientSize(400, 300);
}
