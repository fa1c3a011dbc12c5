#include "isolatedenvironment.h"
#include "preview/videopreviewwidget.h"
#include "videoframes.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QGraphicsView>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtTest>

namespace {
QVideoFrame quadrantFrame(int width = 640, int height = 480)
{
    return videoFrameFromImage(quadrantImage(width, height));
}

QGraphicsView *viewOf(VideoPreviewWidget &widget)
{
    return widget.findChild<QGraphicsView *>();
}

QGraphicsVideoItem *itemOf(VideoPreviewWidget &widget)
{
    return qgraphicsitem_cast<QGraphicsVideoItem *>(viewOf(widget)->scene()->items().value(0));
}
} // namespace

class TestVideoPreviewWidget : public QObject
{
    Q_OBJECT

private slots:
    void rotationIsNormalised_data();
    void rotationIsNormalised();
    void hasNoImageWithoutAFrame();
    void aFrameDeliveredAgainAfterClearingStaysHidden_data();
    void aFrameDeliveredAgainAfterClearingStaysHidden();
    void imageSizeFollowsRotation_data();
    void imageSizeFollowsRotation();
    void imageMatchesWhatThePreviewShows_data();
    void imageMatchesWhatThePreviewShows();
    void setterWithoutVideoChangesOnlyTheItemTransform();
    void resizeKeepsTheWholePictureVisible();
    void keepsItsMinimumSizeAndNeverScrolls();
    void drawsTheRoundedCardAroundThePicture_data();
    void drawsTheRoundedCardAroundThePicture();
};

void TestVideoPreviewWidget::rotationIsNormalised_data()
{
    QTest::addColumn<int>("degrees");
    QTest::addColumn<int>("stored");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("90") << 90 << 90;
    QTest::newRow("270") << 270 << 270;
    QTest::newRow("-90") << -90 << 270;
    QTest::newRow("450") << 450 << 90;
    QTest::newRow("360") << 360 << 0;
    QTest::newRow("-360") << -360 << 0;
    QTest::newRow("-1") << -1 << 359;
    QTest::newRow("719") << 719 << 359;
}

void TestVideoPreviewWidget::rotationIsNormalised()
{
    QFETCH(int, degrees);
    QFETCH(int, stored);
    QCOMPARE(normalizedRotation(degrees), stored);

    // The widget turns the picture by the normalised angle.
    VideoPreviewWidget widget;
    widget.videoSink()->setVideoFrame(quadrantFrame(64, 48));
    widget.setRotation(degrees);
    QImage expected = quadrantImage(64, 48).transformed(QTransform().rotate(stored), Qt::SmoothTransformation);
    QCOMPARE(widget.currentImage().size(), expected.size());
}

void TestVideoPreviewWidget::hasNoImageWithoutAFrame()
{
    VideoPreviewWidget widget;
    QVERIFY(widget.currentImage().isNull());
    QVERIFY(widget.currentImageSize().isEmpty());

    widget.videoSink()->setVideoFrame(quadrantFrame());
    QVERIFY(!widget.currentImage().isNull());
    widget.clearFrame();
    QVERIFY(widget.currentImage().isNull());

    widget.videoSink()->setVideoFrame(quadrantFrame());
    widget.videoSink()->setVideoFrame(QVideoFrame());
    QVERIFY(widget.currentImage().isNull());
}

void TestVideoPreviewWidget::aFrameDeliveredAgainAfterClearingStaysHidden_data()
{
    // Frames "A" (640 x 480) and "B" (320 x 240) given to the sink, and
    // "clear"; the size of what the preview then holds (0 x 0: nothing).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QSize>("shown");

    QTest::newRow("the last frame again") << QStringList{ "A", "clear", "A" } << QSize(0, 0);
    QTest::newRow("again after a second clear") << QStringList{ "A", "clear", "clear", "A" } << QSize(0, 0);
    QTest::newRow("the next session's last frame again")
            << QStringList{ "A", "clear", "B", "clear", "B" } << QSize(0, 0);
    QTest::newRow("a new frame") << QStringList{ "A", "clear", "B" } << QSize(320, 240);
}

