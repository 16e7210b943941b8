#pragma once
#include "platform/Form.h"

class TFormMain : public TForm
{
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
};

extern TFormMain* FormMain;
