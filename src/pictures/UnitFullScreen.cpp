#include "pictures/UnitFullScreen.h"

TFormFullScreen* FormFullScreen = nullptr;

TFormFullScreen::TFormFullScreen(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormFullScreen"));
    setWindowTitle(QStringLiteral(""));
    SetNoBorderIcons();
    SetClientSize(800, 600);
}
