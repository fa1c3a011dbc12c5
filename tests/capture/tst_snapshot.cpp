#include "isolatedenvironment.h"
#include "userfolders.h"
#include "mainwindowtestaccess.h"
#include "preview/videopreviewwidget.h"
#include "smallfilesystem.h"
#include "videoframes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGraphicsView>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QVideoSink>
#include <QtTest>

#include <memory>

namespace {
const QString savedPrefix = QStringLiteral("截图已保存：");

QString picturesFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)).filePath(QStringLiteral("Orvanta"));
}

QString savedPath(const QString &status)
{
    return status.startsWith(savedPrefix) ? QDir::fromNativeSeparators(status.mid(savedPrefix.size())) : QString();
}

// Pixels PNG cannot compress: the file is about as large as the picture.
QImage noiseImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(13);
    for (int y = 0; y < height; ++y)
        random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), width);
    return image;
}
} // namespace

class TestSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void nothingIsWrittenBeforeAFrame();
    void pngIsWhatThePreviewShows_data();
    void pngIsWhatThePreviewShows();
    void folderThatCannotBeCreatedIsReported();
    void failedWriteLeavesNoPicture_data();
    void failedWriteLeavesNoPicture();
    void closingTheWindowFinishesASnapshotBeingWritten();

private:
    std::unique_ptr<MainWindow> window;
    QString picturesParent;
};

void TestSnapshot::initTestCase()
{
    SKIP_UNLESS_USER_FOLDERS_ARE_ISOLATED();
}

void TestSnapshot::cleanupTestCase()
{
    // The isolated home outlives the run; what the tests wrote goes with it.
    removeUserFolders();
}

void TestSnapshot::init()
{
    clearSettings();
    QDir(picturesFolder()).removeRecursively();
    picturesParent = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestSnapshot::cleanup()
{
    window.reset();
    if (QFileInfo(picturesParent).isFile())
        QFile::remove(picturesParent);
}

void TestSnapshot::nothingIsWrittenBeforeAFrame()
{
    MainWindowTestAccess access{ *window };
    access.takeSnapshot();
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("截图失败：当前还没有可用画面"));
    QVERIFY(!QFileInfo::exists(picturesFolder()));

    // A frame that has come and gone (the session was released) is no frame.
    access.preview()->videoSink()->setVideoFrame(videoFrameFromImage(quadrantImage(64, 48)));
    access.preview()->clearFrame();
    access.statusLabel()->clear();
    access.takeSnapshot();
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("截图失败：当前还没有可用画面"));
    QVERIFY(!QFileInfo::exists(picturesFolder()));
}

void TestSnapshot::pngIsWhatThePreviewShows_data()
{
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<bool>("flipped");
    QTest::addColumn<int>("rotationRow");
    QTest::addColumn<QSize>("size");
    QTest::newRow("plain") << false << false << 0 << QSize(640, 480);
    QTest::newRow("mirrored") << true << false << 0 << QSize(640, 480);
    QTest::newRow("turned 90") << false << false << 1 << QSize(480, 640);
    // With one of mirror and flip at a quarter turn, the snapshot still shows
    // what the preview shows.
    QTest::newRow("turned 90, mirrored") << true << false << 1 << QSize(480, 640);
    QTest::newRow("turned 270, flipped") << false << true << 3 << QSize(480, 640);
    QTest::newRow("turned 180, mirrored and flipped") << true << true << 2 << QSize(640, 480);
}

