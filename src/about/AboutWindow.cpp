/*
 * Builds the About window and runs the update that its link starts. The constructor places every
 * widget at design coordinates inside frameBox. It queues in m_placeLabels the widening of labels
 * whose text may outgrow its box, and showEvent runs that queue on the first showing and draws the
 * logo then. An update goes checkForUpdate, downloadAndInstall, settle, installUpdate, all on one
 * UpdateInstaller held in m_update. m_updating, m_handedOver and m_failure carry its state between
 * them, and fail keeps only the first failure. cancelUpdate is reached from the cancel button or a
 * close; it marks the installer cancelled and ends the settle pause, and each step checks that
 * mark before the next.
 */
#include "about/AboutWindow.h"
#include "about/MakerLogo.h"

#include "platform/EventLog.h"
#include "platform/FolderAccess.h"
#include "platform/MessageBoxes.h"
#include "platform/PrivateFiles.h"
#include "platform/ProgramEnd.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QCalendar>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

// Starts null; no code here assigns it.
AboutWindow* aboutWindow = nullptr;

namespace {
// Texts shown through MessageBoxes: the question before downloading, the notice after the
// hand-over, and the notice for a folder left to the package manager.
const QString kUpdateQuestion = QStringLiteral("نسخه نرم افزار قديمي ميباشد آيا ميخواهيد بروز رساني انجام شود؟");
const QString kRunAgain = QStringLiteral("لطفا برنامه را  دوباره اجرا نماييد");
const QString kUpdatesFromPackage = QStringLiteral(
    "این نسخه با بسته نرم افزاری سیستم نصب شده است؛ بروز رسانی آن را از مدیر بسته‌ها انجام دهید");
// How an update ended short of the hand-over.
const QString kLatestVersion = QStringLiteral("نسخه نرم افزار شما آخرین نسخه است");
// kLatestVersion and the texts from here to kCancelled are what EndedMessage returns, one per
// UpdateFailure value; kNotWritten also stands for Local.
const QString kServerUnreachable
    = QStringLiteral("سرور بروز رسانی در دسترس نیست یا پاسخ درستی نداد؛ بروز رسانی انجام نشد");
const QString kNotVerified = QStringLiteral("درستی فایل بروز رسانی تایید نشد؛ چیزی نصب نشد");
const QString kNotWritten = QStringLiteral(
    "فایل‌های بروز رسانی در پوشه برنامه نوشته نشد؛ چیزی نصب نشد");
const QString kCancelled = QStringLiteral("بروز رسانی لغو شد؛ چیزی نصب نشد");

// Used when the settings About/WebSite and Update/Host are missing.
const QString kDefaultWebSite = QStringLiteral("https://www.morvana.ir");
const QString kDefaultUpdateHost = QStringLiteral("https://update.morvana.ir");
// Used when About/Credit is missing; kDefaultSupport plays the same part for About/Support.
const QString kDefaultCredit = QStringLiteral("برنامه نویسی: گروه نرم افزاری مروانا");
// The number is isolated left to right, so that its parts keep their order in the Persian line.
const QString kDefaultSupport = QStringLiteral("تلفن پشتیبانی: \u2066۰۲۱-۰۰۰۰۰۰۰۰\u2069");

/// A time limit given in seconds (fractions allowed); a missing, unreadable or non-positive value
/// keeps the default.
std::chrono::milliseconds secondsSetting(const QString& key, std::chrono::milliseconds fallback)
{
    bool valid = false;
    const double seconds = Settings::Value(key).toDouble(&valid);
    // !(seconds > 0) also refuses NaN, for which every comparison is false; more than 86400
    // seconds, a day, is refused as well.
    if (!valid || !(seconds > 0) || seconds > 86400.0)
        return fallback;
    // Rounds to the nearest millisecond: 2.5 s gives 2500.5, truncated to 2500 ms; 0.0017 s gives
    // 2.2, so 2 ms.
    return std::chrono::milliseconds(qint64(seconds * 1000.0 + 0.5));
}

/// A program folder that a system-wide package installed, or that the user cannot write, is updated
/// by the package manager: nothing is downloaded into it.
bool updatedByPackage(const QString& programDir)
{
    // Either test alone is enough: the marker file in the program folder, or the folder not being
    // writable by the user as FolderAccess judges it.
    return QFileInfo::exists(QDir(programDir).filePath(QStringLiteral("installed-by-package")))
        || !FolderAccess::UserCanWrite(programDir);
}

/// Which edge of a label stays put when its text needs more room than designed.
enum class Anchor { Left, Right, Centre };

/// Places a label at the designed spot, widened when its text needs more room.
void place(QLabel* label, const QRect& designed, Anchor anchor)
{
    QRect rect = designed;
    // How many pixels wider the text wants to be than the designed box; zero or less keeps the box
    // as designed, so labels never shrink.
    const int extra = label->sizeHint().width() - rect.width();
    if (extra > 0) {
        switch (anchor) {
        // Left-anchored: the left edge stays and the box grows to the right.
        case Anchor::Left:
            rect.setRight(rect.right() + extra);
            break;
        // Right-anchored: the right edge stays, which suits right-aligned text, and the box grows
        // to the left.
        case Anchor::Right:
            rect.setLeft(rect.left() - extra);
            break;
        case Anchor::Centre:
            // The odd pixel goes to the left: extra 5 on the title box 213..514 moves the left
            // edge by 3 and the right edge by 2, giving 210..516, width 307.
            rect.adjust(-(extra + 1) / 2, 0, extra / 2, 0);
            break;
        }
    }
    label->setGeometry(rect);
}
} // namespace

