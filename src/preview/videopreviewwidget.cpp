#include "videopreviewwidget.h"

#include "app/mediabackend.h"

#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QGraphicsView>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QResizeEvent>
#include <QTransform>
#include <QVBoxLayout>
#include <QVideoSink>

namespace {
constexpr int cardBorderWidth = 1;
constexpr int cardCornerRadius = 12;

// The view of the picture. Its viewport is opaque and paints the card colour
// itself: a styled, see-through viewport had the card's rounded background
// and border painted again beneath every frame, the largest share of a small
// frame's cost. The viewport is cut to the inside of the rounded border, so
// the card's corners are still those the theme draws.
class PreviewGraphicsView : public QGraphicsView
{
public:
    using QGraphicsView::QGraphicsView;

protected:
    void drawBackground(QPainter *painter, const QRectF &rect) override
    {
        // The card colour the style sheet gave the viewport.
        painter->fillRect(rect, viewport()->palette().brush(viewport()->backgroundRole()));
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QGraphicsView::resizeEvent(event);
        const int innerRadius = cardCornerRadius - cardBorderWidth;
        QPainterPath inside;
        inside.addRoundedRect(QRectF(viewport()->rect()), innerRadius, innerRadius);
        viewport()->setMask(QRegion(inside.toFillPolygon().toPolygon()));
    }
};
} // namespace

int normalizedRotation(int degrees)
{
    const int remainder = degrees % 360;
    return remainder < 0 ? remainder + 360 : remainder;
}

VideoPreviewWidget::VideoPreviewWidget(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(720, 480);

    scene = new QGraphicsScene(this);

    videoItem = new QGraphicsVideoItem;
    videoItem->setAspectRatioMode(Qt::KeepAspectRatio);
    scene->addItem(videoItem);

    view = new PreviewGraphicsView(scene, this);
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet(QStringLiteral("background: #e9ebef; border: %1px solid #d2d2d7; border-radius: %2px;")
                                .arg(cardBorderWidth)
                                .arg(cardCornerRadius));
    view->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);

    connect(videoItem->videoSink(), &QVideoSink::videoFrameChanged, this, &VideoPreviewWidget::handleFrame);
    connect(videoItem, &QGraphicsVideoItem::nativeSizeChanged, this, &VideoPreviewWidget::fitVideo);
}

QVideoSink *VideoPreviewWidget::videoSink() const
{
    return videoItem->videoSink();
}

void VideoPreviewWidget::handleFrame(const QVideoFrame &frame)
{
    if (!frame.isValid()) {
        if (lastFrame.isValid())
            lastBeforeClear = lastFrame;
        lastFrame = QVideoFrame();
        return;
    }
    if (isRepeatAfterCameraLeft(frame, lastBeforeClear)) {
        // The item has taken the frame already; it goes blank again.
        clearFrame();
        return;
    }
    lastBeforeClear = QVideoFrame();
    lastFrame = frame;
    // Every frame comes through here: a frame of the size the item already
    // has leaves its geometry alone, which spares the scene a geometry change.
    const QSizeF size(frame.width(), frame.height());
    if (videoItem->size() != size)
        videoItem->setSize(size);
    fitVideo();
}

namespace {
// The same order as the preview's transform: mirror and flip act on the
// frame's own axes, then the picture is turned, so the image is what the
// user sees.
QTransform previewTransform(const PreviewOrientation &orientation)
{
    QTransform transform;
    transform.rotate(orientation.rotation, Qt::ZAxis);
    transform.scale(orientation.mirrored ? -1 : 1, orientation.flippedVertically ? -1 : 1);
    return transform;
}
} // namespace

QImage orientedAsPreview(const QImage &image, const PreviewOrientation &orientation)
{
    if (image.isNull())
        return {};
    return image.transformed(previewTransform(orientation), Qt::SmoothTransformation);
}

QImage VideoPreviewWidget::currentImage() const
{
    return orientedAsPreview(lastFrame.toImage(), orientation());
}

QSize VideoPreviewWidget::currentImageSize() const
{
    if (!lastFrame.isValid())
        return {};
    const QRectF frame(QPointF(0, 0), QSizeF(lastFrame.size()));
    return previewTransform(orientation()).mapRect(frame).toAlignedRect().size();
}

QVideoFrame VideoPreviewWidget::lastVideoFrame() const
{
    return lastFrame;
}

PreviewOrientation VideoPreviewWidget::orientation() const
{
    return { mirrored, flippedVertically, rotation };
}

void VideoPreviewWidget::clearFrame()
{
    if (lastFrame.isValid())
        lastBeforeClear = lastFrame;
    lastFrame = QVideoFrame();
    videoItem->videoSink()->setVideoFrame(QVideoFrame());
    scene->setSceneRect(QRectF());
    view->viewport()->update();
}

void VideoPreviewWidget::setMirrored(bool value)
{
    mirrored = value;
    updateTransform();
}

void VideoPreviewWidget::setFlippedVertically(bool value)
{
    flippedVertically = value;
    updateTransform();
}

void VideoPreviewWidget::setRotation(int degrees)
{
    rotation = normalizedRotation(degrees);
    updateTransform();
}

void VideoPreviewWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitVideo();
}

void VideoPreviewWidget::updateTransform()
{
    const QRectF bounds = videoItem->boundingRect();
    const QPointF centre(bounds.x() + bounds.width() * 0.5, bounds.y() + bounds.height() * 0.5);
    QTransform transform;
    transform.translate(centre.x(), centre.y());
    transform.rotate(rotation, Qt::ZAxis);
    transform.scale(mirrored ? -1 : 1, flippedVertically ? -1 : 1);
    transform.translate(-centre.x(), -centre.y());
    videoItem->setTransform(transform, false);
    fitVideo();
}

void VideoPreviewWidget::fitVideo()
{
    const QSizeF nativeSize = videoItem->nativeSize();
    if (nativeSize.width() <= 0 || nativeSize.height() <= 0)
        return;
    const QRectF bounds = videoItem->sceneBoundingRect();
    // fitInView rescales the view twice and repaints the whole viewport even
    // when the result is the same; with the rectangle, the viewport and the
    // view's scale unchanged since the last fit, the picture already fits.
    if (bounds == scene->sceneRect() && view->viewport()->size() == fittedViewportSize
        && view->transform() == fittedTransform)
        return;
    scene->setSceneRect(bounds);
    view->fitInView(scene->sceneRect(), Qt::KeepAspectRatio);
    fittedViewportSize = view->viewport()->size();
    fittedTransform = view->transform();
}
