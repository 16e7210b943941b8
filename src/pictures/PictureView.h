#pragma once
// The picture view used by every picture window: the pictures window's preview, the picture
// editor, the full-screen window and the gallery.

#include "BoundedDecode.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QImage>
#include <functional>
#include <optional>
#include <QPointer>

class QMenu;

/// Shows one picture on a grey (button-face) background, either at a zoom set by fitting it to the
/// view or at its natural size (one picture pixel per screen pixel, scrollable when larger than
/// the view). The zoom is a property of the view: loading another picture keeps it, only the fit
/// operations and showNaturalSize() change it.
///
/// The view keeps one full-size copy of its picture; pictures loaded from a blob stay in the
/// blob's 24-bit layout. What is shown at a zoom other than 1 is scaled once and cached. A picture
/// that came with its original file (a blob that keeps it, or a file opened while the storage
/// setting is `original`) keeps that blob too, handed on by toBlob() unchanged.
///
/// A blob that keeps a JPEG is decoded only as large as the view shows it: libjpeg's half, quarter
/// or eighth that still covers the shown size (a fraction of the work of the whole picture). The
/// whole picture is decoded from the kept blob when it is needed: picture(), or a zoom that shows
/// more than the reduction holds.
class PictureView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit PictureView(QWidget* parent = nullptr);
    ~PictureView() override;

    /// How loadFromBlob() zooms the picture it loads.
    enum class LoadZoom {
        Keep, ///< the zoom (or the whole-picture mode) stays
        FitWidthThenHeight, ///< fitWidthThenHeight() once the picture is in
    };

    /// Replaces the picture with the one held in a picture blob. A blob that is not one (or is
    /// damaged, or over a picture's limits) leaves the view as it was (its zoom too) and returns
    /// false. The decode runs on a worker while the window keeps answering
    /// (BoundedDecode::Wait::Answering); one that does not finish by BoundedDecode::deadline() is
    /// refused the same way, and so is a load overtaken by another picture meanwhile. A kept JPEG is decoded
    /// reduced when the zoom `zoom` gives shows it reduced (see the class).
    bool loadFromBlob(const QByteArray& blob, LoadZoom zoom = LoadZoom::Keep);
    /// Gives the picture's blob when the view needs it; std::nullopt when it cannot be had.
    using BlobSource = std::function<std::optional<QByteArray>()>;
    /// Replaces the picture with its stored preview (PicturePreview) `preview`, of a whole picture
    /// of `wholeSize`: painted at once, as a reduced decode is. The blob is asked of `source` only
    /// when more pixels are shown than the preview holds (then after the preview's first paint),
    /// or when the whole picture, toBlob() or originalFile() is asked for. A preview that cannot be
    /// read, or a size that disagrees with it, leaves the view as it was and returns false.
    bool loadFromPreview(const QByteArray& preview, QSize wholeSize, BlobSource source, LoadZoom zoom = LoadZoom::Keep);
    /// Whether the view shows a stored preview and has not read the picture's blob (yet).
    bool showsPreviewOnly() const { return bool(m_source); }
    /// The picture blob of the view's picture (of an empty view when it has none): the blob that
    /// keeps its original file when it has one, otherwise the raster. Empty only when memory for
    /// it cannot be had.
    QByteArray toBlob() const;
    /// The original picture file behind the view's picture, unchanged; empty when it has none.
    QByteArray originalFile() const;

    /// Replaces the picture with the one in a picture file (PictureFile::open), upright. With the
    /// storage setting `original` the file's bytes are kept for toBlob(). A file that cannot be
    /// read leaves the view as it was and returns false. The zoom is kept. Decoded as
    /// loadFromBlob() decodes, with its deadline.
    bool loadFile(const QString& path);
    /// Writes the picture to a file, the format taken from the extension (PictureFile::write).
    /// Returns false when there is no picture or the file cannot be written.
    bool saveFile(const QString& path) const;

    /// Replaces the picture. The zoom is kept.
    void setPicture(const QImage& picture);
    /// Replaces the picture with one that came from the picture file `originalFile` (kept for
    /// toBlob() and originalFile(); none when empty). The zoom is kept.
    void setPicture(const QImage& picture, const QByteArray& originalFile);
    /// The full-size picture (null when the view is empty). A view that holds a reduced decode
    /// decodes the whole picture first and keeps it; null when memory for it cannot be had.
    QImage picture() const;
    bool hasPicture() const { return !m_picture.isNull(); }
    /// The size of the whole picture (0 x 0 when the view is empty).
    QSize pictureSize() const { return m_pictureSize; }
    /// The size of the pixels the view holds: pictureSize(), or less while it holds a reduced
    /// decode of a kept JPEG.
    QSize decodedSize() const { return m_picture.size(); }
    /// Removes the picture; the view shows only its background.
    void clear();
    /// Shows `text` in the middle of the empty view (a picture that could not be shown says so
    /// there, without a message box at every move through a list). Loading or clearing removes it.
    void showNotice(const QString& text);
    QString notice() const { return m_notice; }

    /// Zooms so the picture's width fills the view. Pictures under 2 pixels wide or high are left
    /// at the zoom they have, and so is an empty view.
    void fitToWidth();
    /// Zooms so the picture's height fills the view, with the same exceptions as fitToWidth().
    void fitToHeight();
    /// The pictures windows' rule: fit to the width, then to the height; the height fit stays, so
    /// a wide picture runs past the view's sides. Pictures are enlarged as well as reduced.
    void fitWidthThenHeight();
    /// Shows the picture at its natural size, with scroll bars when it is larger than the view.
    void showNaturalSize();
    /// Shows the whole picture: a picture larger than the view is reduced until it fits both
    /// sides, a smaller one is shown at its natural size. Unlike the other zooms this is a mode:
    /// the view fits again when it is resized or given another picture, until one of the other
    /// zoom operations is chosen.
    void fitWholePicture();
    /// Whether the view is in the mode of fitWholePicture().
    bool fitsWholePicture() const { return m_fitWhole; }

    /// Shown size over picture size (1 at natural size).
    double zoom() const { return m_zoom; }
    /// The size the picture is shown at (empty when there is no picture).
    QSize shownSize() const;

    /// The menu opened by a right click (or the menu key) on the view; none when null. It is not
    /// opened while the view is hidden. The view does not take ownership.
    void setContextMenu(QMenu* menu);
    QMenu* contextMenu() const;