ClickableLabel::ClickableLabel(QWidget* parent)
    : QLabel(parent)
{
    // The pointing-hand cursor marks the label as clickable.
    setCursor(Qt::PointingHandCursor);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event)
{
    // Only a left press arms the click; a press with any other button disarms it.
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs the armed left press and a left release inside the label, so dragging off the
    // label before releasing drops it.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    // The signal comes last, after m_pressed is cleared and the base handler has run, so a slot
    // that opens modal boxes or nested event loops finds the label at rest.
    if (click)
        emit clicked();
}

// Each label whose text can outgrow its box gets its designed rectangle now and a queued place
// call for the first showing, when the text can be measured. The lambdas copy the widget pointers;
// the widgets belong to the window through frameBox.
AboutWindow::AboutWindow(QString version, QString programFolder, QWidget* parent)
    : ProgramWindow(parent)
    , m_version(std::move(version))
    , m_programFolder(std::move(programFolder))
{
    setObjectName(QStringLiteral("aboutWindow"));
    setWindowTitle(ShortTitle());
    // A dialog border whose only title-bar button is the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    SetClientSize(762, 339);

    frameBox = new QGroupBox(this);
    frameBox->setObjectName(QStringLiteral("frameBox"));
    frameBox->setGeometry(8, 8, 745, 321);

    versionLabel = new QLabel(frameBox);
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    versionLabel->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);

    // The title font is the window font at 32 pixels; its size hint decides how far place widens
    // the label.
    titleLabel = new QLabel(FullTitle(), frameBox);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setAlignment(Qt::AlignCenter);
    QFont titleFont = windowFont();
    titleFont.setPixelSize(32);
    titleLabel->setFont(titleFont);
    titleLabel->setGeometry(QRect(213, 32, 302, 51));
    m_placeLabels.push_back([=, this] { place(titleLabel, QRect(213, 32, 302, 51), Anchor::Centre); });

    updateLink = new ClickableLabel(frameBox);
    updateLink->setObjectName(QStringLiteral("updateLink"));
    updateLink->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    // The link's text is a word, a space and the title label's text, so it follows FullTitle.
    updateLink->setText(QStringLiteral("آپدیت") + QLatin1Char(' ') + titleLabel->text());
    QPalette linkPalette = updateLink->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    updateLink->setPalette(linkPalette);
    updateLink->setGeometry(QRect(543, 16, 186, 26));
    m_placeLabels.push_back([=, this] { place(updateLink, QRect(543, 16, 186, 26), Anchor::Right); });

    // No pixmap is set here: showEvent draws it at the window's device pixel ratio. The tooltip
    // shows the address a click would open.
    logo = new ClickableLabel(frameBox);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setGeometry(309, 112, 116, 49);
    logo->setAttribute(Qt::WA_TranslucentBackground);
    // The logo is drawn when the window is first shown, not at program start.
    logo->setToolTip(WebSite());

    // Credit and support texts come from settings, so their width is unknown until the window
    // shows; both are queued for place.
    creditLabel = new QLabel(Settings::Value(QStringLiteral("About/Credit"), kDefaultCredit).toString(), frameBox);
    creditLabel->setObjectName(QStringLiteral("creditLabel"));
    creditLabel->setGeometry(QRect(16, 280, 132, 26));
    m_placeLabels.push_back([=, this] { place(creditLabel, QRect(16, 280, 132, 26), Anchor::Left); });

    supportLabel = new QLabel(Settings::Value(QStringLiteral("About/Support"), kDefaultSupport).toString(), frameBox);
    supportLabel->setObjectName(QStringLiteral("supportLabel"));
    supportLabel->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    supportLabel->setGeometry(QRect(587, 280, 142, 26));
    m_placeLabels.push_back([=, this] { place(supportLabel, QRect(587, 280, 142, 26), Anchor::Right); });

    // The progress bar and the cancel button lie inside the area of workstationTable (y 168 to
    // 274), which is why the table is hidden while an update runs.
    downloadProgress = new QProgressBar(frameBox);
    downloadProgress->setObjectName(QStringLiteral("downloadProgress"));
    downloadProgress->setGeometry(213, 200, 302, 24);
    downloadProgress->setTextVisible(false);
    downloadProgress->hide();

    cancelButton = new QPushButton(QStringLiteral("انصراف"), frameBox);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setGeometry(314, 232, 100, 34);
    cancelButton->hide();

    // Starts with no rows and four columns; showWorkstations fills the rows at each showing.
    workstationTable = new QTableWidget(0, 4, frameBox);
    workstationTable->setObjectName(QStringLiteral("workstationTable"));
    workstationTable->setGeometry(16, 168, 713, 106);
    workstationTable->setHorizontalHeaderLabels(
        {QStringLiteral("کامپيوتر"), QStringLiteral("کاربر"), QStringLiteral("نسخه"), QStringLiteral("آخرين ورود")});
    workstationTable->verticalHeader()->hide();
    // Columns share the width equally; the table is read-only and takes neither selection nor
    // focus.
    workstationTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    workstationTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    workstationTable->setSelectionMode(QAbstractItemView::NoSelection);
    workstationTable->setFocusPolicy(Qt::NoFocus);
    workstationTable->hide();
    logButton = new QPushButton(QStringLiteral("گزارش رویدادها"), frameBox);
    logButton->setObjectName(QStringLiteral("logButton"));
    logButton->setGeometry(16, 52, 150, 30);

    // Default actions, held as replaceable members.
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    startHandOver = [](const UpdateInstaller& update) { update.startScript(); };
    endProgram = [] { ProgramEnd::Quit(); };

    connect(logo, &ClickableLabel::clicked, this, &AboutWindow::openWebSite);
    connect(updateLink, &ClickableLabel::clicked, this, &AboutWindow::checkForUpdate);
    connect(cancelButton, &QPushButton::clicked, this, &AboutWindow::cancelUpdate);
    connect(logButton, &QPushButton::clicked, this, &AboutWindow::openLog);

    showVersion();
}

