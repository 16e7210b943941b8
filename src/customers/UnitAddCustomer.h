#pragma once
#include "platform/Form.h"

class TFormAddCustomer : public TForm
{
    Q_OBJECT
public:
    explicit TFormAddCustomer(QWidget* parent = nullptr);
};

extern TFormAddCustomer* FormAddCustomer;
