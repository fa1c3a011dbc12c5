// The format list: its order and texts, the fallback format, applying a
// choice and the warning when a chosen format shows no picture.

#include "camera/formats.h"
#include "camerafixture.h"
#include "isolatedenvironment.h"

#include <QApplication>

namespace {
const QString formatCamera = QStringLiteral("Format Camera");
const QString deadCamera = QStringLiteral("Dead Camera");
const QString noWarning = QStringLiteral("当前格式没有收到画面，请改回“自动（推荐）”。");

QStringList rowTexts(QComboBox *combo)
{
    QStringList texts;
    for (int row = 0; row < combo->count(); ++row)
        texts.append(combo->itemText(row));
    return texts;
}
} // namespace

class TestFormats : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void labelShowsSizeAndWholeFrameRate_data();
    void labelShowsSizeAndWholeFrameRate();
    void fallbackScorePrefersFullHdAtUpTo30Fps_data();
    void fallbackScorePrefersFullHdAtUpTo30Fps();

    void listRunsFromLargestToSmallest_data();
    void listRunsFromLargestToSmallest();
    void formatsDifferingOnlyInPixelFormatKeepTheirOwnRows();
    void choosingARowWhileStoppedAppliesItQuietly();
    void formatWithoutPictureIsReported_data();
    void formatWithoutPictureIsReported();
};

void TestFormats::init()
{
    clearSettings();
    QVERIFY(unplugAllCameras());
}

void TestFormats::cleanup()
{
    QVERIFY(unplugAllCameras());
}

void TestFormats::labelShowsSizeAndWholeFrameRate_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<float>("rate");
    QTest::addColumn<QString>("label");
    QTest::newRow("29.97") << QSize(1920, 1080) << 29.97f << QStringLiteral("1920 × 1080   30 fps");
    QTest::newRow("15") << QSize(640, 480) << 15.0f << QStringLiteral("640 × 480   15 fps");
    QTest::newRow("59.94") << QSize(1280, 720) << 59.94f << QStringLiteral("1280 × 720   60 fps");
    QTest::newRow("7.5") << QSize(3840, 2160) << 7.5f << QStringLiteral("3840 × 2160   8 fps");
}

void TestFormats::labelShowsSizeAndWholeFrameRate()
{
    QFETCH(QSize, size);
    QFETCH(float, rate);
    QFETCH(QString, label);
    QCOMPARE(cameraFormatLabel(size, rate), label);
}

void TestFormats::fallbackScorePrefersFullHdAtUpTo30Fps_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<float>("rate");
    QTest::addColumn<quint32>("score");
    QTest::newRow("1080p30") << QSize(1920, 1080) << 30.0f << quint32(0);
    QTest::newRow("1080p at exactly 30.5") << QSize(1920, 1080) << 30.5f << quint32(0);
    QTest::newRow("1080p60") << QSize(1920, 1080) << 60.0f << quint32(100000000);
    QTest::newRow("720p30") << QSize(1280, 720) << 30.0f << quint32(1152000);
    QTest::newRow("4K30") << QSize(3840, 2160) << 30.0f << quint32(6220800);
    QTest::newRow("VGA30") << QSize(640, 480) << 30.0f << quint32(1766400);
    QTest::newRow("VGA60") << QSize(640, 480) << 60.0f << quint32(101766400);
}

void TestFormats::fallbackScorePrefersFullHdAtUpTo30Fps()
{
    QFETCH(QSize, size);
    QFETCH(float, rate);
    QFETCH(quint32, score);
    QCOMPARE(stableFormatScore(size, rate), score);
}

void TestFormats::listRunsFromLargestToSmallest_data()
{
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("fallback");

    QTest::newRow("1080p60 first, fallback 1080p30")
            << QStringList{ "YUY2:1280x720@30", "YUY2:1920x1080@30", "YUY2:1920x1080@60" }
            << QStringList{ "自动（推荐）", "1920 × 1080   60 fps", "1920 × 1080   30 fps", "1280 × 720   30 fps" }
            << QStringLiteral("1920 × 1080   30 fps");
    QTest::newRow("4K or 720p: 720p is nearer")
            << QStringList{ "YUY2:3840x2160@30", "YUY2:1280x720@30" }
            << QStringList{ "自动（推荐）", "3840 × 2160   30 fps", "1280 × 720   30 fps" }
            << QStringLiteral("1280 × 720   30 fps");
    QTest::newRow("fast 1080p loses to slow VGA")
            << QStringList{ "YUY2:1920x1080@60", "YUY2:640x480@30" }
            << QStringList{ "自动（推荐）", "1920 × 1080   60 fps", "640 × 480   30 fps" }
            << QStringLiteral("640 × 480   30 fps");
    QTest::newRow("same pixel count, ordered by rate")
            << QStringList{ "YUY2:1280x960@15", "YUY2:1600x768@30" }
            << QStringList{ "自动（推荐）", "1600 × 768   30 fps", "1280 × 960   15 fps" }
            << QStringLiteral("1280 × 960   15 fps"); // equal scores: the device's first
}

