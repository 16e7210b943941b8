#include "PictureView.h"

#include "BoundedDecode.h"
#include "PictureBlob.h"
#include "PictureFile.h"
#include "PicturePreview.h"
#include "PictureScaling.h"
#include "PictureStorageKind.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

/// Pictures smaller than this in either side are never fitted.
constexpr int kSmallestFittedSide = 2;

bool tooSmallToFit(QSize size)
{
    return size.width() < kSmallestFittedSide || size.height() < kSmallestFittedSide;
}

/// The size a picture of `size` is shown at with `zoom`: never less than a pixel, so a tiny
/// picture at a small zoom still shows.
QSize shownSizeOf(QSize size, double zoom)
{
    if (size.isEmpty())
        return {};
    if (zoom == 1.0)
        return size;
    return {std::max(1, int(std::lround(size.width() * zoom))), std::max(1, int(std::lround(size.height() * zoom)))};
}

} // namespace

PictureView::PictureView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // A picture has no reading direction: its top-left corner comes first, also in a
    // right-to-left window.
    setLayoutDirection(Qt::LeftToRight);
    setBackgroundRole(QPalette::Button);
    viewport()->setBackgroundRole(QPalette::Button);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

PictureView::~PictureView() = default;

bool PictureView::loadFromBlob(const QByteArray& blob, LoadZoom zoom)
{
    // What the view will show of the new picture, from the size its blob declares (only a hint:
    // the decode checks the blob). A kept JPEG is decoded no larger than that.
    const QSize declared = PictureBlob::declaredSize(blob);
    const QSize shown = declared.isEmpty() ? QSize() : shownSizeOf(declared, zoomAfterLoad(declared, zoom));
    // The 24-bit layout needs no conversion pass; the view scales from it itself. Decoded off the
    // window's thread, waited for at most BoundedDecode::deadline().
    const quint64 ticket = ++m_loadTicket;
    const QPointer<PictureView> self(this);
    std::optional<PictureBlob::Shown> decoded = BoundedDecode::run<PictureBlob::Shown>(
        [blob, shown] { return PictureBlob::decodeForShowing(blob, shown, PictureBlob::PixelLayout::Bgr24); });
    // The view went while it waited, or another picture was loaded meanwhile: that one stays.
    if (!self || ticket != m_loadTicket || !decoded)
        return false;
    // A blob that keeps its file is held on to: shared, not copied.
    replacePicture(std::move(decoded->picture), PictureBlob::keepsOriginal(blob) ? blob : QByteArray(),
                   decoded->wholeSize);
    if (zoom == LoadZoom::FitWidthThenHeight)
        fitWidthThenHeight();
    return true;
}

bool PictureView::loadFromPreview(const QByteArray& preview, QSize wholeSize, BlobSource source, LoadZoom zoom)
{
    std::optional<QImage> small = PicturePreview::decode(preview);
    if (!small || !wholeSize.isValid() || wholeSize.isEmpty() || small->width() > wholeSize.width()
        || small->height() > wholeSize.height())
        return false;
    replacePicture(std::move(*small), {}, wholeSize);
    m_source = std::move(source);
    m_fromPreview = true;
    if (zoom == LoadZoom::FitWidthThenHeight)
        fitWidthThenHeight();
    // More pixels shown than the preview holds: the whole picture follows its first paint.
    m_wholeAfterPaint = !PicturePreview::suffices(m_picture.size(), m_pictureSize, shownSize()) || m_zoom > 1.0;
    return true;
}

bool PictureView::fetchBlob() const
{
    if (!m_source)
        return !m_originalBlob.isEmpty() || !m_wholeBlob.isEmpty();
    const BlobSource source = std::move(m_source);
    m_source = nullptr;
    std::optional<QByteArray> blob = source();
    if (!blob || blob->isEmpty())
        return false;
    if (PictureBlob::keepsOriginal(*blob))
        const_cast<PictureView*>(this)->m_originalBlob = std::move(*blob);
    else
        m_wholeBlob = std::move(*blob);
    return true;
}

QImage PictureView::picture() const
{
    return decodeWholePicture() ? m_picture : QImage();
}

