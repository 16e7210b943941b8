#include "pictures/GalleryWindow.h"
#include "platform/Icons.h"
#include "platform/SpeedButton.h"

#include "data/Dataset.h"
#include "data/DataModule.h"
#include "pictures/PictureKeys.h"
#include "pictures/PictureRecords.h"
#include "pictures/PictureView.h"
#include "pictures/ScreenFit.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

GalleryWindow* galleryWindow = nullptr;

namespace {

/// The slideshow's step, in milliseconds.
constexpr int kSlideshowInterval = 3000;
/// Left edge of each button relative to the middle of the window, and the buttons' top edge.
constexpr int kPitch = 48;
constexpr int kButtonTop = 4;

QToolButton* newImageButton(QWidget* parent, const char* name, const char* icon, const QString& tip)
{
    QToolButton* button = NewSpeedButton(parent, name, icon, tip, QSize(41, 37));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

/// Half of `width`, a half going to the even neighbour.
int halfToEven(int width)
{
    const int half = width / 2;
    if (width % 2 == 0)
        return half;
    return half % 2 == 0 ? half : half + 1;
}

} // namespace

GalleryWindow::GalleryWindow(DataModule& database, QWidget* parent)
    : ProgramWindow(parent)
    , pictureView(new PictureView(this))
    // Created after the picture so that they lie on top of it.
    , lastButton(newImageButton(this, "lastButton", "chevrons-right", QStringLiteral("رديف آخر")))
    , nextButton(newImageButton(this, "nextButton", "chevron-right", QStringLiteral("رديف بعدي")))
    , playButton(newImageButton(this, "playButton", "play", QStringLiteral("شروع")))
    , pauseButton(newImageButton(this, "pauseButton", "pause", QStringLiteral("توقف")))
    , previousButton(newImageButton(this, "previousButton", "chevron-left", QStringLiteral("رديف قبلي")))
    , firstButton(newImageButton(this, "firstButton", "chevrons-left", QStringLiteral("رديف اول")))
    , backButton(newImageButton(this, "backButton", "undo-2", QStringLiteral("بازگشت")))
    , slideshowTimer(new QTimer(this))
    , pictureMenu(new QMenu(this))
    , fitToScreenAction(new ScreenFitAction(pictureView, this))
    , m_database(database)
{
    setObjectName(QStringLiteral("galleryWindow"));
    setWindowTitle(QString());
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    pictureView->setObjectName(QStringLiteral("pictureView"));
    pictureView->showNaturalSize();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pictureView);

    pauseButton->hide();

    pictureMenu->setObjectName(QStringLiteral("pictureMenu"));
    fitToScreenAction->setObjectName(QStringLiteral("fitToScreenAction"));
    pictureMenu->addAction(fitToScreenAction);
    pictureView->setContextMenu(pictureMenu);

    slideshowTimer->setObjectName(QStringLiteral("slideshowTimer"));
    slideshowTimer->setInterval(kSlideshowInterval);

    connect(lastButton, &QToolButton::clicked, this, &GalleryWindow::showLast);
    connect(nextButton, &QToolButton::clicked, this, &GalleryWindow::showNext);
    connect(playButton, &QToolButton::clicked, this, &GalleryWindow::play);
    connect(pauseButton, &QToolButton::clicked, this, &GalleryWindow::pause);
    connect(previousButton, &QToolButton::clicked, this, &GalleryWindow::showPrevious);
    connect(firstButton, &QToolButton::clicked, this, &GalleryWindow::showFirst);
    connect(backButton, &QToolButton::clicked, this, &GalleryWindow::goBack);
    connect(slideshowTimer, &QTimer::timeout, this, &GalleryWindow::slideshowStep);

