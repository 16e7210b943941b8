#include "pictures/UnitFullScreen.h"

#include "pictures/PictureExport.h"
#include "pictures/PictureView.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

TFormFullScreen* FormFullScreen = nullptr;

TFormFullScreen::TFormFullScreen(QWidget* parent)
    : TForm(parent)
    , ImageEnDBVect1(new PictureView(this))
    , PopupMenu1(new QMenu(this))
    , N1(new QAction(QStringLiteral("ذخيره بصورت فايل"), this))
{
    setObjectName(QStringLiteral("FormFullScreen"));
    setWindowTitle(QStringLiteral("نمايش تصوير بصورت تمام صفحه"));
    // A dialog border with the system menu only: the close box is the way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    ImageEnDBVect1->setObjectName(QStringLiteral("ImageEnDBVect1"));
    // One picture pixel per screen pixel, whatever the picture's size; larger ones scroll.
    ImageEnDBVect1->showNaturalSize();

    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1->setObjectName(QStringLiteral("N1"));
    PopupMenu1->addAction(N1);
    ImageEnDBVect1->setContextMenu(PopupMenu1);
    connect(N1, &QAction::triggered, this, &TFormFullScreen::N1Click);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ImageEnDBVect1);
}

void TFormFullScreen::N1Click()
{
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
        ImageEnDBVect1->showNaturalSize();
    }
    TForm::showEvent(event);
}
