#pragma once
#include "platform/Form.h"

#include <cstdint>
#include <functional>

class PictureView;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

/// The picture editor: a description and a picture file, stored as a new picture record of the
/// customer `ID_Customer` (`Flag2` 1, ShowForAdd()) or written over the record `ID_info` (`Flag2`
/// 2, ShowForEdit()). It tells its caller whether it stored anything; the caller reloads its own
/// list.
///
/// A picture counts as chosen when `Clk` is not 0 and the picture view is not hidden. A save
/// checks the description (not blank, at most 50 characters), then that a picture is chosen; a
/// new record and its picture are stored together or not at all.
class TFormAddPicture : public TForm
{
    Q_OBJECT
public:
    explicit TFormAddPicture(QWidget* parent = nullptr);

    /// Opens the editor modally for a new picture record of `customer`: no description, no
    /// picture. Returns whether a record was stored.
    bool ShowForAdd(int64_t customer);
    /// Opens the editor modally on the record `infoId` with `description` and the record's stored
    /// picture (at the zoom the editor last had). Returns whether the record was written.
    bool ShowForEdit(int64_t infoId, const QString& description);

    int32_t Flag2 = 0; ///< the mode: 1 add, 2 edit
    /// How many picture files were opened successfully since the editor was opened: 0 for an add
    /// and 1 for an edit at first; clearing the picture sets 0. 0 means no picture is chosen.
    int32_t Clk = 0;
    int64_t ID_Customer = 0; ///< the customer a new record belongs to
    int64_t ID_info = 0; ///< the record an edit writes over
    /// Set by a save that found the record deleted meanwhile (from another workstation).
    bool RecordGone = false;

    QLabel* const Label1;
    QLineEdit* const Edit1; ///< the description
    QToolButton* const sSpeedButton2; ///< open a picture file
    QToolButton* const sSpeedButton7; ///< save and close
    QToolButton* const sSpeedButton4; ///< clear the chosen picture
    QToolButton* const sSpeedButton1; ///< back, storing nothing
    PictureView* const ImageEnDBVect1;
    QMenu* const PopupMenu1; ///< the picture view's context menu
    QAction* const N1; ///< save as file
    QAction* const N2; ///< separator
    QAction* const N3; ///< full screen

    /// The open-picture dialog: returns the file the user chose, or an empty text when they
    /// cancelled. Its filter lists every format the program reads. Tests put their own answer
    /// in its place.
    std::function<QString()> OpenImageEnDialog1;

public slots:
    void sSpeedButton1Click();
    void sSpeedButton2Click();
    void sSpeedButton4Click();
    void sSpeedButton7Click();
    void N1Click();
    void N3Click();

protected:
    void FormActivate() override;

private:
    /// The picture file dialog shown by default.
    QString askForPictureFile();
    /// Checks the trimmed description; shows why and moves the focus when it is refused.
    bool descriptionAccepted(const QString& description);
};

/// Why a picture description (already trimmed) is refused: blank, or longer than the 50 characters
/// its column holds. An empty text when it is accepted.
QString PictureDescriptionProblem(const QString& description);

extern TFormAddPicture* FormAddPicture;