void TestSnapshot::pngIsWhatThePreviewShows()
{
    QFETCH(bool, mirrored);
    QFETCH(bool, flipped);
    QFETCH(int, rotationRow);
    QFETCH(QSize, size);

    MainWindowTestAccess access{ *window };
    access.mirrorCheck()->setChecked(mirrored);
    access.flipCheck()->setChecked(flipped);
    access.rotationCombo()->setCurrentIndex(rotationRow);
    access.preview()->videoSink()->setVideoFrame(videoFrameFromImage(quadrantImage(640, 480)));

    access.takeSnapshot();
    QTRY_VERIFY_WITH_TIMEOUT(!savedPath(access.statusLabel()->text()).isEmpty(), 10000);

    // The whole path: the Orvanta folder under the pictures folder and the
    // time-stamped name with its fixed prefix.
    const QString path = savedPath(access.statusLabel()->text());
    QCOMPARE(QDir::toNativeSeparators(path), access.statusLabel()->text().mid(savedPrefix.size()));
    QCOMPARE(QFileInfo(path).absolutePath(), picturesFolder());
    QVERIFY2(QRegularExpression(QStringLiteral("^截图_\\d{8}_\\d{6}_\\d{3}\\.png$"))
                     .match(QFileInfo(path).fileName())
                     .hasMatch(),
             qPrintable(path));

    QImage png;
    QVERIFY(png.load(path, "PNG"));
    QCOMPARE(png.size(), size);

    QGraphicsView *view = access.preview()->findChild<QGraphicsView *>();
    QImage screenshot;
    QRect area;
    QTRY_VERIFY_WITH_TIMEOUT((screenshot = view->viewport()->grab().toImage(),
                              area = pictureArea(screenshot), area.width() > 100),
                             5000);
    QCOMPARE(quadrantColours(png, png.rect()), quadrantColours(screenshot, area));
}

void TestSnapshot::folderThatCannotBeCreatedIsReported()
{
    MainWindowTestAccess access{ *window };
    // A regular file where the pictures folder should be: creating a folder
    // below it fails whatever the user's rights.
    QDir().mkpath(QFileInfo(picturesParent).absolutePath());
    QDir(picturesParent).removeRecursively();
    QFile blocker(picturesParent);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    access.preview()->videoSink()->setVideoFrame(videoFrameFromImage(quadrantImage(64, 48)));
    access.takeSnapshot();
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("截图失败：无法创建图片保存目录"));
    QVERIFY(QFileInfo(picturesParent).isFile());
}

void TestSnapshot::failedWriteLeavesNoPicture_data()
{
    QTest::addColumn<qint64>("bytesLeft");
    QTest::newRow("no room at all") << qint64(0);
    // Room for the start of the PNG, not for all of it.
    QTest::newRow("room for part of the picture") << qint64(64 * 1024);
}

void TestSnapshot::failedWriteLeavesNoPicture()
{
    QFETCH(qint64, bytesLeft);
    SmallFileSystem disk(picturesFolder(), 512 * 1024);
    SKIP_UNLESS_MOUNTED(disk);
    QVERIFY(disk.fill(bytesLeft));

    MainWindowTestAccess access{ *window };
    access.preview()->videoSink()->setVideoFrame(videoFrameFromImage(noiseImage(640, 480)));
    access.takeSnapshot();
    QTRY_COMPARE_WITH_TIMEOUT(access.statusLabel()->text(), QStringLiteral("截图失败：无法写入文件"), 10000);
    // Neither an empty nor a cut PNG, nor the temporary file it was written to.
    QCOMPARE(QDir(picturesFolder()).entryList(QDir::Files), QStringList());
}

void TestSnapshot::closingTheWindowFinishesASnapshotBeingWritten()
{
    MainWindowTestAccess access{ *window };
    access.preview()->videoSink()->setVideoFrame(videoFrameFromImage(quadrantImage(3840, 2160)));
    access.rotationCombo()->setCurrentIndex(1);
    access.takeSnapshot();
    window.reset();

    const QStringList written = QDir(picturesFolder()).entryList({ QStringLiteral("*.png") }, QDir::Files);
    QCOMPARE(written.size(), 1);
    QImage png;
    QVERIFY(png.load(QDir(picturesFolder()).filePath(written.first()), "PNG"));
    QCOMPARE(png.size(), QSize(2160, 3840));
}

ORVANTA_TEST_MAIN_PREPARED(TestSnapshot, SmallFileSystem::prepareProcess())
#include "tst_snapshot.moc"
