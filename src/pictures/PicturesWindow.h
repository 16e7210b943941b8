#pragma once
#include "pictures/FullScreenWindow.h"
#include "pictures/PictureKeys.h"
#include "pictures/PictureView.h"
#include "platform/ProgramWindow.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class ContactSheet;
class DataModule;
class DatasetGrid;
class Dataset;
class PictureView;
class QAction;
class QGroupBox;
class QLabel;
class PreviewMaker;
class QLineEdit;
class QMenu;
class QProgressDialog;
class QToolButton;

/// The pictures window: the picture records of the customer `customerId` in a grid (date and
/// description), a search box, and a preview of the selected record's picture. From here the
/// user adds, edits and deletes records, plays them as a gallery, shows a picture full screen and
/// saves it as a file. Opened through showForCustomer().
///
/// The list of records is the window's own (records()); its current row is the selected record,
/// and the gallery and the full-screen window move it only while this window has lent it to them. The preview always shows the selected record's picture, or
/// nothing when the list is empty or the record has no picture that can be shown: it follows
/// every search, every reload and every move of the selection (a key held down in the grid shows
/// its row when it is let go). "Save as file" and full screen act on the selected record only.
/// Escape is the back button.
///
/// Several picture files at once, chosen with "add several pictures" in the list's context menu or
/// dropped on the window from a file manager, take one description and become one record each, of today's date.
class PicturesWindow : public ProgramWindow
{
    Q_OBJECT
public:
    explicit PicturesWindow(DataModule& database, QWidget* parent = nullptr);

    /// Opens the window modally on the picture records of the customer `customer`, with `caption`
    /// as its title. Returns whether any record was added, changed or deleted meanwhile.
    bool showForCustomer(int64_t customer, const QString& caption);

    int64_t customerId = 0; ///< the customer whose pictures are open
    int64_t shownRecordId = 0; ///< the record last shown in the preview or acted on

    /// Loads the customer's whole list, ordered by id, and shows the first record's picture.
    void reload();
    /// The customer's records the window lists, in the grid; the current row is the selected record.
    Dataset* records();

    /// Shows the selected record's picture in the preview, fetched anew, or hides the preview when
    /// the list is empty. A record without a picture that can be shown leaves the preview empty.
    /// Sets `shownRecordId` to the selected record.
    void showSelectedPicture();

    /// Makes the stored previews of pictures that lack one (an upgraded, restored or copied
    /// archive) in the background, on a connection of its own; nothing when it runs already.
    /// Called at login and whenever the window opens.
    void makeMissingPreviews();
    PreviewMaker* const previewMaker; ///< the background pass of makeMissingPreviews()
    /// A quiet line under the preview while previews are made: how many of how many.
    QLabel* const previewStatus;

    QLabel* const searchLabel;
    QLineEdit* const searchEdit; ///< the search box
    DatasetGrid* const recordGrid;
    QGroupBox* const previewFrame; ///< the preview's frame
    PictureView* const preview; ///< the preview
    QMenu* const pictureMenu; ///< the preview's context menu
    QAction* const saveAsFileAction; ///< save as file
    QAction* const menuSeparator; ///< separator
    QAction* const fullScreenAction; ///< full screen
    QToolButton* const newPictureButton; ///< new picture
    QToolButton* const editPictureButton; ///< edit the selected record
    QToolButton* const deletePictureButton; ///< delete the selected record
    QToolButton* const galleryButton; ///< gallery
    QToolButton* const backButton; ///< back
    /// Add several pictures: in the list's context menu (the toolbar has no room left).
    QAction* const addSeveralAction;

    /// The contact sheet: the list as small pictures, shown in the list's place.
    ContactSheet* const contactSheet;
    /// Shows the contact sheet in place of the list, or the list again (checked: the sheet).
    QAction* const contactSheetAction;
    /// Prints the selected picture, or the pictures selected on the contact sheet.
    QAction* const printPicturesAction;
    /// Prints a contact sheet of the pictures listed, with the customer's name and today's date.
    QAction* const printSheetAction;
    /// Under the list (the toolbar has no room left): contactSheetAction, and the print actions.
    QToolButton* const contactSheetButton;
    QToolButton* const printButton;

