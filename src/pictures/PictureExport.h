#pragma once
// Writing a picture out to a file the user chooses ("save as file" in the picture windows' menus).

#include <QFileDialog>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

/// Asks the user for a file name in a save dialog (starting in the folder saved to last, no initial
/// name, a filter of the formats Qt can write with JPEG preselected) and writes `picture` there in
/// the format the extension names, as JPEG (at PictureFile::jpegQuality()) when it names no
/// writable format. A name typed without an extension gets the one of the format chosen in the
/// dialog ("photo" with JPEG chosen becomes "photo.jpg"). An existing file is replaced only when the
/// user answers Yes to a question; No opens the dialog again. Cancelling writes nothing.
/// The file is written to a temporary file in the same folder that takes the name only once it
/// is complete: a failure leaves no partial file and an existing file as it was, and is said in a
/// message with the file's name and the reason.
/// When `originalFile` (the picture file the picture came from, unchanged) is given and the chosen
/// extension names its format, those bytes are written as they are: no second lossy encoding, and
/// the file's metadata kept. Returns whether a file was written.
bool ExportPicture(const QImage& picture, QWidget* parent, const QByteArray& originalFile = {});

namespace PictureExport {

/// What the save dialog was asked to show.
struct SaveDialogRequest {
    QWidget* parent = nullptr;
    QString directory;
    QString filter;
    QString selectedFilter;
    QFileDialog::Options options;
};

/// Test seam: while an instance lives, no save dialog is shown; each request is recorded and is
/// answered with the next of `answers` (an empty name is a cancel), then with a cancel. The filter
/// chosen with each answer is the next of `filterAnswers`, the preselected one when none is left.
class SaveDialogSeam
{
public:
    SaveDialogSeam();
    ~SaveDialogSeam();
    SaveDialogSeam(const SaveDialogSeam&) = delete;
    SaveDialogSeam& operator=(const SaveDialogSeam&) = delete;

    QStringList answers;
    QStringList filterAnswers;
    QList<SaveDialogRequest> requests;
};

} // namespace PictureExport
