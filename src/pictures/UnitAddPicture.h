#pragma once
#include "platform/Form.h"

class TFormAddPicture : public TForm
{
    Q_OBJECT
public:
    explicit TFormAddPicture(QWidget* parent = nullptr);
};

extern TFormAddPicture* FormAddPicture;
