#pragma once
#include "platform/Form.h"

class TFormGallery : public TForm
{
    Q_OBJECT
public:
    explicit TFormGallery(QWidget* parent = nullptr);
};

extern TFormGallery* FormGallery;
