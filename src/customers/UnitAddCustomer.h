#pragma once
#include "platform/Form.h"

#include <QString>
#include <cstdint>

struct CustomerRecord;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

/// The customer editor: name, family name, phone and mobile number of one customer, added
/// (`Flag` 1, ShowForAdd()) or changed (`Flag` 2, ShowForEdit(): the row `CustomerId`).
/// It tells its caller whether it stored anything and which customer; the caller reloads its own
/// list.
///
/// The mobile number is the customer's key: required, exactly 11 characters, unique, stored in
/// ASCII digits. The phone and mobile fields (PhoneEdit) take only digits, "%", "'" and ".",
/// typed, pasted or dropped; Persian and Arabic-Indic digits are taken as the same ASCII digits.
class TFormAddCustomer : public TForm
{
    Q_OBJECT
public:
    explicit TFormAddCustomer(QWidget* parent = nullptr);

    /// Opens the editor modally with empty fields for a new customer. Returns whether one was
    /// stored.
    bool ShowForAdd();
    /// Opens the editor modally on the customer `id`, showing `customer` (its values trimmed); that
    /// row alone is changed. Returns whether the change was stored.
    bool ShowForEdit(qint64 id, const CustomerRecord& customer);

    int32_t Flag = 0; ///< the mode: 1 add, 2 edit
    QString old_mobail; ///< the customer's mobile number before an edit
    /// The customer edited, or the one just added once stored.
    qint64 CustomerId = 0;
    /// Set by a save that found the customer deleted meanwhile (from another workstation).
    bool CustomerGone = false;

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
