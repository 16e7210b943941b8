#include "pictures/UnitImages.h"

TFormImages* FormImages = nullptr;

TFormImages::TFormImages(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormImages"));
    setWindowTitle(QStringLiteral("مديريت عکس"));
    SetNoBorderIcons();
    SetClientSize(947, 428);
}
