#pragma once
#include "platform/Form.h"

class QLineEdit;
class QPushButton;

/// Asks a new installation for its first password (typed twice) and writes the password file.
/// Cancelling writes nothing.
class TFormFirstPassword : public TForm
{
    Q_OBJECT
public:
    explicit TFormFirstPassword(QWidget* parent = nullptr);

    QLineEdit* Edit1; ///< the new password
    QLineEdit* Edit2; ///< the new password again
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

public slots:
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void FormActivate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
