#include "backup/UnitRestore.h"

TFormRestore* FormRestore = nullptr;

TFormRestore::TFormRestore(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormRestore"));
    setWindowTitle(QStringLiteral(""));
    SetNoBorderIcons();
    SetClientSize(400, 300);
}