    /// The records "print" acts on: the items selected on the contact sheet while it is shown,
    /// otherwise the selected record; empty when the list is.
    QList<qint64> recordsToPrint();

    /// One picture file that was not added, and why (in words for the user).
    struct NotAdded {
        QString file;
        QString reason;
    };

    /// The dialog that chooses several picture files; an empty list when cancelled. Tests put
    /// their own answer in its place.
    std::function<QStringList()> choosePictureFiles;
    /// Asks once for the description of several pictures; std::nullopt when cancelled. Tests put
    /// their own answer in its place.
    std::function<std::optional<QString>()> askDescription;

    /// Adds each of `files` as a record of `customerId` with today's date and one description
    /// (asked for once, with the editor's rules), each record and its picture in a transaction of
    /// its own, under a progress dialog whose cancel stops before the next file. Afterwards the
    /// list is reloaded with the last added record current and shown, and the files not added
    /// are listed in one message. Returns how many records were added.
    int addPictureFiles(const QStringList& files);
    /// The progress dialog while addPictureFiles() runs, otherwise null.
    QProgressDialog* addProgress() const { return m_addProgress; }
    /// The files the last addPictureFiles() did not add.
    const QList<NotAdded>& notAddedFiles() const { return m_notAdded; }

signals:
    /// addPictureFiles() has dealt with `done` of its `total` files.
    void pictureFileDone(int done, int total);

public slots:
    void search();
    void recordClicked();
    void goBack();
    void newPicture();
    void editPicture();
    void deletePicture();
    void showGallery();
    void saveAsFile();
    void showFullScreen();
    void addSeveralPictures();
    /// Shows the contact sheet (true) or the list (false) in the list's place.
    void showContactSheet(bool shown);
    void printPictures();
    void printContactSheet();

protected:
    void activated() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    /// While one lives, changes of the list leave the preview alone: the operation that holds it
    /// (a reload, a search, a window opened from here) shows the row it ends on itself.
    struct PreviewHold {
        explicit PreviewHold(PicturesWindow* form);
        ~PreviewHold();
        PreviewHold(const PreviewHold&) = delete;
        PreviewHold& operator=(const PreviewHold&) = delete;
        PicturesWindow* form;
    };

    /// Loads the customer's whole list into the grid, without touching the preview.
    void loadList();
    /// Runs when the list's rows or current row changed: the preview shows the selected record,
    /// unless the preview is held or a key is down in the grid.
    void followCurrentRow();
    /// Shows the selected record's picture unless the preview holds it already; returns whether
    /// the preview holds a picture of the selected record.
    bool showCurrentRecord();
    /// Clears and hides the preview: there is no record to show.
    void hidePreview();
    /// Moves the list for the full-screen window and gives the picture of the row reached.
    std::optional<FullScreenWindow::StoredPicture> browseList(PictureMove move);
    /// Makes row `position` of the list current; a position that no longer exists leaves the
    /// first row current.
    void moveTo(int position);
    /// A key let go in the grid: the keys that move the selection show the picture of the row they reach.
    void gridKeyReleased(int key);
    /// The default answers of choosePictureFiles and askDescription.
    QStringList askForPictureFiles();
    std::optional<QString> askForDescription();
    /// The description for several pictures, asked until it is accepted or the user cancels.
    std::optional<QString> acceptedDescription();
    /// Makes the record `id` current when it is in the list (the last row otherwise).
    void moveToRecord(qint64 id);
    /// Puts the contact sheet over the list's place and its buttons under it.
    void placeContactSheet();

    Dataset* m_records = nullptr; ///< made by records()
    QString m_recordsConnection; ///< the connection m_records reads through
    QProgressDialog* m_addProgress = nullptr;
    qint64 m_previewRecord = -1; ///< the record whose picture the preview was last given; -1: none
    int m_previewHeld = 0; ///< PreviewHold instances alive
    bool m_gridKeyDown = false; ///< a key was pressed in the grid and not yet let go
    bool m_changed = false; ///< a record was added, changed or deleted since showForCustomer()
    QList<NotAdded> m_notAdded;
    DataModule& m_database; ///< the data module this window works on
    /// Reads the picture of `recordId` when a view asks for it (none when it cannot be read).
    PictureView::BlobSource blobSource(qint64 recordId);
};

extern PicturesWindow* picturesWindow;