void AboutWindow::showVersion()
{
    versionLabel->setText(QStringLiteral("نسخه:") + m_version);
    versionLabel->setGeometry(QRect(16, 16, 106, 26));
    // Left-anchored, so a long version text grows away from the frame's left edge.
    m_placeLabels.push_back([=, this] { place(versionLabel, QRect(16, 16, 106, 26), Anchor::Left); });
}

void AboutWindow::showWorkstations()
{
    std::vector<StudioRecords::Workstation> rows;
    // When workstations is unset, or throws a std::exception, the list stays empty and the table
    // is hidden; exceptions of other types are not caught here.
    try {
        if (workstations)
            rows = workstations();
    } catch (const std::exception&) {
        // The database cannot be asked now: the window shows without the list.
    }
    // Dates are written in Persian digits in the Jalali calendar.
    const QLocale persian(QLocale::Persian, QLocale::Iran);
    workstationTable->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const StudioRecords::Workstation& station = rows[size_t(row)];
        // Converted to local time first, so the login time reads by this computer's clock.
        const QString when = persian.toString(station.lastLogin.toLocalTime(), QStringLiteral("yyyy/MM/dd HH:mm"),
                                              QCalendar(QCalendar::System::Jalali));
        // Names, versions and times read left to right inside the right-to-left table.
        const QStringList cells{station.host, station.user, station.version, when};
        // Each cell is wrapped in U+2066 and U+2069, a left-to-right isolate and its end, so that
        // slashes, colons and dots keep their order.
        for (int column = 0; column < cells.size(); ++column)
            workstationTable->setItem(row, column, new QTableWidgetItem(QChar(0x2066) + cells[column] + QChar(0x2069)));
    }
    // Hidden when empty or while an update runs, since the update's progress bar and cancel button
    // use the same area.
    workstationTable->setVisible(!rows.empty() && !m_updating);
}

