#include "pictures/UnitAddPicture.h"

TFormAddPicture* FormAddPicture = nullptr;

TFormAddPicture::TFormAddPicture(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormAddPicture"));
    setWindowTitle(QStringLiteral(""));
    SetNoBorderIcons();
    SetClientSize(600, 500);
}
