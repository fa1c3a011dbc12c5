#pragma once

#include <QImage>
#include <QSize>
#include <QTransform>
#include <QVideoFrame>
#include <QWidget>

class QGraphicsScene;
class QGraphicsVideoItem;
class QGraphicsView;
class QResizeEvent;
class QVideoSink;

// The preview's view options: what turns a frame into the picture on screen.
struct PreviewOrientation
{
    bool mirrored = false;
    bool flippedVertically = false;
    int rotation = 0; // clockwise degrees, 0..359
};

// The image mirrored, flipped and turned exactly as the preview shows a frame.
// Pure image work: callable from any thread.
QImage orientedAsPreview(const QImage &image, const PreviewOrientation &orientation);

// Shows the live picture scaled to fit, mirrored, flipped and turned in quarter
// turns, and keeps the last frame so it can be handed out as an image.
class VideoPreviewWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VideoPreviewWidget(QWidget *parent = nullptr);

    QVideoSink *videoSink() const;
    QImage currentImage() const;
    // The size of currentImage() without converting the frame; empty without one.
    QSize currentImageSize() const;
    // The last valid frame (a shared handle, no pixels copied), or an invalid frame.
    QVideoFrame lastVideoFrame() const;
    PreviewOrientation orientation() const;
    void clearFrame();

    void setMirrored(bool mirrored);
    void setFlippedVertically(bool flipped);
    void setRotation(int degrees);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void handleFrame(const QVideoFrame &frame);
    void updateTransform();
    void fitVideo();

    QGraphicsScene *scene = nullptr;
    QGraphicsView *view = nullptr;
    QGraphicsVideoItem *videoItem = nullptr;
    QVideoFrame lastFrame;
    // The last valid frame when the picture last went blank (cleared, or an
    // empty frame from the sink), until a newer one arrives: some back ends
    // deliver it once more after the camera left (mediabackend.h).
    QVideoFrame lastBeforeClear;
    bool mirrored = false;
    bool flippedVertically = false;
    int rotation = 0;
    // What the last completed fit saw and made, so an unchanged picture is
    // not refitted.
    QSize fittedViewportSize;
    QTransform fittedTransform;
};

// A rotation in degrees brought into 0..359 (-90 gives 270, 450 gives 90).
int normalizedRotation(int degrees);
