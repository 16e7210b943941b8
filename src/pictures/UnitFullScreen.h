#pragma once
#include "platform/Form.h"

class PictureView;
class QAction;
class QMenu;

/// The full-screen window: one picture at its natural size over the screen's work area, with a
/// menu to save it as a file. The callers load its picture view and show it modally.
class TFormFullScreen : public TForm
{
    Q_OBJECT
public:
    explicit TFormFullScreen(QWidget* parent = nullptr);

    PictureView* const ImageEnDBVect1; ///< the picture, at natural size
    QMenu* const PopupMenu1;           ///< the picture's context menu
    QAction* const N1;                 ///< "save as file"

public slots:
    /// Exports the picture shown to a file the user chooses.
    void N1Click();

protected:
    void showEvent(QShowEvent* event) override;
};

extern TFormFullScreen* FormFullScreen;
