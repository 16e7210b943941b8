#pragma once
#include "platform/ProgramWindow.h"

class DataModule;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

/// The password-change dialog, opened modally from the main window.
///
/// It checks the old password against the one typed at login in this run (handed over by the
/// program entry with setPasswordAtLogin()), checks that the new password was typed twice alike
/// and then rewrites the password file with the new one (on a server: the password in the database,
/// setServerPassword()). A change does not replace the password
/// at login, so for the rest of the run the dialog keeps expecting the login password as the old
/// one. Until a login has handed one over, only an empty old password matches.
class PasswordChangeWindow : public ProgramWindow
{
    Q_OBJECT
public:
    explicit PasswordChangeWindow(QWidget* parent = nullptr);

    /// The password typed at login (trimmed), which the old password must match.
    void setPasswordAtLogin(const QString& password);
    /// On a server: the password lives in `database` (StudioRecords), where the login found
    /// `hashAtLogin`. A change replaces exactly that one, so that of two workstations changing it
    /// at once only the first succeeds; the other is told. Null: the password file.
    void setServerPassword(DataModule* database, const QString& hashAtLogin);

    QGroupBox* fieldsBox;
    QLabel* oldPasswordLabel;
    QLabel* newPasswordLabel;
    QLabel* repeatLabel;
    QLineEdit* oldPasswordEdit; ///< old password
    QLineEdit* newPasswordEdit; ///< new password
    QLineEdit* repeatEdit; ///< new password again
    QPushButton* saveButton; ///< save
    QPushButton* backButton; ///< back

public slots:
    /// Save: the three checks in order, then the password file, the success message and close.
    /// An error writing the file escapes to the application-wide handling; the dialog stays open.
    void save();
    /// Back: closes the dialog without writing.
    void goBack();

protected:
    /// Every opening starts with three empty fields and the focus in the first.
    void activated() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void oldPasswordEntered(); ///< Enter in the old password: check it, then go on to the new one
    void newPasswordEntered(); ///< Enter in the new password: go on to the repeat
    void repeatEntered(); ///< Enter in the repeat: check equality, then save

    /// Whether the old password field holds the password typed at login (both trimmed).
    bool oldPasswordMatches() const;

    /// Replaces the database's password; false (with a message) when that did not happen.
    bool replaceServerPassword(const QString& password);

    QString m_passwordAtLogin;
    DataModule* m_database = nullptr;
    QString m_serverHash; ///< the database's password line as this workstation last knew it
};

extern PasswordChangeWindow* passwordChangeWindow;
