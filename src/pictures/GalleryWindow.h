#pragma once
#include "platform/ProgramWindow.h"

#include <cstdint>

class DataModule;
class Dataset;
class PictureView;
class QMenu;
class QTimer;
class ScreenFitAction;
class QToolButton;

/// The gallery: the pictures of a list of picture records handed to it (the pictures window's list,
/// in its order), one at a time over the whole work area, moved through by hand or played as a
/// slideshow. Pictures show at natural size or, when the user has chosen so (key F or the menu),
/// fitted whole to the screen. The moving keys (PictureMoveFor) act as the moving buttons, Escape
/// as the back button. The row it stops on stays current in the list it was handed.
///
/// Opened through showFromFirst().
class GalleryWindow : public ProgramWindow
{
    Q_OBJECT
public:
    explicit GalleryWindow(DataModule& database, QWidget* parent = nullptr);

    /// Opens the gallery modally on the first row of `list`, the slideshow stopped, and returns
    /// when it closes. The gallery changes no stored data; it leaves the row it stopped on current
    /// in `list`, and keeps no hold of `list` once closed.
    void showFromFirst(Dataset& list);
    /// What showFromFirst() does before the gallery is shown: takes `list`, stops the slideshow
    /// and shows the first row's picture.
    void startFromFirst(Dataset& list);

    int64_t recordId = 0; ///< the record whose picture is shown

    PictureView* const pictureView; ///< the picture, at natural size
    QToolButton* const lastButton; ///< last row
    QToolButton* const nextButton; ///< next row
    QToolButton* const playButton; ///< start the slideshow
    QToolButton* const pauseButton; ///< stop the slideshow
    QToolButton* const previousButton; ///< previous row
    QToolButton* const firstButton; ///< first row
    QToolButton* const backButton; ///< back: stop and close
    QTimer* const slideshowTimer; ///< the slideshow clock, 3000 ms, stopped at first
    QMenu* const pictureMenu; ///< the picture's context menu
    ScreenFitAction* const fitToScreenAction; ///< natural size or the whole picture (key F)

    /// Shows the picture of the current row of the list, fetched from the database anew,
    /// and sets recordId to that row's id. A row without a stored picture leaves the view as it was.
    void showCurrentPicture();

    /// Lays the buttons out about the middle of the window (each time the gallery is shown).
    void activated() override;

public slots:
    void showLast();
    void showNext();
    void play();
    void pause();
    void showPrevious();
    void showFirst();
    void goBack();
    /// One slideshow step: the next picture, or closing when the end of the list was reached.
    void slideshowStep();

protected:
    void showEvent(QShowEvent* event) override;
    /// The slideshow never runs on while the gallery is closed.
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Dataset* m_list = nullptr; ///< the list handed to showFromFirst(), while the gallery is open
    DataModule& m_database; ///< the data module this window works on
};

extern GalleryWindow* galleryWindow;