// The caption that every way out of an update restores.
QString AboutWindow::ShortTitle()
{
    return MessageBoxes::ProductTitle();
}

QString AboutWindow::FullTitle()
{
    return QStringLiteral("نرم افزار مروانا");
}

QString AboutWindow::WaitingCaption()
{
    return QStringLiteral("در حال دانلود برای آپدیت نرم افزار لطفا منتظر بمانید...");
}

QString AboutWindow::WebSite()
{
    return Settings::Value(QStringLiteral("About/WebSite"), kDefaultWebSite).toString();
}

UpdateConfig AboutWindow::updateSettings(const QString& programFolder)
{
    UpdateConfig config;
    config.host = QUrl(Settings::Value(QStringLiteral("Update/Host"), kDefaultUpdateHost).toString());
    // An empty folder means the folder of the running program file.
    config.programDir = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    // The key comes from the setting when present, else the compiled-in key; either way it is
    // handed on as Latin-1 bytes.
    config.publicKey = Settings::Value(QStringLiteral("Update/PublicKey"),
                                       QString::fromLatin1(UpdateInstaller::compiledInPublicKey()))
                           .toString()
                           .toLatin1();
    // The fallbacks are UpdateConfig's own initial values, so an absent or refused setting leaves
    // them untouched.
    config.checkTimeLimit = secondsSetting(QStringLiteral("Update/CheckTimeLimit"), config.checkTimeLimit);
    config.downloadTimeLimit = secondsSetting(QStringLiteral("Update/DownloadTimeLimit"), config.downloadTimeLimit);
    bool valid = false;
    // A missing, unreadable, zero or negative byte limit keeps the default.
    const qint64 maxBytes = Settings::Value(QStringLiteral("Update/MaxDownloadBytes")).toLongLong(&valid);
    if (valid && maxBytes > 0)
        config.maxDownloadBytes = maxBytes;
    // Requests must let the window take input, or the cancel button and closing could not reach
    // cancelUpdate while they run.
    config.userInputDuringRequests = true;
    return config;
}

// std::exchange empties m_placeLabels before the placements run, so they run at the first showing
// only; later showings find the queue empty.
void AboutWindow::showEvent(QShowEvent* event)
{
    // Measuring the texts and drawing the logo wait for the first showing, not the program start.
    for (const auto& placeLabel : std::exchange(m_placeLabels, {}))
        placeLabel();
    // The pixmap is null only until the first showing, so the logo is drawn once, at the pixel
    // ratio the window has then.
    if (logo->pixmap().isNull())
        logo->setPixmap(MakerLogo(logo->size(), devicePixelRatioF()));
    // The workstation list is read again at every showing.
    showWorkstations();
    ProgramWindow::showEvent(event);
}

