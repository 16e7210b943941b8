#include "shell/UnitChangePass.h"

TFormChangePass* FormChangePass = nullptr;

TFormChangePass::TFormChangePass(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormChangePass"));
    setWindowTitle(QStringLiteral("تغير کلمه عبور"));
    SetNoBorderIcons();
    SetClientSize(403, 217);
}
