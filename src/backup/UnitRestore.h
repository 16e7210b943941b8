/*
 * Declares the backup-and-restore dialog form and its global pointer.
 */
#pragma once
#include "platform/Form.h"

class TFormRestore : public TForm
{
    Q_OBJECT
public:
    explicit TFormRestore(QWidget* parent = nullptr);
};

extern TFormRestore* FormRestore;