void AboutWindow::openWebSite()
{
    // Only a web address goes to the browser; anything else in the setting is ignored.
    const QUrl url(WebSite());
    // An empty openUrl, an invalid address, or any scheme other than http or https opens nothing.
    if (openUrl && url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http"))
        openUrl(url);
}

QString AboutWindow::EndedMessage(UpdateFailure failure)
{
    switch (failure) {
    case UpdateFailure::None:
        return kLatestVersion;
    case UpdateFailure::Network:
        return kServerUnreachable;
    case UpdateFailure::Cancelled:
        return kCancelled;
    case UpdateFailure::NotVerified:
        return kNotVerified;
    case UpdateFailure::Local:
        break;
    }
    // Local, and any value outside the listed ones, gives the not-written text.
    return kNotWritten;
}

void AboutWindow::checkForUpdate()
{
    // The window takes input while a request runs, so that it can be cancelled: a second click
    // on the link meanwhile is ignored.
    if (m_updating)
        return;
    // A new run starts with no failure and no hand-over; the cancel button appears at once, so
    // even the version check can be cancelled.
    m_updating = true;
    m_handedOver = false;
    m_failure = UpdateFailure::None;
    cancelButton->show();
    workstationTable->hide(); // its place is the progress bar's while the update runs
    // Runs on every way out of this slot, the early returns and the exception from prepareFolders
    // included. The window returns to rest, and the caption is left alone only once the hand-over
    // has happened.
    const auto ended = qScopeGuard([this] {
        m_updating = false;
        cancelButton->hide();
        downloadProgress->hide();
        // Shown again only if showWorkstations filled rows.
        workstationTable->setVisible(workstationTable->rowCount() > 0);
        if (!m_handedOver)
            setWindowTitle(ShortTitle());
    });
    // A fresh installer is built from the settings on every click, so a changed setting counts
    // from the next update.
    m_update.emplace(updateSettings(m_programFolder));
    // Checked before any request; such a folder gets only a notice.
    if (updatedByPackage(m_update->config().programDir)) {
        MessageBoxes::Notice(kUpdatesFromPackage);
        return;
    }
    const UpdateInstaller::VersionCheck check = m_update->checkVersion(m_version);
    // Not offered: the order below decides the message. Cancellation wins over an unreachable
    // server, which wins over an unreadable version text. A reachable, readable answer that is not
    // newer stays None, the latest-version message.
    if (!check.offered) {
        UpdateFailure failure = UpdateFailure::None; // the running version is the latest
        // The published text is cut to 40 characters for the log, whatever the server sent.
        QString outcome = QStringLiteral("checked: no newer version (running %1, published %2)")
                              .arg(m_version, check.publishedVersion.left(40));
        if (m_update->cancelled()) {
            failure = UpdateFailure::Cancelled;
            outcome = QStringLiteral("check cancelled");
        } else if (!check.reachable) {
            failure = UpdateFailure::Network;
            // The URL goes through EventLog::RedactUrl before it is written.
            outcome = QStringLiteral("check failed: the update server did not answer (%1)")
                          .arg(EventLog::RedactUrl(m_update->updateUrl(QString()).toString()));
        } else if (!check.comparable) {
            failure = UpdateFailure::NotVerified;
            outcome = QStringLiteral("check failed: the published text is not a version text");
        }
        EventLog::write(QStringLiteral("update"), outcome);
        // Hidden before the modal notice, so no cancel button shows under it.
        cancelButton->hide();
        MessageBoxes::Notice(EndedMessage(failure));
        return;
    }
    // Kept for verifyArchive and for the log lines of the later steps.
    m_publishedVersion = check.publishedVersion;
    EventLog::write(QStringLiteral("update"),
                    QStringLiteral("checked: version %1 offered (running %2)").arg(m_publishedVersion, m_version));
    // The folders are prepared before the question, so a folder that cannot be prepared fails
    // before the user is asked.
    const UpdateStep prepared = m_update->prepareFolders();
    if (!prepared) {
        EventLog::write(QStringLiteral("update"), QStringLiteral("failed: ") + prepared.reason);
        // Logged first, then thrown out of the slot; the scope guard still puts the window back at
        // rest.
        throw std::runtime_error(prepared.reason.toStdString());
    }
    // A refusal ends the run here, with no message and nothing downloaded.
    if (!MessageBoxes::Question(kUpdateQuestion))
        return;
    try {
        downloadAndInstall();
    } catch (...) {
        // Any exception from the download and install counts as a Local failure, unless a failure
        // is already recorded.
        fail({false, QStringLiteral("unexpected error"), UpdateFailure::Local});
    }
    // After the hand-over the program is ending; nothing is discarded and no message follows.
    if (m_handedOver)
        return;
    // Removes what the update left, whichever step it stopped at.
    m_update->discardAll();
    if (m_update->cancelled()) {
        // Cancellation overrides whatever failure was recorded earlier, so the message says
        // cancelled.
        m_failure = UpdateFailure::Cancelled;
        EventLog::write(QStringLiteral("update"), QStringLiteral("cancelled"));
    }
    // The window is back to rest before it says how the update ended.
    cancelButton->hide();
    downloadProgress->hide();
    setWindowTitle(ShortTitle());
    // With no failure recorded, the run still did not complete, so None is shown as Local rather
    // than as the latest-version message.
    MessageBoxes::Notice(EndedMessage(m_failure == UpdateFailure::None ? UpdateFailure::Local : m_failure));
}

// Every failure is logged, but m_failure keeps the first; a step that failed without naming a kind
// counts as Local. For example, a Network failure followed by an exception caught in
// checkForUpdate leaves m_failure at Network.
void AboutWindow::fail(const UpdateStep& step, const QString& outcome)
{
    // The reason can contain a URL, so it goes through RedactUrl.
    EventLog::write(QStringLiteral("update"), outcome + QStringLiteral(": ") + EventLog::RedactUrl(step.reason));
    if (m_failure == UpdateFailure::None)
        m_failure = step.failure == UpdateFailure::None ? UpdateFailure::Local : step.failure;
}

void AboutWindow::openLog()
{
    const QString path = EventLog::filePath();
    // The folder and an empty file are made first, so the viewer has a file to open even before
    // anything was logged.
    PrivateFiles::MakeFolder(QFileInfo(path).path());
    PrivateFiles::MakeFile(path);
    openUrl(QUrl::fromLocalFile(path));
}

void AboutWindow::cancelUpdate()
{
    // No effect when no update runs, after the hand-over, or before the installer exists.
    if (!m_updating || m_handedOver || !m_update)
        return;
    m_update->cancel();
    // Ends the settle pause at once; downloadAndInstall then sees the cancellation.
    if (m_settling)
        m_settling->quit();
}

void AboutWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window is a way out of a running update too.
    cancelUpdate();
    ProgramWindow::closeEvent(event);
}

