#pragma once
#include "platform/ProgramWindow.h"

#include <QString>

struct CustomerRecord;
class DataModule;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

/// The customer editor: name, family name, phone and mobile number of one customer, added
/// (Mode::Adding, addNew()) or changed (Mode::Editing, edit(): the row `customerId`).
/// The caller hands in the customer to change and receives how the editor ended and which
/// customer was stored; it reloads its own list.
///
/// The mobile number is the customer's key: required, exactly 11 characters, unique, stored in
/// ASCII digits. The phone and mobile fields (PhoneEdit) take only digits, "%", "'" and ".",
/// typed, pasted or dropped; Persian and Arabic-Indic digits are taken as the same ASCII digits.
class CustomerEditor : public ProgramWindow
{
    Q_OBJECT
public:
    explicit CustomerEditor(DataModule& database, QWidget* parent = nullptr);

    /// How the editor was closed.
    enum class Ending {
        Cancelled, ///< nothing stored
        Saved,
        CustomerGone ///< the customer edited was deleted meanwhile (from another workstation)
    };
    Q_ENUM(Ending)
    struct Outcome {
        Ending ending = Ending::Cancelled;
        qint64 customerId = 0; ///< the customer stored (Saved)
    };

    /// Opens the editor modally with empty fields for a new customer.
    Outcome addNew();
    /// Opens the editor modally on the customer `id`, showing `customer` (its values trimmed); that
    /// row alone is changed.
    Outcome edit(qint64 id, const CustomerRecord& customer);

    /// What a save does: nothing before the editor is opened, then add a customer or change one.
    enum class Mode { None, Adding, Editing };
    Q_ENUM(Mode)

    Mode mode = Mode::None;
    /// The customer's mobile number as it was when the edit began; the number is checked for
    /// duplicates only when the save changes it.
    QString mobileBeforeEdit;
    /// The customer edited, or the one just added once stored.
    qint64 customerId = 0;
    /// Set by a save that found the customer deleted meanwhile (from another workstation).
    bool customerGone = false;

    QGroupBox* fieldsBox;
    QLabel* nameLabel;
    QLabel* familyLabel;
    QLabel* phoneLabel;
    QLabel* mobileLabel;
    QLineEdit* nameEdit;
    QLineEdit* familyEdit;
    QLineEdit* phoneEdit; ///< a PhoneEdit
    QLineEdit* mobileEdit; ///< a PhoneEdit
    QPushButton* saveButton;
    QPushButton* cancelButton;

public slots:
    /// Checks the values and stores them (add or change, as `mode` says); the editor closes once
    /// they are stored, and stays open with what was typed when they are refused.
    void save();

protected:
    void activated() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Runs the editor modally and tells how it ended.
    Outcome run();
    /// Checks the trimmed values; shows why and moves the focus when one is refused.
    bool valuesAccepted(const QString& name, const QString& family, const QString& mobile);
    DataModule& m_database; ///< the data module this window works on
};

extern CustomerEditor* customerEditor;
