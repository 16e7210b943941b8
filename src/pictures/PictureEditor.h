#pragma once
#include "platform/ProgramWindow.h"

#include <cstdint>
#include <QByteArray>

#include <functional>
#include <optional>

class DataModule;
class PictureView;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

/// The picture editor: a description and a picture file, stored as a new picture record of the
/// customer `customerId` (Mode::Adding, showForAdd()) or written over the record `recordId`
/// (Mode::Editing, showForEdit()). Its caller hands it what it edits and gets back an Outcome;
/// the caller reloads its own list.
///
/// A picture counts as chosen when `picturesChosen` is not 0 and the picture view is not hidden.
/// A save checks the description (not blank, at most 50 characters), then that a picture is
/// chosen; a new record and its picture are stored together or not at all.
class PictureEditor : public ProgramWindow
{
    Q_OBJECT
public:
    explicit PictureEditor(DataModule& database, QWidget* parent = nullptr);

    /// How the editor was left.
    enum class Outcome {
        Cancelled, ///< nothing was stored
        Saved, ///< the record was stored (added or written over)
        RecordGone, ///< the record was deleted from another workstation meanwhile; nothing was stored
    };

    /// Opens the editor modally for a new picture record of `customer`: no description, no
    /// picture.
    Outcome showForAdd(int64_t customer);
    /// Opens the editor modally on the record `record` with its `description` and its stored
    /// `picture` blob (none when the record has no picture), shown at the zoom the editor last had.
    Outcome showForEdit(int64_t record, const QString& description, const std::optional<QByteArray>& picture);

    /// What a save does: store a new record, or write over an existing one.
    enum class Mode { Adding, Editing };

    Mode mode = Mode::Adding;
    /// How many picture files were opened successfully since the editor was opened: 0 for an add
    /// and 1 for an edit at first; clearing the picture sets 0. 0 means no picture is chosen.
    int32_t picturesChosen = 0;
    int64_t customerId = 0; ///< the customer a new record belongs to
    int64_t recordId = 0; ///< the record an edit writes over
    /// Set by a save that found the record deleted meanwhile (from another workstation).
    bool recordGone = false;

    QLabel* const descriptionLabel;
    QLineEdit* const descriptionEdit; ///< the description
    QToolButton* const openFileButton; ///< open a picture file
    QToolButton* const saveButton; ///< save and close
    QToolButton* const clearPictureButton; ///< clear the chosen picture
    QToolButton* const backButton; ///< back, storing nothing
    PictureView* const pictureView;
    QMenu* const pictureMenu; ///< the picture view's context menu
    QAction* const saveAsFileAction; ///< save as file
    QAction* const menuSeparator; ///< separator
    QAction* const fullScreenAction; ///< full screen

    /// The open-picture dialog: returns the file the user chose, or an empty text when they
    /// cancelled. Its filter lists every format the program reads. Tests put their own answer
    /// in its place.
    std::function<QString()> choosePictureFile;

public slots:
    void goBack();
    void openPictureFile();
    void clearPicture();
    void save();
    void saveAsFile();
    void showFullScreen();

protected:
    void activated() override;

private:
    /// Shows the editor modally and tells how it was left.
    Outcome showModalForOutcome();
    /// The picture file dialog shown by default.
    QString askForPictureFile();
    /// Checks the trimmed description; shows why and moves the focus when it is refused.
    bool descriptionAccepted(const QString& description);
    DataModule& m_database; ///< the data module this window works on
};

/// Why a picture description (already trimmed) is refused: blank, or longer than the 50 characters
/// its column holds. An empty text when it is accepted.
QString pictureDescriptionProblem(const QString& description);

extern PictureEditor* pictureEditor;