    // The moving keys press the button that moves the same way; like the buttons, they leave the
    // slideshow running.
    new PictureMoveKeys(this, pictureView, [this](PictureMove move) {
        switch (move) {
        case PictureMove::First:
            showFirst();
            break;
        case PictureMove::Previous:
            showPrevious();
            break;
        case PictureMove::Next:
            showNext();
            break;
        case PictureMove::Last:
            showLast();
            break;
        }
    });
}

void GalleryWindow::showFromFirst(Dataset& list)
{
    startFromFirst(list);
    ShowModal();
    // The list is the caller's again.
    m_list = nullptr;
}

void GalleryWindow::startFromFirst(Dataset& list)
{
    m_list = &list;
    slideshowTimer->stop();
    playButton->setVisible(true);
    pauseButton->setVisible(false);
    m_list->First();
    showCurrentPicture();
}

void GalleryWindow::showCurrentPicture()
{
    if (!m_list)
        return;
    recordId = m_list->FieldInt(QStringLiteral("id"));

    // The stored preview is painted first; the picture itself is read where more pixels are shown.
    PictureRecords store(m_database);
    if (const std::optional<PictureRecords::Preview> stored = store.previewOf(recordId)) {
        DataModule* database = &m_database;
        const qint64 id = recordId;
        const auto source = [database, id]() -> std::optional<QByteArray> {
            try {
                return PictureRecords(*database).picture(id);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
        if (pictureView->loadFromPreview(stored->jpeg, stored->wholeSize, source))
            return;
    }
    // A record without a stored picture leaves the previous one shown.
    if (const std::optional<QByteArray> blob = store.picture(recordId))
        pictureView->loadFromBlob(*blob);
}

void GalleryWindow::activated()
{
    // Absolute left edges, the same in a right-to-left window: back, first, previous,
    // start/stop, next, last, read from left to right.
    const int middle = halfToEven(width());
    backButton->move(middle - 3 * kPitch, kButtonTop);
    firstButton->move(middle - 2 * kPitch, kButtonTop);
    previousButton->move(middle - kPitch, kButtonTop);
    playButton->move(middle, kButtonTop);
    pauseButton->move(middle, kButtonTop);
    nextButton->move(middle + kPitch, kButtonTop);
    lastButton->move(middle + 2 * kPitch, kButtonTop);
}

void GalleryWindow::showLast()
{
    if (!m_list)
        return;
    m_list->Last();
    showCurrentPicture();
}

void GalleryWindow::showNext()
{
    if (!m_list)
        return;
    m_list->Next();
    showCurrentPicture();
}

void GalleryWindow::play()
{
    slideshowTimer->start();
    playButton->hide();
    pauseButton->show();
}

void GalleryWindow::pause()
{
    slideshowTimer->stop();
    pauseButton->hide();
    playButton->show();
}

void GalleryWindow::showPrevious()
{
    if (!m_list)
        return;
    m_list->Prior();
    showCurrentPicture();
}

void GalleryWindow::showFirst()
{
    if (!m_list)
        return;
    m_list->First();
    showCurrentPicture();
}

void GalleryWindow::goBack()
{
    slideshowTimer->stop();
    close();
}

void GalleryWindow::slideshowStep()
{
    // The end flag is set once a move forward found no further row: the last picture has had
    // its second interval.
    if (!m_list || m_list->Eof()) {
        slideshowTimer->stop();
        close();
        return;
    }
    m_list->Next();
    showCurrentPicture();
}

void GalleryWindow::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        // Maximized over the work area of the screen (the desktop without its panels).
        if (QScreen* screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
        setWindowState(windowState() | Qt::WindowMaximized);
        // Natural size, one picture pixel per screen pixel, unless the user chose the whole picture.
        fitToScreenAction->applyRemembered();
    }
    ProgramWindow::showEvent(event);
}

void GalleryWindow::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous())
        slideshowTimer->stop();
    ProgramWindow::hideEvent(event);
}

void GalleryWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        goBack();
        return;
    }
    ProgramWindow::keyPressEvent(event);
}