signals:
    /// The picture was replaced or cleared.
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    QSize sizeHint() const override;

private:
    /// `wholeSize` is the whole picture's size when `picture` is a reduction of it.
    void replacePicture(QImage picture, QByteArray originalBlob = {}, QSize wholeSize = {});
    void setZoom(double zoom, bool scrollable);
    /// The zoom of the whole-picture mode for a picture of `size` in the view as it is.
    double wholePictureZoom(QSize size) const;
    /// The zoom the view will have once a picture of `size` is loaded with `zoom`.
    double zoomAfterLoad(QSize size, LoadZoom zoom) const;
    /// Replaces a reduced decode with the whole picture, decoded from the kept blob; whether the
    /// view holds the whole picture afterwards.
    bool decodeWholePicture(BoundedDecode::Wait wait = BoundedDecode::Wait::Answering) const;
    /// The zoom of the whole-picture mode for the current picture and size.
    void applyWholePictureFit();
    void updateScrollBars();
    /// Where the shown picture's top-left corner lies in the viewport.
    QPoint pictureOrigin() const;
    /// The picture scaled to shownSize(), made on first use after a change.
    const QImage& shownPicture();

    // The pixels held: the whole picture, or a reduction of a kept JPEG (replaced by the whole
    // picture when that is asked for, also by const picture()).
    mutable QImage m_picture;
    QSize m_pictureSize; // of the whole picture
    QByteArray m_originalBlob; // a blob keeping the picture's file, when it came with one
    mutable bool m_wholeFailed = false; // the whole picture could not be decoded from m_originalBlob
    // Shown from a stored preview: where the blob comes from, until it is read (then m_wholeBlob).
    mutable BlobSource m_source;
    mutable QByteArray m_wholeBlob; // a raster blob read from m_source
    /// Reads the blob from m_source once; whether the view has a blob to decode from.
    bool fetchBlob() const;
    /// The whole picture is decoded after the preview's first paint (more pixels are shown).
    bool m_wholeAfterPaint = false;
    mutable bool m_fromPreview = false; // m_picture is the stored preview, not decoded from the blob
    // Counts the pictures loaded: a decode waited for is dropped when another came in meanwhile.
    quint64 m_loadTicket = 0;
    double m_zoom = 1.0;
    bool m_scrollable = true;
    bool m_fitWhole = false;
    QString m_notice; // shown while the view holds no picture
    QImage m_scaled; // cache for a zoom other than 1
    QPointer<QMenu> m_contextMenu;
};
