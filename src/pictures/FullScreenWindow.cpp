#include "pictures/FullScreenWindow.h"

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

FullScreenWindow* fullScreenWindow = nullptr;

FullScreenWindow::FullScreenWindow(QWidget* parent)
    : ProgramWindow(parent)
    , pictureView(new PictureView(this))
    , pictureMenu(new QMenu(this))
    , saveAsFileAction(new QAction(QStringLiteral("ذخيره بصورت فايل"), this))
    , menuSeparator(new QAction(this))
    , fitToScreenAction(new ScreenFitAction(pictureView, this))
{
    setObjectName(QStringLiteral("fullScreenWindow"));
    setWindowTitle(QStringLiteral("نمايش تصوير بصورت تمام صفحه"));
    // A dialog border with the system menu only: the close box is the way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    pictureView->setObjectName(QStringLiteral("pictureView"));
    // One picture pixel per screen pixel, whatever the picture's size; larger ones scroll.
    pictureView->showNaturalSize();

    pictureMenu->setObjectName(QStringLiteral("pictureMenu"));
    saveAsFileAction->setObjectName(QStringLiteral("saveAsFileAction"));
    menuSeparator->setObjectName(QStringLiteral("menuSeparator"));
    menuSeparator->setSeparator(true);
    fitToScreenAction->setObjectName(QStringLiteral("fitToScreenAction"));
    pictureMenu->addActions({saveAsFileAction, menuSeparator, fitToScreenAction});
    pictureView->setContextMenu(pictureMenu);
    connect(saveAsFileAction, &QAction::triggered, this, &FullScreenWindow::saveAsFile);
    new PictureMoveKeys(this, pictureView, [this](PictureMove move) { moveTo(move); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pictureView);
}

void FullScreenWindow::showPicture(const QImage& picture, const QByteArray& originalFile, Browse browse)
{
    pictureView->setPicture(picture, originalFile);
    m_browse = std::move(browse);
    ShowModal();
    // The list belongs to the caller, which may change it once the window is closed.
    m_browse = {};
}

void FullScreenWindow::showStored(const QByteArray& preview, QSize wholeSize, PictureView::BlobSource source,
                                  Browse browse)
{
    showReached({preview, wholeSize, std::move(source)});
    m_browse = std::move(browse);
    ShowModal();
    m_browse = {};
}

void FullScreenWindow::moveTo(PictureMove move)
{
    if (!m_browse)
        return;
    if (std::optional<StoredPicture> reached = m_browse(move))
        showReached(std::move(*reached));
}

void FullScreenWindow::showReached(StoredPicture stored)
{
    // The stored preview paints at once; the whole picture follows where the screen shows more.
    if (!stored.preview.isEmpty() && pictureView->loadFromPreview(stored.preview, stored.wholeSize, stored.source))
        return;
    const std::optional<QByteArray> blob = stored.source ? stored.source() : std::nullopt;
    // A row without a picture shows none: the picture shown, and saved, is always the row's.
    if (!blob || blob->isEmpty() || !pictureView->loadFromBlob(*blob))
        pictureView->clear();
}

void FullScreenWindow::saveAsFile()
{
    if (!pictureView->hasPicture())
        return;
    ExportPicture(pictureView->picture(), this, pictureView->originalFile());
}

void FullScreenWindow::showEvent(QShowEvent* event)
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
        fitToScreenAction->applyRemembered();
    }
    ProgramWindow::showEvent(event);
}

void FullScreenWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    ProgramWindow::keyPressEvent(event);
}
