#include "customers/UnitMain.h"

TFormMain* FormMain = nullptr;

TFormMain::TFormMain(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("نرم افزار مديريت عکس"));
    SetNoBorderIcons();
    SetClientSize(1017, 586);
}
