#pragma once
#include "about/UpdateInstaller.h"
#include "data/StudioRecords.h"
#include "platform/ProgramWindow.h"

#include <QLabel>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QEventLoop;
class QGroupBox;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QUrl;

/// A label that reacts to a click of the left mouse button (the update link, the logo).
class ClickableLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

/// The About window: product title, running version, the maker's logo (opens the maker's web
/// site) and the update link, which checks the update server for another release and, when the
/// user agrees, downloads, verifies and unpacks it and hands over to "update.sh" before the
/// program ends.
///
/// Settings read (Settings::Value): "About/WebSite", "About/Credit", "About/Support",
/// "Update/Host", "Update/PublicKey" (default: the key compiled in), "Update/CheckTimeLimit" and
/// "Update/DownloadTimeLimit" (seconds; 30 and 600), "Update/MaxDownloadBytes" (512 MiB).
///
/// While an update runs the window takes input: its cancel button or closing the window ends the
/// update at any moment. However the update ends short of the hand-over, the caption returns to
/// the product title, nothing of it stays in the program folder, and a message says how it ended:
/// the running version is the latest, the server could not be reached, the update could not be
/// verified, could not be written, or was cancelled.
class AboutWindow : public ProgramWindow
{
    Q_OBJECT
public:
    /// `version` is the running program's version text, shown and compared with the published
    /// one; `programFolder` is the folder an update replaces (empty: the folder of the program
    /// file).
    AboutWindow(QString version, QString programFolder, QWidget* parent = nullptr);

    QGroupBox* frameBox;
    QLabel* versionLabel; ///< "نسخه:" followed by the running version
    QLabel* titleLabel; ///< the full product title
    ClickableLabel* updateLink; ///< the update link
    ClickableLabel* logo; ///< the maker's logo
    QLabel* creditLabel; ///< credit line
    QLabel* supportLabel; ///< support line
    QProgressBar* downloadProgress; ///< shown only while the update archive downloads
    QPushButton* cancelButton; ///< cancels the running update; shown only while one runs
    /// The workstations that log in to the database: computer, user, program version, last
    /// login (latest first). Filled at every showing; hidden while an update runs or when empty.
    QTableWidget* workstationTable;

    /// The workstations to show (the program entry reads them from the database). Empty: none.
    std::function<std::vector<StudioRecords::Workstation>()> workstations;
    QPushButton* logButton; ///< opens the event log (EventLog) for whoever keeps the studio running

    /// Opens a web address in the default browser. Tests replace it to observe the call.
    std::function<void(const QUrl&)> openUrl;
    /// Starts the hand-over script. Tests replace it so that nothing is really installed.
    std::function<void(const UpdateInstaller&)> startHandOver;
    /// Ends the program once the hand-over script runs (ProgramEnd::Quit). Tests replace it.
    std::function<void()> endProgram;
    /// The pause between the download and the installation, during which the window takes no input.
    std::chrono::milliseconds settleDelay{2000};

    /// The short product title: the window's caption.
    static QString ShortTitle();
    /// The full product title shown in the window.
    static QString FullTitle();
    /// The caption while an update downloads and installs.
    static QString WaitingCaption();
    /// The maker's web site (setting "About/WebSite").
    static QString WebSite();
    /// Where updates come from and go: the settings, and `programFolder` (empty: the folder of the
    /// program file).
    static UpdateConfig updateSettings(const QString& programFolder);

public slots:
    /// Opens the maker's web site; nothing is shown when it can't be opened.
    void openWebSite();
    /// Ends the running update, if any, unless it has been handed over already.
    void cancelUpdate();
    /// Opens the event log in the desktop's viewer for text files (made empty when there is none yet).
    void openLog();
    /// Asks the update server for its version text; when it is newer than the running version, prepares the
    /// program folder and asks whether to update. Errors of the download and installation end
    /// the update with a message; failing to prepare the program folder is an error of the click.
    void checkForUpdate();

public:
    /// Downloads the release archive under the waiting caption and a progress bar, then installs.
    void downloadAndInstall();
    /// Verifies and unpacks the archive, writes the hand-over script, tells the user to start the
    /// program again, starts the script and ends the program. A failure ends the update there.
    void installUpdate();

    /// The message for an update that ended with \a failure (None: the running version is the latest).
    static QString EndedMessage(UpdateFailure failure);

    /// Whether an update is running (from the click on the link until it ends).
    bool Updating() const { return m_updating; }

protected:
    void showVersion();
    void showWorkstations();
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void settle();
    void showProgress(qint64 received, qint64 total);
    /// Notes why the update ends; the first reason counts.
    /// Records the first failure of the update; `outcome` names it in the event log.
    void fail(const UpdateStep& step, const QString& outcome = QStringLiteral("failed"));

    QString m_version; ///< the running version
    QString m_programFolder; ///< the folder an update replaces
    std::optional<UpdateInstaller> m_update;
    bool m_updating = false;
    bool m_handedOver = false; ///< the hand-over script is written: the update is past cancelling
    QString m_publishedVersion; ///< the version the server offers in this update
    UpdateFailure m_failure = UpdateFailure::None; ///< why the running update ended short
    QEventLoop* m_settling = nullptr;
    std::vector<std::function<void()>> m_placeLabels; ///< label placements waiting for the first showing
};

extern AboutWindow* aboutWindow;
