#include "pictures/UnitGallery.h"
#include "platform/Icons.h"
#include "platform/SpeedButton.h"

#include "data/UnitDM.h"
#include "pictures/PictureKeys.h"
#include "pictures/PictureStore.h"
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

TFormGallery* FormGallery = nullptr;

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

TFormGallery::TFormGallery(QWidget* parent)
    : TForm(parent)
    , ImageEnDBVect1(new PictureView(this))
    // Created after the picture so that they lie on top of it.
    , btn1(newImageButton(this, "btn1", "chevrons-right", QStringLiteral("رديف آخر")))
    , btn2(newImageButton(this, "btn2", "chevron-right", QStringLiteral("رديف بعدي")))
    , btn3(newImageButton(this, "btn3", "play", QStringLiteral("شروع")))
    , btn4(newImageButton(this, "btn4", "pause", QStringLiteral("توقف")))
    , btn5(newImageButton(this, "btn5", "chevron-left", QStringLiteral("رديف قبلي")))
    , btn6(newImageButton(this, "btn6", "chevrons-left", QStringLiteral("رديف اول")))
    , btn7(newImageButton(this, "btn7", "undo-2", QStringLiteral("بازگشت")))
    , Timer1(new QTimer(this))
    , PopupMenu1(new QMenu(this))
    , N1(new ScreenFitAction(ImageEnDBVect1, this))
{
    setObjectName(QStringLiteral("FormGallery"));
    setWindowTitle(QString());
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    ImageEnDBVect1->setObjectName(QStringLiteral("ImageEnDBVect1"));
    ImageEnDBVect1->showNaturalSize();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ImageEnDBVect1);

    btn4->hide();

    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1->setObjectName(QStringLiteral("N1"));
    PopupMenu1->addAction(N1);
    ImageEnDBVect1->setContextMenu(PopupMenu1);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kSlideshowInterval);

    connect(btn1, &QToolButton::clicked, this, &TFormGallery::btn1Click);
    connect(btn2, &QToolButton::clicked, this, &TFormGallery::btn2Click);
    connect(btn3, &QToolButton::clicked, this, &TFormGallery::btn3Click);
    connect(btn4, &QToolButton::clicked, this, &TFormGallery::btn4Click);
    connect(btn5, &QToolButton::clicked, this, &TFormGallery::btn5Click);
    connect(btn6, &QToolButton::clicked, this, &TFormGallery::btn6Click);
    connect(btn7, &QToolButton::clicked, this, &TFormGallery::btn7Click);
    connect(Timer1, &QTimer::timeout, this, &TFormGallery::Timer1Timer);

    // The moving keys press the button that moves the same way; like the buttons, they leave the
    // slideshow running.
    new PictureMoveKeys(this, ImageEnDBVect1, [this](PictureMove move) {
        switch (move) {
        case PictureMove::First:
            btn6Click();
            break;
        case PictureMove::Previous:
            btn5Click();
            break;
        case PictureMove::Next:
            btn2Click();
            break;
        case PictureMove::Last:
            btn1Click();
            break;
        }
    });
}

void TFormGallery::ShowFromFirst()
{
    Timer1->stop();
    btn3->setVisible(true);
    btn4->setVisible(false);
    DM->Query_imageinfo->First();
    LoadImageGallery();
    ShowModal();
}

void TFormGallery::LoadImageGallery()
{
    ID_info = DM->Query_imageinfo->FieldInt(QStringLiteral("id"));

    // A record without a stored picture leaves the previous one shown.
    if (const std::optional<QByteArray> blob = PictureStore(*DM).pictureOf(ID_info))
        ImageEnDBVect1->loadFromBlob(*blob);
}

void TFormGallery::FormActivate()
{
    // Absolute left edges, the same in a right-to-left window: back, first, previous,
    // start/stop, next, last, read from left to right.
    const int middle = halfToEven(width());
    btn7->move(middle - 3 * kPitch, kButtonTop);
    btn6->move(middle - 2 * kPitch, kButtonTop);
    btn5->move(middle - kPitch, kButtonTop);
    btn3->move(middle, kButtonTop);
    btn4->move(middle, kButtonTop);
    btn2->move(middle + kPitch, kButtonTop);
    btn1->move(middle + 2 * kPitch, kButtonTop);
}

void TFormGallery::btn1Click()
{
    DM->Query_imageinfo->Last();
    LoadImageGallery();
}

void TFormGallery::btn2Click()
{
    DM->Query_imageinfo->Next();
    LoadImageGallery();
}

void TFormGallery::btn3Click()
{
    Timer1->start();
    btn3->hide();
    btn4->show();
}

void TFormGallery::btn4Click()
{
    Timer1->stop();
    btn4->hide();
    btn3->show();
}

void TFormGallery::btn5Click()
{
    DM->Query_imageinfo->Prior();
    LoadImageGallery();
}

void TFormGallery::btn6Click()
{
    DM->Query_imageinfo->First();
    LoadImageGallery();
}

void TFormGallery::btn7Click()
{
    Timer1->stop();
    close();
}

void TFormGallery::Timer1Timer()
{
    // The end flag is set once a move forward found no further row: the last picture has had
    // its second interval.
    if (DM->Query_imageinfo->Eof()) {
        Timer1->stop();
        close();
        return;
    }
    DM->Query_imageinfo->Next();
    LoadImageGallery();
}

void TFormGallery::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        // Maximized over the work area of the screen (the desktop without its panels).
        if (QScreen* screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
        setWindowState(windowState() | Qt::WindowMaximized);
        // Natural size, one picture pixel per screen pixel, unless the user chose the whole picture.
        N1->applyRemembered();
    }
    TForm::showEvent(event);
}

void TFormGallery::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous())
        Timer1->stop();
    TForm::hideEvent(event);
}

void TFormGallery::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btn7Click();
        return;
    }
    TForm::keyPressEvent(event);
}