bool PictureView::decodeWholePicture(BoundedDecode::Wait wait) const
{
    if (m_picture.size() == m_pictureSize && !m_fromPreview)
        return true;
    // A whole picture that could not be had once is not tried again at every paint.
    if (m_wholeFailed)
        return false;
    if (!fetchBlob()) {
        m_wholeFailed = true;
        return false;
    }
    const QByteArray blob = m_originalBlob.isEmpty() ? m_wholeBlob : m_originalBlob;
    const quint64 ticket = m_loadTicket;
    const QPointer<const PictureView> self(this);
    std::optional<QImage> whole = BoundedDecode::run<QImage>(
        [blob] { return PictureBlob::decode(blob, PictureBlob::PixelLayout::Bgr24); }, wait);
    if (!self || ticket != m_loadTicket)
        return false;
    if (!whole || whole->size() != m_pictureSize) {
        m_wholeFailed = true;
        return false;
    }
    m_picture = std::move(*whole);
    m_fromPreview = false;
    return true;
}

QByteArray PictureView::toBlob() const
{
    fetchBlob();
    if (!m_originalBlob.isEmpty())
        return m_originalBlob;
    // The blob the picture was read from holds the same picture.
    if (!m_wholeBlob.isEmpty())
        return m_wholeBlob;
    return PictureBlob::encode(m_picture);
}

QByteArray PictureView::originalFile() const
{
    fetchBlob();
    if (m_originalBlob.isEmpty())
        return {};
    return PictureBlob::originalFile(m_originalBlob).value_or(QByteArray());
}

bool PictureView::loadFile(const QString& path)
{
    const quint64 ticket = ++m_loadTicket;
    const QPointer<PictureView> self(this);
    PictureFile::Opened opened = BoundedDecode::open(path);
    if (!self || ticket != m_loadTicket || !opened.ok())
        return false;
    QByteArray original;
    if (PictureStorageKind::mode() == PictureStorageKind::Mode::Original)
        original = PictureBlob::encodeOriginal(opened.bytes, opened.picture.size());
    replacePicture(std::move(opened.picture), std::move(original));
    return true;
}

bool PictureView::saveFile(const QString& path) const
{
    return PictureFile::write(picture(), path);
}

void PictureView::setPicture(const QImage& picture)
{
    replacePicture(picture);
}

void PictureView::setPicture(const QImage& picture, const QByteArray& originalFile)
{
    replacePicture(picture,
                   originalFile.isEmpty() ? QByteArray() : PictureBlob::encodeOriginal(originalFile, picture.size()));
}

void PictureView::clear()
{
    replacePicture(QImage());
}

void PictureView::showNotice(const QString& text)
{
    clear();
    m_notice = text;
    viewport()->update();
}

void PictureView::replacePicture(QImage picture, QByteArray originalBlob, QSize wholeSize)
{
    m_pictureSize = picture.isNull() ? QSize(0, 0) : wholeSize.isValid() ? wholeSize : picture.size();
    m_picture = std::move(picture);
    m_originalBlob = std::move(originalBlob);
    m_source = nullptr;
    m_wholeBlob.clear();
    m_wholeAfterPaint = false;
    m_fromPreview = false;
    m_wholeFailed = false;
    m_notice.clear();
    ++m_loadTicket;
    m_scaled = QImage();
    if (m_fitWhole)
        applyWholePictureFit();
    updateScrollBars();
    viewport()->update();
    emit pictureChanged();
}

void PictureView::fitToWidth()
{
    m_fitWhole = false;
    if (tooSmallToFit(m_pictureSize))
        return;
    setZoom(double(maximumViewportSize().width()) / m_pictureSize.width(), false);
}

void PictureView::fitToHeight()
{
    m_fitWhole = false;
    if (tooSmallToFit(m_pictureSize))
        return;
    setZoom(double(maximumViewportSize().height()) / m_pictureSize.height(), false);
}

void PictureView::fitWidthThenHeight()
{
    fitToWidth();
    fitToHeight();
}

void PictureView::showNaturalSize()
{
    m_fitWhole = false;
    setZoom(1.0, true);
}

void PictureView::fitWholePicture()
{
    m_fitWhole = true;
    applyWholePictureFit();
}

void PictureView::applyWholePictureFit()
{
    setZoom(wholePictureZoom(m_pictureSize), false);
}

double PictureView::wholePictureZoom(QSize size) const
{
    if (tooSmallToFit(size))
        return 1.0;
    const QSize area = maximumViewportSize();
    const double fit = std::min(double(area.width()) / size.width(), double(area.height()) / size.height());
    return std::min(1.0, fit);
}

double PictureView::zoomAfterLoad(QSize size, LoadZoom zoom) const
{
    // As fitWidthThenHeight(): the height's fit is the one that stays.
    if (zoom == LoadZoom::FitWidthThenHeight)
        return tooSmallToFit(size) ? m_zoom : double(maximumViewportSize().height()) / size.height();
    return m_fitWhole ? wholePictureZoom(size) : m_zoom;
}

