#pragma once
#include "platform/Form.h"

#include <functional>

class QLineEdit;
class QPushButton;
class QGroupBox;
class QLabel;

/// The login window: the program's front door and its main window (closing it ends the program).
/// Its creation prepares the workstation and restores the remembered computer name.
class TFormLogin : public TForm
{
    Q_OBJECT
public:
    explicit TFormLogin(QWidget* parent = nullptr);

    /// Shows the main window after a successful login (set by the program entry).
    std::function<void()> ShowMainWindow;

    /// The password typed at login, trimmed; the field keeps it for the whole run.
    QString PasswordTyped() const;

    /// What a login is told when the password file is missing (or cannot be read) beside an
    /// existing database: the file's full path, looked for in the current folder.
    static QString PasswordFileMessage();

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLineEdit* Edit2; ///< password; keeps what was typed at login for the whole run
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QGroupBox* GroupBox2;
    QLabel* Label2;
    QLineEdit* Edit1; ///< computer name

public slots:
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void FormCreate();
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    /// A new installation: no password file and no product database yet. Only then may the
    /// first password be set in the program.
    bool IsNewInstallation() const;

private:
    void askFirstPasswordWhenNew();
    void askFirstPassword();
    void refuse();
    bool m_firstShow = true;
};

extern TFormLogin* FormLogin;

/// The key of the registry store that remembers the computer name.
inline constexpr char kComputerNameKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