// Some back ends hand the sink the last frame once more after the camera has
// left the session; the cleared preview stays blank.
void TestVideoPreviewWidget::aFrameDeliveredAgainAfterClearingStaysHidden()
{
    QFETCH(QStringList, steps);
    QFETCH(QSize, shown);

    const QVideoFrame a = quadrantFrame(640, 480);
    const QVideoFrame b = quadrantFrame(320, 240);
    VideoPreviewWidget widget;
    for (const QString &step : steps) {
        if (step == QStringLiteral("clear"))
            widget.clearFrame();
        else
            widget.videoSink()->setVideoFrame(step == QStringLiteral("A") ? a : b);
    }

    QCOMPARE(widget.currentImage().size(), shown);
    QCOMPARE(widget.videoSink()->videoFrame().isValid(), !shown.isEmpty());
}

void TestVideoPreviewWidget::imageSizeFollowsRotation_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QSize>("size");
    QTest::newRow("0") << 0 << QSize(640, 480);
    QTest::newRow("90") << 90 << QSize(480, 640);
    QTest::newRow("180") << 180 << QSize(640, 480);
    QTest::newRow("270") << 270 << QSize(480, 640);
}

void TestVideoPreviewWidget::imageSizeFollowsRotation()
{
    QFETCH(int, rotation);
    QFETCH(QSize, size);
    VideoPreviewWidget widget;
    widget.setRotation(rotation);
    widget.videoSink()->setVideoFrame(quadrantFrame(640, 480));
    QCOMPARE(widget.currentImage().size(), size);
    // What the diagnostics report reads, without converting the frame.
    QCOMPARE(widget.currentImageSize(), size);
}

void TestVideoPreviewWidget::imageMatchesWhatThePreviewShows_data()
{
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<bool>("flipped");
    QTest::addColumn<int>("rotation");
    for (int rotation : { 0, 90, 180, 270 }) {
        for (bool mirrored : { false, true }) {
            for (bool flipped : { false, true }) {
                QTest::addRow("rotation %d%s%s", rotation, mirrored ? " mirrored" : "", flipped ? " flipped" : "")
                        << mirrored << flipped << rotation;
            }
        }
    }
}

void TestVideoPreviewWidget::imageMatchesWhatThePreviewShows()
{
    QFETCH(bool, mirrored);
    QFETCH(bool, flipped);
    QFETCH(int, rotation);

    VideoPreviewWidget widget;
    widget.resize(800, 600);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    widget.setMirrored(mirrored);
    widget.setFlippedVertically(flipped);
    widget.setRotation(rotation);
    widget.videoSink()->setVideoFrame(quadrantFrame(640, 480));

    const QImage snapshot = widget.currentImage();
    QGraphicsView *view = viewOf(widget);
    QImage screenshot;
    QRect area;
    QTRY_VERIFY_WITH_TIMEOUT((screenshot = view->viewport()->grab().toImage(),
                              area = pictureArea(screenshot), area.width() > 100),
                             5000);

    // The picture fills the view along one axis and keeps its shape.
    QCOMPARE(area.width() > area.height(), snapshot.width() > snapshot.height());
    QCOMPARE(quadrantColours(screenshot, area), quadrantColours(snapshot, snapshot.rect()));
}

void TestVideoPreviewWidget::setterWithoutVideoChangesOnlyTheItemTransform()
{
    VideoPreviewWidget widget;
    QGraphicsView *view = viewOf(widget);
    const QRectF sceneRect = view->scene()->sceneRect();
    const QTransform viewTransform = view->transform();

    widget.setRotation(90);
    widget.setMirrored(true);

    QVERIFY(!itemOf(widget)->transform().isIdentity());
    QCOMPARE(view->scene()->sceneRect(), sceneRect);
    QCOMPARE(view->transform(), viewTransform);
}