void TestFormats::listRunsFromLargestToSmallest()
{
    QFETCH(QStringList, formats);
    QFETCH(QStringList, rows);
    QFETCH(QString, fallback);
    QVERIFY(plugCameras({ { formatCamera, formats, false, false } }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_VERIFY_WITH_TIMEOUT(access.camera(), cameraTimeoutMs);

    QCOMPARE(rowTexts(access.formatCombo()), rows);
    QCOMPARE(access.formatCombo()->currentIndex(), 0);
    QVERIFY(access.formatCombo()->itemData(0).value<QCameraFormat>().isNull());
    QCOMPARE(access.formatLabel(access.stableCameraFormat(cameraNamed(formatCamera))), fallback);
    QVERIFY(access.formatCombo()->isEnabled());
}

void TestFormats::formatsDifferingOnlyInPixelFormatKeepTheirOwnRows()
{
    QVERIFY(plugCameras({ { formatCamera, { "YUY2:1920x1080@30", "NV12:1920x1080@30" }, false, false } }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(rowTexts(access.formatCombo()),
             (QStringList{ "自动（推荐）", "1920 × 1080   30 fps", "1920 × 1080   30 fps" }));

    for (int row : { 1, 2 }) {
        const QCameraFormat wanted = access.formatCombo()->itemData(row).value<QCameraFormat>();
        access.formatCombo()->setCurrentIndex(row);
        QCOMPARE(access.camera()->cameraFormat(), wanted);
        QCOMPARE(access.formatCombo()->findData(QVariant::fromValue(wanted)), row);
        QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    }
    QVERIFY(access.formatCombo()->itemData(1).value<QCameraFormat>().pixelFormat()
            != access.formatCombo()->itemData(2).value<QCameraFormat>().pixelFormat());
}

void TestFormats::choosingARowWhileStoppedAppliesItQuietly()
{
    QVERIFY(plugCameras({ { formatCamera, { "YUY2:640x480@30", "YUY2:1280x720@30" }, false, false } }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    access.previewButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  已停止"), cameraTimeoutMs);

    access.formatCombo()->setCurrentIndex(1);
    QCOMPARE(access.camera()->cameraFormat(), access.formatCombo()->itemData(1).value<QCameraFormat>());
    QVERIFY(!access.camera()->isActive());
    QTest::qWait(3500);
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("摄像头已停止"));
    QVERIFY(!access.camera()->isActive());
}

void TestFormats::formatWithoutPictureIsReported_data()
{
    QTest::addColumn<bool>("stalled");
    QTest::addColumn<int>("row");
    QTest::newRow("live camera, a format") << false << 1;
    QTest::newRow("no picture, a format") << true << 1;
    QTest::newRow("no picture, automatic row") << true << 0;
}

void TestFormats::formatWithoutPictureIsReported()
{
    QFETCH(bool, stalled);
    QFETCH(int, row);
    QVERIFY(plugCameras({ { formatCamera, { "YUY2:640x480@30", "YUY2:1280x720@30" }, false, false } }));
    MainWindow window;
    MainWindowTestAccess access{ window };
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QVERIFY(SimulatedCameras::setStalled(formatCamera, stalled));
    QTest::qWait(500); // frames already on their way still arrive

    WindowTimeline timeline(access.connectionBadge(), access.statusLabel());
    // Row 0 is current: pick another first so the automatic row is a change.
    if (row == 0) {
        const QSignalBlocker blocker(access.formatCombo());
        access.formatCombo()->setCurrentIndex(1);
    }
    access.formatCombo()->setCurrentIndex(row);
    QVERIFY(!access.frameReceived());
    if (stalled) {
        QTRY_VERIFY_WITH_TIMEOUT(timeline.sawStatus(noWarning), cameraTimeoutMs);
        QVERIFY2(timeline.firstTimeOfStatus(noWarning) >= 2950, qPrintable(QString::number(timeline.firstTimeOfStatus(noWarning))));
        QCOMPARE(access.connectionBadge()->text(), QStringLiteral("●  等待画面"));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
        QTest::qWait(3500);
        QVERIFY(!timeline.sawStatus(noWarning));
    }
}

ORVANTA_TEST_MAIN_PREPARED(TestFormats, startWithoutCameras())
#include "tst_formats.moc"
