#pragma once
#include "platform/Form.h"

class TFormImages : public TForm
{
    Q_OBJECT
public:
    explicit TFormImages(QWidget* parent = nullptr);
};

extern TFormImages* FormImages;
