#pragma once
#include "platform/Form.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

/// The password-change dialog, opened modally from the main window.
///
/// It checks the old password against the one typed at login in this run (the login window's
/// password field keeps it), checks that the new password was typed twice alike and then rewrites
/// the password file with the new one. The login field is not updated, so for the rest of the run
/// the dialog keeps expecting the login password as the old one.
class TFormChangePass : public TForm
{
    Q_OBJECT
public:
    explicit TFormChangePass(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* Edit1; ///< old password
    QLineEdit* Edit2; ///< new password
    QLineEdit* Edit3; ///< new password again
    QPushButton* BitBtn1; ///< save
    QPushButton* BitBtn2; ///< back

public slots:
    /// Save: the three checks in order, then the password file, the success message and close.
    /// An error writing the file escapes to the application-wide handling; the dialog stays open.
    void BitBtn1Click();
    /// Back: closes the dialog without writing.
    void BitBtn2Click();

protected:
    /// Every opening starts with three empty fields and the focus in the first.
    void FormActivate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Edit1KeyPress(); ///< Enter in the old password: check it, then go on to the new one
    void Edit2KeyPress(); ///< Enter in the new password: go on to the repeat
    void Edit3KeyPress(); ///< Enter in the repeat: check equality, then save

    /// Whether the old password field holds the password typed at login (both trimmed).
    bool OldPasswordMatches() const;
};

extern TFormChangePass* FormChangePass;
