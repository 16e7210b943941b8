#pragma once
#include "pictures/PictureKeys.h"
#include "platform/Form.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class DatasetGrid;
class PictureView;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressDialog;
class QToolButton;

/// The pictures window: the picture records of the customer `ID_Customer` in a grid (date and
/// description), a search box, and a preview of the selected record's picture. From here the
/// user adds, edits and deletes records, plays them as a gallery, shows a picture full screen and
/// saves it as a file. Opened through ShowForCustomer().
///
/// The list is `DM->Query_imageinfo`, shared with the picture editor and the gallery; its
/// current row is the selected record. The preview always shows the selected record's picture, or
/// nothing when the list is empty or the record has no picture that can be shown: it follows
/// every search, every reload and every move of the selection (a key held down in the grid shows
/// its row when it is let go). "Save as file" and full screen act on the selected record only.
/// Escape is the back button.
///
/// Several picture files at once, chosen with "add several pictures" in the list's context menu or
/// dropped on the window from a file manager, take one description and become one record each, of today's date.
class TFormImages : public TForm
{
    Q_OBJECT
public:
    explicit TFormImages(QWidget* parent = nullptr);

    /// Opens the window modally on the picture records of the customer `customer`, with `caption`
    /// as its title. Returns whether any record was added, changed or deleted meanwhile.
    bool ShowForCustomer(int64_t customer, const QString& caption);

    int64_t ID_Customer = 0; ///< the customer whose pictures are open
    int64_t ID_info = 0; ///< the record last shown in the preview or acted on

    /// Loads the customer's whole list, ordered by id, and shows the first record's picture.
    void View();
    /// Shows the selected record's picture in the preview, fetched anew, or hides the preview when
    /// the list is empty. A record without a picture that can be shown leaves the preview empty.
    /// Sets `ID_info` to the selected record.
    void LoadImage();

    QLabel* const Label1;
    QLineEdit* const Edit1; ///< the search box
    DatasetGrid* const DBGrid1;
    QGroupBox* const GroupBox2; ///< the preview's frame
    PictureView* const ImageEnDBVect1; ///< the preview
    QMenu* const PopupMenu1; ///< the preview's context menu
    QAction* const N1; ///< save as file
    QAction* const N2; ///< separator
    QAction* const N3; ///< full screen
    QToolButton* const sSpeedButton2; ///< new picture
    QToolButton* const sSpeedButton3; ///< edit the selected record
    QToolButton* const sSpeedButton4; ///< delete the selected record
    QToolButton* const sSpeedButton5; ///< gallery
    QToolButton* const sSpeedButton1; ///< back
    /// Add several pictures: in the list's context menu (the toolbar has no room left).
    QAction* const AddSeveralAction;

    /// One picture file that was not added, and why (in words for the user).
    struct NotAdded {
        QString file;
        QString reason;
    };

    /// The dialog that chooses several picture files; an empty list when cancelled. Tests put
    /// their own answer in its place.
    std::function<QStringList()> OpenPictureFiles;
    /// Asks once for the description of several pictures; std::nullopt when cancelled. Tests put
    /// their own answer in its place.
    std::function<std::optional<QString>()> AskDescription;

    /// Adds each of `files` as a record of `ID_Customer` with today's date and one description
    /// (asked for once, with the editor's rules), each record and its picture in a transaction of
    /// its own, under a progress dialog whose cancel stops before the next file. Afterwards the
    /// list is reloaded with the last added record current and shown, and the files not added
    /// are listed in one message. Returns how many records were added.
    int AddPictures(const QStringList& files);
    /// The progress dialog while AddPictures() runs, otherwise null.
    QProgressDialog* AddProgress() const { return m_addProgress; }
    /// The files the last AddPictures() did not add.
    const QList<NotAdded>& NotAddedFiles() const { return m_notAdded; }

signals:
    /// AddPictures() has dealt with `done` of its `total` files.
    void PictureFileDone(int done, int total);

public slots:
    void Edit1KeyUp();
    void DBGrid1CellClick();
    void sSpeedButton1Click();
    void sSpeedButton2Click();
    void sSpeedButton3Click();
    void sSpeedButton4Click();
    void sSpeedButton5Click();
    void N1Click();
    void N3Click();
    void AddSeveralActionTriggered();

protected:
    void FormActivate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    /// While one lives, changes of the list leave the preview alone: the operation that holds it
    /// (a reload, a search, a window opened from here) shows the row it ends on itself.
    struct PreviewHold {
        explicit PreviewHold(TFormImages* form);
        ~PreviewHold();
        PreviewHold(const PreviewHold&) = delete;
        PreviewHold& operator=(const PreviewHold&) = delete;
        TFormImages* form;
    };

    /// Loads the customer's whole list into the grid, without touching the preview.
    void loadList();
    /// Makes the preview follow the list from now on (once per list).
    void watchList();
    /// Runs when the list's rows or current row changed: the preview shows the selected record,
    /// unless the preview is held or a key is down in the grid.
    void followCurrentRow();
    /// Shows the selected record's picture unless the preview holds it already; returns whether
    /// the preview holds a picture of the selected record.
    bool showCurrentRecord();
    /// Clears and hides the preview: there is no record to show.
    void hidePreview();
    /// Moves the list for the full-screen window and gives the picture of the row reached.
    std::optional<QByteArray> browseList(PictureMove move);
    /// Makes row `position` of the list current; a position that no longer exists leaves the
    /// first row current.
    void moveTo(int position);
    /// DBGrid1KeyUp: the keys that move the selection show the picture of the row they reach.
    void DBGrid1KeyUp(int key);
    /// The default answers of OpenPictureFiles and AskDescription.
    QStringList askForPictureFiles();
    std::optional<QString> askForDescription();
    /// The description for several pictures, asked until it is accepted or the user cancels.
    std::optional<QString> acceptedDescription();
    /// Makes the record `id` current when it is in the list (the last row otherwise).
    void moveToRecord(qint64 id);

    QProgressDialog* m_addProgress = nullptr;
    qint64 m_previewRecord = -1; ///< the record whose picture the preview was last given; -1: none
    int m_previewHeld = 0; ///< PreviewHold instances alive
    bool m_gridKeyDown = false; ///< a key was pressed in the grid and not yet let go
    bool m_changed = false; ///< a record was added, changed or deleted since ShowForCustomer()
    QList<NotAdded> m_notAdded;
};

extern TFormImages* FormImages;
