/*
 * Builds the window TFormAB and runs the update started from its link Label7. The constructor
 * places widgets at design coordinates and queues label widening in m_placeLabels for the first
 * showing, when showEvent also draws the logo into Image1. An update goes chk_update,
 * DownloadFile, settle, EndUpdate on one UpdateInstaller in m_update. m_updating, m_handedOver and
 * m_failure are shared between these steps, and fail keeps the first failure. BitBtn1 and closing
 * the window both reach cancelUpdate, which marks the installer cancelled and ends the settle
 * pause; each later step checks that mark.
 */
#include "about/UnitAB.h"
#include "about/MakerLogo.h"

#include "platform/MessageBoxes.h"
#include "platform/Settings.h"
#include "shell/StartValues.h"
#include "shell/UnitLogin.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

#include <unistd.h>

// Starts null; nothing here assigns it.
TFormAB* FormAB = nullptr;

namespace {
// The texts from here to kCancelled are shown through MessageBoxes; those after
// kUpdatesFromPackage are what EndedMessage returns.
const QString kUpdateQuestion = QStringLiteral("نسخه نرم افزار قديمي ميباشد آيا ميخواهيد بروز رساني انجام شود؟");
const QString kRunAgain = QStringLiteral("لطفا برنامه را  دوباره اجرا نماييد");
const QString kUpdatesFromPackage = QStringLiteral(
    "این نسخه با بسته نرم افزاری سیستم نصب شده است؛ بروز رسانی آن را از مدیر بسته‌ها انجام دهید");
// How an update ended short of the hand-over.
const QString kLatestVersion = QStringLiteral("نسخه نرم افزار شما آخرین نسخه است");
const QString kServerUnreachable
    = QStringLiteral("سرور بروز رسانی در دسترس نیست یا پاسخ درستی نداد؛ بروز رسانی انجام نشد");
const QString kNotVerified = QStringLiteral("درستی فایل بروز رسانی تایید نشد؛ چیزی نصب نشد");
const QString kNotWritten = QStringLiteral(
    "فایل‌های بروز رسانی در پوشه برنامه نوشته نشد؛ چیزی نصب نشد");
const QString kCancelled = QStringLiteral("بروز رسانی لغو شد؛ چیزی نصب نشد");

// Fallbacks for the settings About/WebSite, Update/Host and About/Credit.
const QString kDefaultWebSite = QStringLiteral("https://www.morvana.ir");
const QString kDefaultUpdateHost = QStringLiteral("https://update.morvana.ir");
const QString kDefaultCredit = QStringLiteral("برنامه نویسی: گروه نرم افزاری مروانا");
// The number is isolated left to right, so that its parts keep their order in the Persian line.
const QString kDefaultSupport = QStringLiteral("تلفن پشتیبانی: \u2066۰۲۱-۰۰۰۰۰۰۰۰\u2069");

/// A time limit given in seconds (fractions allowed); a missing, unreadable or non-positive value
/// keeps the default.
std::chrono::milliseconds secondsSetting(const QString& key, std::chrono::milliseconds fallback)
{
    bool valid = false;
    const double seconds = Settings::Value(key).toDouble(&valid);
    // NaN fails !(seconds > 0); values above 86400 seconds are refused too.
    if (!valid || !(seconds > 0) || seconds > 86400.0)
        return fallback;
    // Nearest millisecond: 0.75 s gives 750.5, truncated to 750 ms.
    return std::chrono::milliseconds(qint64(seconds * 1000.0 + 0.5));
}

/// A program folder that a system-wide package installed, or that the user cannot write, is updated
/// by the package manager: nothing is downloaded into it.
bool updatedByPackage(const QString& programDir)
{
    // Writability is tested with access and W_OK on the encoded folder path; any non-zero result,
    // a missing folder included, counts as not writable.
    return QFileInfo::exists(QDir(programDir).filePath(QStringLiteral("installed-by-package")))
        || ::access(QFile::encodeName(programDir).constData(), W_OK) != 0;
}

/// Which edge of a label stays put when its text needs more room than designed.
enum class Anchor { Left, Right, Centre };

/// Places a label at the designed spot, widened when its text needs more room.
void place(QLabel* label, const QRect& designed, Anchor anchor)
{
    QRect rect = designed;
    // Extra width the text needs; the box only ever grows.
    const int extra = label->sizeHint().width() - rect.width();
    if (extra > 0) {
        switch (anchor) {
        case Anchor::Left:
            rect.setRight(rect.right() + extra);
            break;
        case Anchor::Right:
            rect.setLeft(rect.left() - extra);
            break;
        case Anchor::Centre:
            // The odd extra pixel goes to the left: extra 3 moves the left edge by 2 and the right
            // edge by 1.
            rect.adjust(-(extra + 1) / 2, 0, extra / 2, 0);
            break;
        }
    }
    label->setGeometry(rect);
}
} // namespace