void AboutWindow::downloadAndInstall()
{
    // Any archive left from an earlier attempt is removed before downloading.
    m_update->discardArchive();
    setWindowTitle(WaitingCaption());
    // Range 0..0 makes a busy bar until a progress report gives a total.
    downloadProgress->setRange(0, 0);
    downloadProgress->setValue(0);
    downloadProgress->show();
    const UpdateStep downloaded
        = m_update->downloadArchive([this](qint64 received, qint64 total) { showProgress(received, total); });
    // Hidden whether the download succeeded or not.
    downloadProgress->hide();
    if (!downloaded) {
        fail(downloaded);
        return;
    }
    // A pause between download and install; a cancel during it stops before verification.
    settle();
    if (m_update->cancelled())
        return;
    installUpdate();
}

void AboutWindow::showProgress(qint64 received, qint64 total)
{
    // A zero or negative total means the length is unknown.
    if (total <= 0) {
        downloadProgress->setRange(0, 0); // length unknown: a busy bar
        return;
    }
    downloadProgress->setRange(0, 1000);
    // Scaled to tenths of a percent: 3,000,000 of 12,000,000 bytes gives 250, a quarter of the
    // bar; the clamp holds a count above the total at 1000.
    downloadProgress->setValue(int(std::clamp<qint64>(received * 1000 / total, 0, 1000)));
}

void AboutWindow::settle()
{
    // A zero or negative delay skips the pause.
    if (settleDelay <= std::chrono::milliseconds::zero())
        return;
    // The cancel button stays usable during the pause.
    QEventLoop wait;
    // The timer is bound to the local loop, so it cannot fire into a loop that has gone.
    QTimer::singleShot(settleDelay, &wait, &QEventLoop::quit);
    // m_settling points at the loop only while it runs, so cancelUpdate can end the pause and
    // never reaches a finished loop.
    m_settling = &wait;
    wait.exec();
    m_settling = nullptr;
}

void AboutWindow::installUpdate()
{
    // A failed check has deleted the archive; nothing is unpacked or installed.
    const UpdateStep verified = m_update->verifyArchive(m_publishedVersion, m_version);
    // A refused archive is logged as a refused signature and ends the update.
    if (!verified) {
        fail(verified, QStringLiteral("signature refused"));
        return;
    }
    // Each step checks for a cancel that came during the one before.
    if (m_update->cancelled())
        return;
    const UpdateStep unpacked = m_update->unpackArchive();
    if (!unpacked) {
        fail(unpacked);
        return;
    }
    if (m_update->cancelled())
        return;
    // The script is given this process's id.
    const UpdateStep written = m_update->writeScript(QCoreApplication::applicationPid());
    if (!written) {
        fail(written);
        return;
    }
    // Set before the notice, so a cancel or a close while the notice is open does nothing and the
    // scope guard leaves the caption alone.
    m_handedOver = true;
    EventLog::write(QStringLiteral("update"),
                    QStringLiteral("installed: version %1 handed over to the update script (was %2)")
                        .arg(m_publishedVersion, m_version));
    cancelButton->hide();
    setWindowTitle(ShortTitle());
    // The user is told to start the program again before the script starts and the program ends.
    MessageBoxes::Notice(kRunAgain);
    // Both hooks are checked, so with either unset that part is skipped.
    if (startHandOver)
        startHandOver(*m_update);
    if (endProgram)
        endProgram();
}
