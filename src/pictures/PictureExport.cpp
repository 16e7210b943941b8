#include "pictures/PictureExport.h"

#include "pictures/PictureFile.h"
#include "platform/DialogFolders.h"
#include "platform/MessageBoxes.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSaveFile>

#include <exception>

namespace {

PictureExport::SaveDialogSeam* g_seam = nullptr;

/// The file name the user chose, empty when the dialog was cancelled, and the filter chosen with it.
QString askFileName(QWidget* parent, const QString& filter, QString* chosenFilter)
{
    // The folder saved to last, no initial name, JPEG preselected (what photographs are sent
    // as). The dialog does not ask before replacing a file: the name it returns may still get its
    // extension, and the question is asked for the file that will really be written.
    const QString kind = QStringLiteral("Save");
    const QString directory = DialogFolders::Start(kind);
    QString selectedFilter = PictureFile::jpegDialogFilter();
    const QFileDialog::Options options = QFileDialog::DontConfirmOverwrite;
    QString path;
    if (g_seam) {
        g_seam->requests.append({parent, directory, filter, selectedFilter, options});
        path = g_seam->answers.isEmpty() ? QString() : g_seam->answers.takeFirst();
        if (!g_seam->filterAnswers.isEmpty())
            selectedFilter = g_seam->filterAnswers.takeFirst();
    } else {
        path = QFileDialog::getSaveFileName(parent, QString(), directory, filter, &selectedFilter, options);
    }
    DialogFolders::Remember(kind, path);
    *chosenFilter = selectedFilter;
    return path;
}

/// `path` as it is when its file name has an extension; otherwise with the extension of the format
/// `filter` (a dialog filter entry such as "JPEG (*.jpeg *.jpg)") names, its shortest one, and
/// ".jpg" when it names none. An extension is what follows the last dot when it is Latin letters
/// and digits with at least one letter: a date ("karimi 1402.05.12") or a Persian word after a
/// dot is part of the name.
QString withExtension(const QString& path, const QString& filter)
{
    static const QRegularExpression kExtension(QStringLiteral("^[A-Za-z0-9]*[A-Za-z][A-Za-z0-9]*$"));
    if (kExtension.match(QFileInfo(path).suffix()).hasMatch())
        return path;
    static const QRegularExpression kPattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    QString suffix;
    for (auto it = kPattern.globalMatch(filter); it.hasNext();) {
        const QString candidate = it.next().captured(1).toLower();
        if (suffix.isEmpty() || candidate.size() < suffix.size())
            suffix = candidate;
    }
    if (suffix.isEmpty())
        suffix = QStringLiteral("jpg");
    // "photo." has no extension either.
    return (path.endsWith(u'.') ? path : path + u'.') + suffix;
}

/// The writer format the file name's extension names, JPEG when it names none Qt can write.
QByteArray formatFor(const QString& path)
{
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    return QImageWriter::supportedImageFormats().contains(suffix) ? suffix : QByteArray("jpeg");
}

/// Writes the picture through a temporary file in the same folder that replaces `path` only once
/// it is complete, so a failed export (full disk, a format that cannot hold the picture) leaves no
/// partial file and keeps a file of that name as it was. Returns why it failed, empty on success.
QString writePicture(const QImage& picture, const QString& path)
{
    if (picture.isNull())
        return QStringLiteral("حافظه کافي نيست");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray format = formatFor(path);
    QImageWriter writer(&file, format);
    if (format == "jpeg" || format == "jpg")
        writer.setQuality(PictureFile::jpegQuality());
    // Writers cope best with the common formats; a 24-bit BGR picture goes out as 32-bit pixels.
    const bool written = picture.format() == QImage::Format_BGR888
        ? writer.write(picture.convertToFormat(QImage::Format_RGB32))
        : writer.write(picture);
    if (!written) {
        // The file's own error (a full disk) says more than the writer's.
        const QString reason = file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
        file.cancelWriting();
        return reason;
    }
    return file.commit() ? QString() : file.errorString();
}

/// Writes the original file's bytes unchanged, through a temporary file as writePicture() does.
QString writeOriginal(const QByteArray& originalFile, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(originalFile) != originalFile.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    return file.commit() ? QString() : file.errorString();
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
    const QString filter = PictureFile::saveDialogFilter();
    for (;;) {
        QString chosenFilter;
        const QString chosen = askFileName(parent, filter, &chosenFilter);
        if (chosen.isEmpty())
            return false;
        const QString path = withExtension(chosen, chosenFilter);
        const QFileInfo target(path);
        // Laid out left to right inside the right-to-left message, so its slashes stay in place.
        const QString shownPath = QChar(0x202A) + QDir::toNativeSeparators(target.absoluteFilePath()) + QChar(0x202C);
        // A file of that name is replaced only when the user says so; otherwise the dialog again.
        if (target.exists() && !target.isDir()
            && !MessageBoxes::Question(
                QStringLiteral("فايل «%1» وجود دارد.\nآيا ميخواهيد آن را جايگزين نماييد؟").arg(shownPath)))
            continue;
        QString failure;
        try {
            failure = !picture.isNull() && keepsFormat(originalFile, path) ? writeOriginal(originalFile, path)
                                                                           : writePicture(picture, path);
        } catch (const std::exception& error) {
            failure = QString::fromLocal8Bit(error.what());
        }
        if (failure.isEmpty())
            return true;
        MessageBoxes::Notice(QStringLiteral("خطا در ذخيره سازي\n%1\n%2").arg(shownPath, failure));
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
