#pragma once
#include "platform/Form.h"

class DBGrid;
class PictureView;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

/// The pictures window: the picture records of the customer `ID_Customer` in a grid (date and
/// description), a search box, and a preview of the selected record's picture. From here the
/// user adds, edits and deletes records, plays them as a gallery, shows a picture full screen and
/// saves it as a file. The main window sets `ID_Customer` and the caption and shows it modally.
///
/// The list is `DM->Query_imageinfo`, shared with the picture editor and the gallery; its
/// current row is the selected record. The preview follows the selection when the user clicks a
/// cell or releases a row-moving key in the grid, and after every button; a search leaves it
/// (and `ID_info`) alone.
class TFormImages : public TForm
{
    Q_OBJECT
public:
    explicit TFormImages(QWidget* parent = nullptr);

    /// Loads the customer's whole list, ordered by id, and shows the first record's picture.
    void View();
    /// Shows the selected record's picture in the preview, or hides the preview when the list is
    /// empty. Sets `ID_info` to the selected record.
    void LoadImage();

    QLabel* const Label1;
    QLineEdit* const Edit1; ///< the search box
    DBGrid* const DBGrid1;
    QGroupBox* const GroupBox2;      ///< the preview's frame
    PictureView* const ImageEnDBVect1; ///< the preview
    QMenu* const PopupMenu1;         ///< the preview's context menu
    QAction* const N1;               ///< save as file
    QAction* const N2;               ///< separator
    QAction* const N3;               ///< full screen
    QToolButton* const sSpeedButton2; ///< new picture
    QToolButton* const sSpeedButton3; ///< edit the selected record
    QToolButton* const sSpeedButton4; ///< delete the selected record
    QToolButton* const sSpeedButton5; ///< gallery
    QToolButton* const sSpeedButton1; ///< back

public slots:
    void Edit1Enter();
    void Edit1KeyUp();
    void DBGrid1CellClick();
    void sSpeedButton1Click();
    void sSpeedButton2Click();
    void sSpeedButton3Click();
    void sSpeedButton4Click();
    void sSpeedButton5Click();
    void N1Click();
    void N3Click();

protected:
    void FormActivate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Loads the customer's whole list into the grid, without touching the preview.
    void loadList();
    /// Makes row `position` of the list current; a position that no longer exists leaves the
    /// first row current.
    void moveTo(int position);
    /// DBGrid1KeyUp: the keys that move the selection show the picture of the row they reach.
    void DBGrid1KeyUp(int key);
};

extern TFormImages* FormImages;
