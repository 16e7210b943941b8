#pragma once
#include "platform/Form.h"

/// The password-change dialog.
class TFormChangePass : public TForm
{
    Q_OBJECT
public:
    explicit TFormChangePass(QWidget* parent = nullptr);
};

extern TFormChangePass* FormChangePass;
