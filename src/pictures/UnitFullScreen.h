#pragma once
#include "platform/Form.h"

class TFormFullScreen : public TForm
{
    Q_OBJECT
public:
    explicit TFormFullScreen(QWidget* parent = nullptr);
};

extern TFormFullScreen* FormFullScreen;
