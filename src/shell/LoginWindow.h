#pragma once
#include "platform/ProgramWindow.h"

class DataModule;
class QLineEdit;
class QPushButton;
class QGroupBox;
class QLabel;

/// The login window: the program's front door and its main window (closing it ends the program).
/// Its creation prepares the workstation, copying the font and the support libraries from
/// `programFolder` (the program's folder, ending in a path separator), and restores the
/// remembered computer name. A successful login announces itself with loggedIn().
class LoginWindow : public ProgramWindow
{
    Q_OBJECT
public:
    explicit LoginWindow(DataModule& database, QString programFolder = {}, QWidget* parent = nullptr);

    /// What a login is told when the password file is missing (or cannot be read) beside an
    /// existing database: the file's full path, looked for in the current folder.
    static QString passwordFileMessage();
    /// What a login to a server database is told when the database, made by an earlier build,
    /// holds no password yet and this workstation has no password file to give it. (A database
    /// of this build without a password gets passwordFileMessage().)
    static QString noServerPasswordMessage();

    /// The password line in the database that the last login on a server matched (empty when
    /// the workstation keeps its password file): a password change replaces exactly this one.
    QString serverPasswordHash() const { return m_serverPasswordHash; }

    QGroupBox* passwordBox;
    QLabel* passwordLabel;
    QLineEdit* passwordEdit; ///< password; keeps what was typed at login for the whole run
    QPushButton* loginButton;
    QPushButton* exitButton;
    QGroupBox* computerBox;
    QLabel* computerLabel;
    QLineEdit* computerNameEdit; ///< computer name

public slots:
    /// Remembers the computer name, checks the typed password against the password file (on a
    /// server: the password in the database) and, when it matches, opens the database, notes the
    /// workstation's login there, emits loggedIn() and hides the window. Returns whether the
    /// login succeeded.
    bool logIn();
    /// Asks whether to leave the program and closes the window (which ends it) when so.
    void confirmExit();

signals:
    /// A successful login, with the password typed (trimmed): the password the password change
    /// expects as the old one for the rest of the run.
    void loggedIn(const QString& password);

protected:
    void prepareWorkstation();
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    /// A new installation: no password file and no product database yet. Only then may the
    /// first password be set in the program.
    bool isNewInstallation() const;

private:
    /// The password file's check, then the open (the embedded database).
    bool logInWithFile();
    /// The database's password, checked before the open where the server answers and again after.
    bool logInOnServer();
    /// Notes this workstation's login in the database's list of workstations.
    void recordLogin();
    void askFirstPasswordWhenNew();
    void askFirstPassword();
    void refuse();
    QString m_programFolder;
    bool m_firstShow = true;
    QString m_serverPasswordHash;
    DataModule& m_database; ///< the data module this window works on
};

extern LoginWindow* loginWindow;

/// The key of the registry store that remembers the computer name.
inline constexpr char kComputerNameKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