void PictureView::setZoom(double zoom, bool scrollable)
{
    if (zoom == m_zoom && scrollable == m_scrollable)
        return;
    if (zoom != m_zoom)
        m_scaled = QImage();
    m_zoom = zoom;
    m_scrollable = scrollable;
    const Qt::ScrollBarPolicy policy = scrollable ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
    updateScrollBars();
    viewport()->update();
}

QSize PictureView::shownSize() const
{
    if (m_picture.isNull())
        return {};
    return shownSizeOf(m_pictureSize, m_zoom);
}

void PictureView::setContextMenu(QMenu* menu)
{
    m_contextMenu = menu;
}

QMenu* PictureView::contextMenu() const
{
    return m_contextMenu;
}

void PictureView::updateScrollBars()
{
    const QSize shown = shownSize();
    const QSize area = viewport()->size();
    horizontalScrollBar()->setRange(0, m_scrollable ? std::max(0, shown.width() - area.width()) : 0);
    verticalScrollBar()->setRange(0, m_scrollable ? std::max(0, shown.height() - area.height()) : 0);
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setPageStep(area.height());
    horizontalScrollBar()->setSingleStep(std::max(1, area.width() / 20));
    verticalScrollBar()->setSingleStep(std::max(1, area.height() / 20));
}

QPoint PictureView::pictureOrigin() const
{
    const QSize shown = shownSize();
    const QSize area = viewport()->size();
    // Smaller than the view: centred. Larger: scrolled, or centred when the view does not scroll.
    auto origin = [this](int shownLength, int areaLength, const QScrollBar* bar) {
        if (shownLength <= areaLength || !m_scrollable)
            return (areaLength - shownLength) / 2;
        return -bar->value();
    };
    return {origin(shown.width(), area.width(), horizontalScrollBar()),
            origin(shown.height(), area.height(), verticalScrollBar())};
}

const QImage& PictureView::shownPicture()
{
    const QSize shown = shownSize();
    // A reduction that does not cover the shown size gives way to the whole picture (when its
    // memory cannot be had, the reduction is enlarged instead).
    // A stored preview is painted first; the whole picture follows that paint.
    if ((m_picture.width() < shown.width() || m_picture.height() < shown.height()) && !m_wholeAfterPaint)
        decodeWholePicture(BoundedDecode::Wait::Blocking);
    if (m_picture.size() == shown)
        return m_picture;
    if (m_scaled.isNull() && !m_picture.isNull())
        m_scaled = PictureScaling::scaled(m_picture, shown);
    return m_scaled;
}

void PictureView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    painter.fillRect(dirty, palette().color(QPalette::Button));
    if (m_picture.isNull()) {
        if (!m_notice.isEmpty())
            painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, m_notice);
        return;
    }

    const QRect target(pictureOrigin(), shownSize());
    const QRect visible = target.intersected(dirty);
    if (visible.isEmpty())
        return;
    // A stored preview that shows fewer pixels than asked for is painted as it is; the whole
    // picture is decoded once this paint is on the screen, and painted then.
    struct WholeAfterPaint {
        PictureView* view;
        ~WholeAfterPaint()
        {
            if (!view->m_wholeAfterPaint)
                return;
            view->m_wholeAfterPaint = false;
            QTimer::singleShot(0, view, [view = view, ticket = view->m_loadTicket] {
                if (ticket != view->m_loadTicket)
                    return;
                if (view->decodeWholePicture()) {
                    view->m_scaled = QImage();
                    view->viewport()->update();
                }
            });
        }
    } wholeAfterPaint{this};
    if (m_zoom > 1.0) {
        // Enlarged: the source is small, so it is drawn scaled straight away, smoothly.
        if (!m_wholeAfterPaint)
            decodeWholePicture(BoundedDecode::Wait::Blocking);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipRect(visible);
        painter.drawImage(QRectF(target), m_picture, QRectF(m_picture.rect()));
        return;
    }
    // Natural size or reduced: draw only the visible part, pixel for pixel.
    const QImage& shown = shownPicture();
    painter.drawImage(visible.topLeft(), shown, visible.translated(-target.topLeft()));
}

void PictureView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_fitWhole)
        applyWholePictureFit();
    updateScrollBars();
}

void PictureView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_contextMenu || !isVisible()) {
        event->ignore();
        return;
    }
    m_contextMenu->popup(event->globalPos());
    event->accept();
}

void PictureView::scrollContentsBy(int, int)
{
    viewport()->update();
}

QSize PictureView::sizeHint() const
{
    return {361, 310};
}
