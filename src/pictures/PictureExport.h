#pragma once
// Writing a picture out to a file the user chooses ("save as file" in the picture windows' menus).

#include <QFileDialog>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

/// Asks the user for a file name in a save dialog (starting in the folder saved to last, no initial
/// name, a filter of the formats Qt can write with JPEG preselected, no question before an
/// existing file is replaced) and writes `picture` there in the format the extension names, as
/// JPEG (at PictureFile::jpegQuality()) when it names no writable format.
/// Cancelling writes nothing. Failures are silent: the user sees no message.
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
/// answered with the next of `answers` (an empty name is a cancel), then with a cancel.
class SaveDialogSeam
{
public:
    SaveDialogSeam();
    ~SaveDialogSeam();
    SaveDialogSeam(const SaveDialogSeam&) = delete;
    SaveDialogSeam& operator=(const SaveDialogSeam&) = delete;

    QStringList answers;
    QList<SaveDialogRequest> requests;
};

} // namespace PictureExport
