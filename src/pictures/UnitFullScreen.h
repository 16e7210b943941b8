#pragma once
#include "platform/Form.h"

class PictureView;
class QAction;
class ScreenFitAction;
class QMenu;

/// The full-screen window: one picture over the screen's work area, at its natural size or, when
/// the user has chosen so (key F or the menu), fitted whole to the screen; a menu saves it as a
/// file. Escape closes it. Opened through ShowPicture().
class TFormFullScreen : public TForm
{
    Q_OBJECT
public:
    explicit TFormFullScreen(QWidget* parent = nullptr);

    /// Shows `picture` as it is (no copy of its pixels) modally, and returns when the window
    /// closes; nothing it does changes stored data. `originalFile`, the unchanged picture file the
    /// picture came from when there is one, is what "save as file" writes when the format matches.
    void ShowPicture(const QImage& picture, const QByteArray& originalFile = {});

    PictureView* const ImageEnDBVect1; ///< the picture, at natural size
    QMenu* const PopupMenu1; ///< the picture's context menu
    QAction* const N1; ///< "save as file"
    QAction* const N2; ///< separator
    ScreenFitAction* const N3; ///< natural size or the whole picture (key F)

public slots:
    /// Exports the picture shown to a file the user chooses.
    void N1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

extern TFormFullScreen* FormFullScreen;
