#pragma once
#include "platform/Form.h"

#include <cstdint>

class PictureView;
class QMenu;
class QTimer;
class ScreenFitAction;
class QToolButton;

/// The gallery: the pictures listed in the pictures window (the rows of DM->Query_imageinfo, in
/// their order), one at a time over the whole work area, moved through by hand or played as a
/// slideshow. Pictures show at natural size or, when the user has chosen so (key F or the menu),
/// fitted whole to the screen. The moving keys (PictureMoveFor) act as the moving buttons, Escape
/// as the back button. The row it stops on stays current for the pictures window.
///
/// Opened through ShowFromFirst().
class TFormGallery : public TForm
{
    Q_OBJECT
public:
    explicit TFormGallery(QWidget* parent = nullptr);

    /// Opens the gallery modally on the first row of Query_imageinfo, the slideshow stopped, and
    /// returns when it closes. The gallery changes no stored data; it leaves the row it stopped on
    /// current.
    void ShowFromFirst();

    int64_t ID_info = 0; ///< the record whose picture is shown

    PictureView* const ImageEnDBVect1; ///< the picture, at natural size
    QToolButton* const btn1; ///< last row
    QToolButton* const btn2; ///< next row
    QToolButton* const btn3; ///< start the slideshow
    QToolButton* const btn4; ///< stop the slideshow
    QToolButton* const btn5; ///< previous row
    QToolButton* const btn6; ///< first row
    QToolButton* const btn7; ///< back: stop and close
    QTimer* const Timer1; ///< the slideshow clock, 3000 ms, stopped at first
    QMenu* const PopupMenu1; ///< the picture's context menu
    ScreenFitAction* const N1; ///< natural size or the whole picture (key F)

    /// Shows the picture of the current row of Query_imageinfo, fetched from the database anew,
    /// and sets ID_info to that row's id. A row without a stored picture leaves the view as it was.
    void LoadImageGallery();

    /// Lays the buttons out about the middle of the window (each time the gallery is shown).
    void FormActivate() override;

public slots:
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void btn5Click();
    void btn6Click();
    void btn7Click();
    /// One slideshow step: the next picture, or closing when the end of the list was reached.
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;
    /// The slideshow never runs on while the gallery is closed.
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

extern TFormGallery* FormGallery;
