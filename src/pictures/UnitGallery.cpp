#include "pictures/UnitGallery.h"

TFormGallery* FormGallery = nullptr;

TFormGallery::TFormGallery(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormGallery"));
    setWindowTitle(QStringLiteral(""));
    SetNoBorderIcons();
    SetClientSize(800, 600);
}
