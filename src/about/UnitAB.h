/*
 * Declares TFormAB, a TForm subclass, and the global pointer FormAB.
 */
#pragma once
#include "platform/Form.h"

class TFormAB : public TForm
{
    Q_OBJECT
public:
    explicit TFormAB(QWidget* parent = nullptr);
};

extern TFormAB* FormAB;
