#include "pictures/PictureExport.h"

#include "pictures/PictureFile.h"
#include "platform/DialogFolders.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace {

PictureExport::SaveDialogSeam* g_seam = nullptr;

/// The file name the user chose, empty when the dialog was cancelled.
QString askFileName(QWidget* parent, const QString& filter)
{
    // The folder saved to last, no initial name, JPEG preselected (what photographs are sent
    // as), and an existing file is replaced without a question.
    const QString kind = QStringLiteral("Save");
    const QString directory = DialogFolders::Start(kind);
    QString selectedFilter = PictureFile::jpegDialogFilter();
    const QFileDialog::Options options = QFileDialog::DontConfirmOverwrite;
    QString path;
    if (g_seam) {
        g_seam->requests.append({parent, directory, filter, selectedFilter, options});
        path = g_seam->answers.isEmpty() ? QString() : g_seam->answers.takeFirst();
    } else {
        path = QFileDialog::getSaveFileName(parent, QString(), directory, filter, &selectedFilter, options);
    }
    DialogFolders::Remember(kind, path);
    return path;
}

/// The writer format the file name's extension names, JPEG when it names none Qt can write.
QByteArray formatFor(const QString& path)
{
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    return QImageWriter::supportedImageFormats().contains(suffix) ? suffix : QByteArray("jpeg");
}

/// Writes the picture through a temporary file that replaces `path` only once it is complete, so a
/// failed export (full disk, a format that cannot hold the picture) leaves no partial file and
/// keeps a file of that name as it was.
bool writePicture(const QImage& picture, const QString& path)
{
    if (picture.isNull())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray format = formatFor(path);
    QImageWriter writer(&file, format);
    if (format == "jpeg" || format == "jpg")
        writer.setQuality(PictureFile::jpegQuality());
    // Writers cope best with the common formats; a 24-bit BGR picture goes out as 32-bit pixels.
    const bool written = picture.format() == QImage::Format_BGR888
        ? writer.write(picture.convertToFormat(QImage::Format_RGB32))
        : writer.write(picture);
    if (!written) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

/// Writes the original file's bytes unchanged, through a temporary file as writePicture() does.
bool writeOriginal(const QByteArray& originalFile, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(originalFile) != originalFile.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

/// Whether the file name's extension names the format the original file is in.
bool keepsFormat(const QByteArray& originalFile, const QString& path)
{
    if (originalFile.isEmpty())
        return false;
    const QByteArray chosen = PictureFile::writableFormatOf(path);
    return !chosen.isEmpty() && chosen == PictureFile::formatOf(originalFile);
}

} // namespace

bool ExportPicture(const QImage& picture, QWidget* parent, const QByteArray& originalFile)
{
    // Nothing that goes wrong here is shown to the user.
    try {
        const QString path = askFileName(parent, PictureFile::saveDialogFilter());
        if (path.isEmpty())
            return false;
        if (!picture.isNull() && keepsFormat(originalFile, path))
            return writeOriginal(originalFile, path);
        return writePicture(picture, path);
    } catch (...) {
        return false;
    }
}

namespace PictureExport {

SaveDialogSeam::SaveDialogSeam()
{
    g_seam = this;
}

SaveDialogSeam::~SaveDialogSeam()
{
    if (g_seam == this)
        g_seam = nullptr;
}

} // namespace PictureExport
