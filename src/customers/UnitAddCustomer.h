#pragma once
#include "platform/Form.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

/// The customer editor: name, family name, phone and mobile number of one customer, added
/// (`Flag` 1) or changed (`Flag` 2, the row found by `old_mobail`). The main window fills or
/// clears the fields and sets the mode before showing it modally; a save reloads the main list.
///
/// The mobile number is the customer's key: required, exactly 11 characters, unique, stored in
/// ASCII digits. The phone and mobile fields (PhoneEdit) take only digits, "%", "'" and ".",
/// typed, pasted or dropped; Persian and Arabic-Indic digits are taken as the same ASCII digits.
class TFormAddCustomer : public TForm
{
    Q_OBJECT
public:
    explicit TFormAddCustomer(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLineEdit* Edit1; ///< name
    QLineEdit* Edit2; ///< family name
    QLineEdit* Edit3; ///< phone
    QLineEdit* Edit4; ///< mobile number
    QPushButton* BitBtn1; ///< save
    QPushButton* BitBtn2; ///< cancel

public slots:
    void Edit1Enter();
    void Edit2Enter();
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void FormActivate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Checks the trimmed values; shows why and moves the focus when one is refused.
    bool valuesAccepted(const QString& name, const QString& family, const QString& mobile);
};

extern TFormAddCustomer* FormAddCustomer;
