#pragma once
#include "platform/ProgramWindow.h"

class QLineEdit;
class QPushButton;

/// Asks a new installation for its first password (typed twice) and writes the password file.
/// Cancelling writes nothing.
class FirstPasswordWindow : public ProgramWindow
{
    Q_OBJECT
public:
    explicit FirstPasswordWindow(QWidget* parent = nullptr);

    QLineEdit* passwordEdit; ///< the new password
    QLineEdit* repeatEdit; ///< the new password again
    QPushButton* saveButton;
    QPushButton* cancelButton;

public slots:
    void save();
    void cancel();

protected:
    void activated() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
