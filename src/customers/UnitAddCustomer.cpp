#include "customers/UnitAddCustomer.h"

TFormAddCustomer* FormAddCustomer = nullptr;

TFormAddCustomer::TFormAddCustomer(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormAddCustomer"));
    setWindowTitle(QStringLiteral(""));
    SetNoBorderIcons();
    SetClientSize(617, 170);
}
