#pragma once
#include "platform/Form.h"

#include <functional>

class QLineEdit;
class QPushButton;
class QGroupBox;
class QLabel;

/// The login window: the program's front door and its main window (closing it ends the program).
/// Its creation prepares the workstation and restores the remembered computer name.
class LoginWindow : public TForm
{
    Q_OBJECT
public:
    explicit LoginWindow(QWidget* parent = nullptr);

    /// Shows the main window after a successful login (set by the program entry).
    std::function<void()> ShowMainWindow;

    /// The password typed at login, trimmed; the field keeps it for the whole run.
    QString PasswordTyped() const;

    /// What a login is told when the password file is missing (or cannot be read) beside an
    /// existing database: the file's full path, looked for in the current folder.
    static QString passwordFileMessage();

    QGroupBox* passwordBox;
    QLabel* passwordLabel;
    QLineEdit* passwordEdit; ///< password; keeps what was typed at login for the whole run
    QPushButton* loginButton;
    QPushButton* exitButton;
    QGroupBox* computerBox;
    QLabel* computerLabel;
    QLineEdit* computerNameEdit; ///< computer name

public slots:
    void logIn();
    void confirmExit();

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
    void askFirstPasswordWhenNew();
    void askFirstPassword();
    void refuse();
    bool m_firstShow = true;
};

extern LoginWindow* loginWindow;

/// The key of the registry store that remembers the computer name.
inline constexpr char kComputerNameKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