TClickLabel::TClickLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TClickLabel::mousePressEvent(QMouseEvent* event)
{
    // A press arms the click only for the left button.
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Needs the armed press, a left release, and the pointer still inside the label.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

// Widgets are children of GroupBox1 at fixed design coordinates; labels with variable text also
// get a queued place call.
TFormAB::TFormAB(QWidget* parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("FormAB"));
    setWindowTitle(ShortTitle());
    // A dialog border whose only title-bar button is the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    SetClientSize(762, 339);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 745, 321);

    Label1 = new QLabel(GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);

    // Title at 32 pixels on the form font; Label7's text is built from it below.
    Label2 = new QLabel(FullTitle(), GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    QFont titleFont = FormFont();
    titleFont.setPixelSize(32);
    Label2->setFont(titleFont);
    Label2->setGeometry(QRect(213, 32, 302, 51));
    m_placeLabels.push_back([=, this] { place(Label2, QRect(213, 32, 302, 51), Anchor::Centre); });

    // The update link: blue text anchored at its right edge.
    Label7 = new TClickLabel(GroupBox1);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    Label7->setText(QStringLiteral("آپدیت") + QLatin1Char(' ') + Label2->text());
    QPalette linkPalette = Label7->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    Label7->setPalette(linkPalette);
    Label7->setGeometry(QRect(543, 16, 186, 26));
    m_placeLabels.push_back([=, this] { place(Label7, QRect(543, 16, 186, 26), Anchor::Right); });

    // Its pixmap is drawn on the first showing; the tooltip is the address a click opens.
    Image1 = new TClickLabel(GroupBox1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(309, 112, 116, 49);
    Image1->setAttribute(Qt::WA_TranslucentBackground);
    // The logo is drawn when the window is first shown, not at program start.
    Image1->setToolTip(WebSite());

    // Credit and support come from settings, so their width is known only at showing.
    Label3 = new QLabel(Settings::Value(QStringLiteral("About/Credit"), kDefaultCredit).toString(), GroupBox1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(QRect(16, 280, 132, 26));
    m_placeLabels.push_back([=, this] { place(Label3, QRect(16, 280, 132, 26), Anchor::Left); });

    Label4 = new QLabel(Settings::Value(QStringLiteral("About/Support"), kDefaultSupport).toString(), GroupBox1);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    Label4->setGeometry(QRect(587, 280, 142, 26));
    m_placeLabels.push_back([=, this] { place(Label4, QRect(587, 280, 142, 26), Anchor::Right); });

    // Hidden until a download starts; BitBtn1 likewise until an update starts.
    ProgressBar1 = new QProgressBar(GroupBox1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(213, 200, 302, 24);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();

    BitBtn1 = new QPushButton(QStringLiteral("انصراف"), GroupBox1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(314, 232, 100, 34);
    BitBtn1->hide();

    // Default actions, held as replaceable members.
    OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    StartScript = [](const UpdateInstaller& update) { update.startScript(); };
    // Ending the program means closing FormLogin, when it exists.
    EndProgram = [] {
        if (FormLogin)
            FormLogin->close();
    };

    connect(Image1, &TClickLabel::clicked, this, &TFormAB::Image1Click);
    connect(Label7, &TClickLabel::clicked, this, &TFormAB::Label7Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TFormAB::BitBtn1Click);

    // FormCreate sets Label1, so it runs after the labels exist.
    FormCreate();
}

void TFormAB::FormCreate()
{
    // ver is the running version text, shown here and compared with the published one in
    // chk_update.
    Label1->setText(QStringLiteral("نسخه:") + ver);
    Label1->setGeometry(QRect(16, 16, 106, 26));
    // Queued like the others, anchored left.
    m_placeLabels.push_back([=, this] { place(Label1, QRect(16, 16, 106, 26), Anchor::Left); });
}

QString TFormAB::ShortTitle()
{
    return MessageBoxes::ProductTitle();
}

QString TFormAB::FullTitle()
{
    return QStringLiteral("نرم افزار مروانا");
}

QString TFormAB::WaitingCaption()
{
    return QStringLiteral("در حال دانلود برای آپدیت نرم افزار لطفا منتظر بمانید...");
}

QString TFormAB::WebSite()
{
    return Settings::Value(QStringLiteral("About/WebSite"), kDefaultWebSite).toString();
}

UpdateConfig TFormAB::UpdateSettings()
{
    UpdateConfig config;
    config.host = QUrl(Settings::Value(QStringLiteral("Update/Host"), kDefaultUpdateHost).toString());
    // An empty PathProgram means the folder of the program file.
    config.programDir = PathProgram.isEmpty() ? QCoreApplication::applicationDirPath() : PathProgram;
    // The setting when present, else the compiled-in key, handed on as Latin-1 bytes.
    config.publicKey = Settings::Value(QStringLiteral("Update/PublicKey"),
                                       QString::fromLatin1(UpdateInstaller::compiledInPublicKey()))
                           .toString()
                           .toLatin1();
    // Defaults are UpdateConfig's initial values, kept when the setting is absent or refused.
    config.checkTimeLimit = secondsSetting(QStringLiteral("Update/CheckTimeLimit"), config.checkTimeLimit);
    config.downloadTimeLimit = secondsSetting(QStringLiteral("Update/DownloadTimeLimit"), config.downloadTimeLimit);
    bool valid = false;
    // Only a readable positive byte count replaces the default.
    const qint64 maxBytes = Settings::Value(QStringLiteral("Update/MaxDownloadBytes")).toLongLong(&valid);
    if (valid && maxBytes > 0)
        config.maxDownloadBytes = maxBytes;
    // Lets BitBtn1 and closing reach cancelUpdate while requests run.
    config.userInputDuringRequests = true;
    return config;
}

// std::exchange empties the queue first, so the placements run on the first showing only.
void TFormAB::showEvent(QShowEvent* event)
{
    // Measuring the texts and drawing the logo wait for the first showing, not the program start.
    for (const auto& placeLabel : std::exchange(m_placeLabels, {}))
        placeLabel();
    // Null only before the first showing, so the logo is drawn once.
    if (Image1->pixmap().isNull())
        Image1->setPixmap(MakerLogo(Image1->size(), devicePixelRatioF()));
    TForm::showEvent(event);
}

void TFormAB::Image1Click()
{
    // Only a web address goes to the browser; anything else in the setting is ignored.
    const QUrl url(WebSite());
    // An empty OpenUrl, an invalid address, or a scheme other than http or https opens nothing.
    if (OpenUrl && url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http"))
        OpenUrl(url);
}

void TFormAB::Label7Click()
{
    // Label7's click starts the update.
    chk_update();
}

QString TFormAB::EndedMessage(UpdateFailure failure)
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
    // Local, and anything outside the listed values, maps to the not-written text.
    case UpdateFailure::Local:
        break;
    }
    return kNotWritten;
}

void TFormAB::chk_update()
{
    // The window takes input while a request runs, so that it can be cancelled: a second click
    // on the link meanwhile is ignored.
    if (m_updating)
        return;
    // A fresh run: no hand-over and no failure yet; the cancel button shows even during the
    // version check.
    m_updating = true;
    m_handedOver = false;
    m_failure = UpdateFailure::None;
    BitBtn1->show();
    // Runs on every exit, the thrown prepareFolders failure included; the caption is restored
    // unless the hand-over happened.
    const auto ended = qScopeGuard([this] {
        m_updating = false;
        BitBtn1->hide();
        ProgressBar1->hide();
        if (!m_handedOver)
            setWindowTitle(ShortTitle());
    });
    // A new installer on each click, built from the current settings.
    m_update.emplace(UpdateSettings());
    // Package-managed or unwritable folders get a notice and no request.
    if (updatedByPackage(m_update->config().programDir)) {
        MessageBoxes::Notice(kUpdatesFromPackage);
        return;
    }
    const UpdateInstaller::VersionCheck check = m_update->checkVersion(ver);
    if (!check.offered) {
        UpdateFailure failure = UpdateFailure::None; // the running version is the latest
        // The order decides the message: cancelled, then unreachable, then not comparable;
        // otherwise None, the latest-version text.
        if (m_update->cancelled())
            failure = UpdateFailure::Cancelled;
        else if (!check.reachable)
            failure = UpdateFailure::Network;
        else if (!check.comparable)
            failure = UpdateFailure::NotVerified;
        // Hidden before the modal notice.
        BitBtn1->hide();
        MessageBoxes::Notice(EndedMessage(failure));
        return;
    }
    // Needed by EndUpdate's verification.
    m_publishedVersion = check.publishedVersion;
    const UpdateStep prepared = m_update->prepareFolders();
    // Thrown out of the slot before the user is asked; the scope guard resets the window.
    if (!prepared)
        throw std::runtime_error(prepared.reason.toStdString());
    // A refusal ends the run with no message and nothing downloaded.
    if (!MessageBoxes::Question(kUpdateQuestion))
        return;
    try {
        DownloadFile();
    } catch (...) {
        // Any exception counts as Local unless a failure is already recorded.
        fail({false, QStringLiteral("unexpected error"), UpdateFailure::Local});
    }
    // Handed over: the program is ending, so nothing is discarded.
    if (m_handedOver)
        return;
    // Removes what the update left, whichever step it stopped at.
    m_update->discardAll();
    // A cancel overrides any failure recorded before it.
    if (m_update->cancelled())
        m_failure = UpdateFailure::Cancelled;
    // The window is back to rest before it says how the update ended.
    BitBtn1->hide();
    ProgressBar1->hide();
    setWindowTitle(ShortTitle());
    // No recorded failure still means the update did not finish, so it is shown as Local.
    MessageBoxes::Notice(EndedMessage(m_failure == UpdateFailure::None ? UpdateFailure::Local : m_failure));
}

void TFormAB::fail(const UpdateStep& step)
{
    // The first failure wins; a failed step with no kind counts as Local.
    if (m_failure == UpdateFailure::None)
        m_failure = step.failure == UpdateFailure::None ? UpdateFailure::Local : step.failure;
}

void TFormAB::BitBtn1Click()
{
    cancelUpdate();
}

void TFormAB::cancelUpdate()
{
    // Nothing to cancel when idle, after the hand-over, or before an installer exists.
    if (!m_updating || m_handedOver || !m_update)
        return;
    m_update->cancel();
    // Ends the settle pause early, so DownloadFile sees the cancel.
    if (m_settling)
        m_settling->quit();
}

void TFormAB::closeEvent(QCloseEvent* event)
{
    // Closing the window is a way out of a running update too.
    cancelUpdate();
    TForm::closeEvent(event);
}

void TFormAB::DownloadFile()
{
    // Removes an archive left from an earlier attempt.
    m_update->discardArchive();
    setWindowTitle(WaitingCaption());
    // A busy bar until a total is reported.
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    const UpdateStep downloaded
        = m_update->downloadArchive([this](qint64 received, qint64 total) { showProgress(received, total); });
    ProgressBar1->hide();
    if (!downloaded) {
        fail(downloaded);
        return;
    }
    // Pause before installing; a cancel during it stops here.
    settle();
    if (m_update->cancelled())
        return;
    EndUpdate();
}

void TFormAB::showProgress(qint64 received, qint64 total)
{
    if (total <= 0) {
        ProgressBar1->setRange(0, 0); // length unknown: a busy bar
        return;
    }
    ProgressBar1->setRange(0, 1000);
    // Tenths of a percent: 500 of 2000 bytes gives 250; the clamp caps counts above the total at
    // 1000.
    ProgressBar1->setValue(int(std::clamp<qint64>(received * 1000 / total, 0, 1000)));
}

void TFormAB::settle()
{
    // A zero or negative delay means no pause.
    if (SettleDelay <= std::chrono::milliseconds::zero())
        return;
    // The cancel button stays usable during the pause.
    QEventLoop wait;
    QTimer::singleShot(SettleDelay, &wait, &QEventLoop::quit);
    // Points at the local loop only while it runs, so cancelUpdate never quits a finished loop.
    m_settling = &wait;
    wait.exec();
    m_settling = nullptr;
}

void TFormAB::EndUpdate()
{
    // A failed check has deleted the archive; nothing is unpacked or installed.
    const UpdateStep verified = m_update->verifyArchive(m_publishedVersion, ver);
    // A refused archive ends the update with its failure kind.
    if (!verified) {
        fail(verified);
        return;
    }
    // Each step checks for a cancel during the previous one.
    if (m_update->cancelled())
        return;
    const UpdateStep unpacked = m_update->unpackArchive();
    if (!unpacked) {
        fail(unpacked);
        return;
    }
    if (m_update->cancelled())
        return;
    // The script receives this process's id.
    const UpdateStep written = m_update->writeScript(QCoreApplication::applicationPid());
    if (!written) {
        fail(written);
        return;
    }
    // Set before the notice, so a cancel or close during it does nothing and the caption stays.
    m_handedOver = true;
    BitBtn1->hide();
    setWindowTitle(ShortTitle());
    // The user is told to restart before the script starts and the program ends.
    MessageBoxes::Notice(kRunAgain);
    // Unset hooks are skipped.
    if (StartScript)
        StartScript(*m_update);
    if (EndProgram)
        EndProgram();
}
