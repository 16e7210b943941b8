#include "pictures/UnitFullScreen.h"

#include "pictures/PictureExport.h"
#include "pictures/PictureView.h"
#include "pictures/ScreenFit.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

TFormFullScreen* FormFullScreen = nullptr;

TFormFullScreen::TFormFullScreen(QWidget* parent)
    : TForm(parent)
    , ImageEnDBVect1(new PictureView(this))
    , PopupMenu1(new QMenu(this))
    , N1(new QAction(QStringLiteral("ذخيره بصورت فايل"), this))
    , N2(new QAction(this))
    , N3(new ScreenFitAction(ImageEnDBVect1, this))
{
    setObjectName(QStringLiteral("FormFullScreen"));
    setWindowTitle(QStringLiteral("نمايش تصوير بصورت تمام صفحه"));
    // A dialog border with the system menu only: the close box is the way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    ImageEnDBVect1->setObjectName(QStringLiteral("ImageEnDBVect1"));
    // One picture pixel per screen pixel, whatever the picture's size; larger ones scroll.
    ImageEnDBVect1->showNaturalSize();

    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1->setObjectName(QStringLiteral("N1"));
    N2->setObjectName(QStringLiteral("N2"));
    N2->setSeparator(true);
    N3->setObjectName(QStringLiteral("N3"));
    PopupMenu1->addActions({N1, N2, N3});
    ImageEnDBVect1->setContextMenu(PopupMenu1);
    connect(N1, &QAction::triggered, this, &TFormFullScreen::N1Click);
    new PictureMoveKeys(this, ImageEnDBVect1, [this](PictureMove move) { MoveTo(move); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ImageEnDBVect1);
}

void TFormFullScreen::ShowPicture(const QImage& picture, const QByteArray& originalFile, Browse browse)
{
    ImageEnDBVect1->setPicture(picture, originalFile);
    m_browse = std::move(browse);
    ShowModal();
    // The list belongs to the caller, which may change it once the window is closed.
    m_browse = {};
}

void TFormFullScreen::MoveTo(PictureMove move)
{
    if (!m_browse)
        return;
    const std::optional<QByteArray> blob = m_browse(move);
    if (!blob)
        return;
    // A row without a picture shows none: the picture shown, and saved, is always the row's.
    if (blob->isEmpty() || !ImageEnDBVect1->loadFromBlob(*blob))
        ImageEnDBVect1->clear();
}

void TFormFullScreen::N1Click()
{
    if (!ImageEnDBVect1->hasPicture())
        return;
    ExportPicture(ImageEnDBVect1->picture(), this, ImageEnDBVect1->originalFile());
}

void TFormFullScreen::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        // The window covers the work area of the screen (the desktop without its panels), frame
        // included when the window manager has told us how wide the frame is.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
            setGeometry(screen->availableGeometry().marginsRemoved(frame));
        }
        setWindowState(windowState() | Qt::WindowMaximized);
        // Natural size, one picture pixel per screen pixel, unless the user chose the whole picture.
        N3->applyRemembered();
    }
    TForm::showEvent(event);
}

void TFormFullScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    TForm::keyPressEvent(event);
}