void TestVideoPreviewWidget::resizeKeepsTheWholePictureVisible()
{
    VideoPreviewWidget widget;
    widget.resize(800, 600);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    widget.setRotation(90);
    widget.videoSink()->setVideoFrame(quadrantFrame(640, 480));

    for (const QSize &size : { QSize(1200, 500), QSize(730, 900), QSize(720, 480) }) {
        widget.resize(size);
        QCoreApplication::processEvents();
        QGraphicsView *view = viewOf(widget);
        const QRectF shown = view->mapFromScene(view->scene()->sceneRect()).boundingRect();
        const QRectF viewport = view->viewport()->rect();
        QVERIFY2(viewport.adjusted(-1, -1, 1, 1).contains(shown), "the picture must fit the view");
        // Centred, and touching the view on at least one axis.
        QVERIFY(qAbs(shown.center().x() - viewport.center().x()) <= 1.5);
        QVERIFY(qAbs(shown.center().y() - viewport.center().y()) <= 1.5);
        // fitInView keeps a margin of a few pixels.
        QVERIFY2(shown.width() >= viewport.width() - 8 || shown.height() >= viewport.height() - 8,
                 qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(shown.width()).arg(shown.height()).arg(viewport.width()).arg(viewport.height())));
        // Turned a quarter, the 4:3 frame stands upright.
        QVERIFY(shown.height() > shown.width());
    }
}

void TestVideoPreviewWidget::keepsItsMinimumSizeAndNeverScrolls()
{
    VideoPreviewWidget widget;
    QCOMPARE(widget.minimumSize(), QSize(720, 480));
    widget.resize(100, 100);
    QCOMPARE(widget.size(), QSize(720, 480));
    QGraphicsView *view = viewOf(widget);
    QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TestVideoPreviewWidget::drawsTheRoundedCardAroundThePicture_data()
{
    QTest::addColumn<QSize>("widgetSize");
    QTest::addColumn<bool>("withFrame");
    QTest::addColumn<bool>("clearedAfterwards");
    QTest::addColumn<QPointF>("inBar"); // a point beside the picture, as a share of the size
    QTest::addRow("no frame yet") << QSize(800, 600) << false << false << QPointF(0.5, 0.5);
    QTest::addRow("bars left and right") << QSize(1200, 500) << true << false << QPointF(0.05, 0.5);
    QTest::addRow("bars above and below") << QSize(730, 900) << true << false << QPointF(0.5, 0.05);
    QTest::addRow("frame cleared") << QSize(1200, 500) << true << true << QPointF(0.5, 0.5);
}

// The card (background, 1 px border, 12 px corners) stays what the theme
// draws however the picture is painted: the bars beside the picture show the
// card colour, the corners stay round, and a cleared preview leaves no
// picture behind.
void TestVideoPreviewWidget::drawsTheRoundedCardAroundThePicture()
{
    QFETCH(QSize, widgetSize);
    QFETCH(bool, withFrame);
    QFETCH(bool, clearedAfterwards);
    QFETCH(QPointF, inBar);

    QWidget window;
    window.setStyleSheet(QStringLiteral("background: #ffffff;"));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    VideoPreviewWidget widget;
    layout->addWidget(&widget);
    window.resize(widgetSize);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (withFrame)
        widget.videoSink()->setVideoFrame(quadrantFrame(640, 480));
    QTest::qWait(50);
    if (clearedAfterwards)
        widget.clearFrame();
    QTest::qWait(50);

    const QColor card(0xe9, 0xeb, 0xef);
    const QColor border(0xd2, 0xd2, 0xd7);
    const QImage image = widget.grab().toImage();
    const int w = image.width();
    const int h = image.height();
    auto pixel = [&](int x, int y) { return image.pixelColor(x, y); };

    // Straight edges: the border line, then the card.
    QCOMPARE(pixel(w / 2, 0), border);
    QCOMPARE(pixel(0, h / 2), border);
    QCOMPARE(pixel(w - 1, h / 2), border);
    QCOMPARE(pixel(w / 2, h - 1), border);
    QCOMPARE(pixel(int(w * inBar.x()), int(h * inBar.y())), card);
    // Corners: outside the arc the window shows through, inside it the card.
    for (const QPoint &corner : { QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2) })
        QCOMPARE(pixel(corner.x(), corner.y()), QColor(Qt::white));
    for (const QPoint &inside : { QPoint(6, 6), QPoint(w - 7, 6), QPoint(6, h - 7), QPoint(w - 7, h - 7) })
        QCOMPARE(pixel(inside.x(), inside.y()), card);
    // The middle: the picture, or the card when there is none.
    const QColor middle = pixel(w / 2 + 20, h / 2 + 20);
    if (withFrame && !clearedAfterwards)
        QVERIFY2(middle != card, qPrintable(middle.name()));
    else
        QCOMPARE(middle, card);
}

ORVANTA_TEST_MAIN(TestVideoPreviewWidget)
#include "tst_videopreviewwidget.moc"
