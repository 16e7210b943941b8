#pragma once
#include "pictures/PictureKeys.h"
#include "pictures/PictureView.h"
#include "platform/ProgramWindow.h"

#include <QByteArray>

#include <functional>
#include <optional>

class PictureView;
class QAction;
class ScreenFitAction;
class QMenu;

/// The full-screen window: one picture over the screen's work area, at its natural size or, when
/// the user has chosen so (key F or the menu), fitted whole to the screen; a menu saves it as a
/// file. Escape closes it. Opened through showPicture(); when its caller hands it a list, the
/// moving keys (PictureMoveFor) go through that list's pictures.
class FullScreenWindow : public ProgramWindow
{
    Q_OBJECT
public:
    explicit FullScreenWindow(QWidget* parent = nullptr);

    /// A row's picture as the list hands it over: its stored preview (empty when it has none yet)
    /// with the whole picture's size, and where its whole blob is read (empty when it has none).
    struct StoredPicture {
        QByteArray preview;
        QSize wholeSize;
        PictureView::BlobSource source;
    };
    /// The list behind the picture shown: it makes the row that `move` reaches its current one and
    /// gives that row's picture, or std::nullopt when the move stays on the row it was on.
    using Browse = std::function<std::optional<StoredPicture>(PictureMove)>;

    /// Shows `picture` as it is (no copy of its pixels) modally, and returns when the window
    /// closes; nothing it does changes stored data. `originalFile`, the unchanged picture file the
    /// picture came from when there is one, is what "save as file" writes when the format matches.
    /// With `browse` the moving keys show the pictures of the list the picture belongs to; without
    /// it they do nothing.
    void showPicture(const QImage& picture, const QByteArray& originalFile = {}, Browse browse = {});
    /// As showPicture(), for a stored picture shown first by its stored preview
    /// (PictureView::loadFromPreview): the whole picture is read from `source` and painted after
    /// the preview's first paint where more pixels are shown.
    void showStored(const QByteArray& preview, QSize wholeSize, PictureView::BlobSource source, Browse browse = {});

    /// Moves through the list handed to showPicture(): shows the picture of the row reached, or
    /// nothing when that row has no picture that can be shown.
    void moveTo(PictureMove move);

    PictureView* const pictureView; ///< the picture, at natural size
    QMenu* const pictureMenu; ///< the picture's context menu
    QAction* const saveAsFileAction; ///< "save as file"
    QAction* const menuSeparator; ///< separator
    ScreenFitAction* const fitToScreenAction; ///< natural size or the whole picture (key F)

public slots:
    /// Exports the picture shown to a file the user chooses.
    void saveAsFile();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    /// Shows a picture of the list: its stored preview first where it has one.
    void showReached(StoredPicture stored);

    Browse m_browse;
};

extern FullScreenWindow* fullScreenWindow;
