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

// "1920x1080@30 YUYV", "1280x720@5-30 MJPEG", "640x480@30" (pixel format unknown to Qt).
FormatTraits traits(const QString &text)
{
    static const QHash<QString, QVideoFrameFormat::PixelFormat> pixelFormats{
        { QStringLiteral("YUYV"), QVideoFrameFormat::Format_YUYV },
        { QStringLiteral("NV12"), QVideoFrameFormat::Format_NV12 },
        { QStringLiteral("MJPEG"), QVideoFrameFormat::Format_Jpeg },
    };
    const QString size = text.section(QLatin1Char('@'), 0, 0);
    const QString rates = text.section(QLatin1Char('@'), 1).section(QLatin1Char(' '), 0, 0);
    FormatTraits format;
    format.resolution = QSize(size.section(QLatin1Char('x'), 0, 0).toInt(), size.section(QLatin1Char('x'), 1).toInt());
    format.minFrameRate = rates.section(QLatin1Char('-'), 0, 0).toFloat();
    format.maxFrameRate = rates.section(QLatin1Char('-'), -1).toFloat();
    format.pixelFormat = pixelFormats.value(text.section(QLatin1Char(' '), 1), QVideoFrameFormat::Format_Invalid);
    return format;
}

QList<FormatTraits> traitsList(const QStringList &texts)
{
    QList<FormatTraits> list;
    for (const QString &text : texts)
        list.append(traits(text));
    return list;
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
    void automaticChoiceIsTheLargestPictureAt30Fps_data();
    void automaticChoiceIsTheLargestPictureAt30Fps();
    void rowsThatReadAlikeNameWhatTellsThemApart_data();
    void rowsThatReadAlikeNameWhatTellsThemApart();

    void listRunsFromLargestToSmallest_data();
    void listRunsFromLargestToSmallest();
    void formatsDifferingOnlyInPixelFormatKeepTheirOwnRows();
    void automaticRowAppliesTheRecommendedFormat_data();
    void automaticRowAppliesTheRecommendedFormat();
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

void TestFormats::automaticChoiceIsTheLargestPictureAt30Fps_data()
{
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<int>("chosen"); // index into formats, -1 for none

    QTest::newRow("30 fps beats a larger slow picture")
            << QStringList{ "3840x2160@15 YUYV", "1920x1080@30 MJPEG", "1280x720@30 YUYV" } << 1;
    QTest::newRow("4K at 30 fps")
            << QStringList{ "1280x720@30 YUYV", "3840x2160@30 NV12", "320x180@30 YUYV" } << 1;
    QTest::newRow("29.97 counts as 30") << QStringList{ "1280x720@60 YUYV", "1920x1080@29.97 YUYV" } << 1;
    QTest::newRow("a range counts by its maximum") << QStringList{ "1280x720@30 YUYV", "1920x1080@5-30 YUYV" } << 1;
    QTest::newRow("one size: the lowest rate that reaches 30")
            << QStringList{ "1920x1080@60 NV12", "1920x1080@30 NV12", "1920x1080@15 NV12" } << 1;
    QTest::newRow("one size and rate: uncompressed before MJPEG")
            << QStringList{ "1920x1080@30 MJPEG", "1920x1080@30 YUYV" } << 1;
    QTest::newRow("alike in every way: the device's first")
            << QStringList{ "1920x1080@30 NV12", "1920x1080@30 YUYV" } << 0;
    QTest::newRow("nothing reaches 30: the fastest")
            << QStringList{ "1920x1080@5 YUYV", "320x240@15 YUYV", "640x480@15 YUYV" } << 2;
    QTest::newRow("25 fps camera: the largest") << QStringList{ "1280x720@25 YUYV", "1920x1080@25 YUYV" } << 1;
    QTest::newRow("no formats") << QStringList{} << -1;
}

void TestFormats::automaticChoiceIsTheLargestPictureAt30Fps()
{
    QFETCH(QStringList, formats);
    QFETCH(int, chosen);
    QCOMPARE(recommendedFormatIndex(traitsList(formats)), qsizetype(chosen));
}

void TestFormats::rowsThatReadAlikeNameWhatTellsThemApart_data()
{
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("unique rows keep the plain label")
            << QStringList{ "1920x1080@30 YUYV", "1920x1080@60 YUYV", "1280x720@30 MJPEG" }
            << QStringList{ "1920 × 1080   30 fps", "1920 × 1080   60 fps", "1280 × 720   30 fps" };
    QTest::newRow("pixel formats tell them apart")
            << QStringList{ "1920x1080@30 YUYV", "1920x1080@30 MJPEG", "1280x720@30 NV12" }
            << QStringList{ "1920 × 1080   30 fps   YUYV", "1920 × 1080   30 fps   MJPEG", "1280 × 720   30 fps" };
    QTest::newRow("29.97 reads as 30")
            << QStringList{ "1920x1080@29.97 YUYV", "1920x1080@30 NV12" }
            << QStringList{ "1920 × 1080   30 fps   YUYV", "1920 × 1080   30 fps   NV12" };
    QTest::newRow("one pixel format: the range of rates")
            << QStringList{ "1920x1080@5-30 YUYV", "1920x1080@15-30 YUYV", "1920x1080@30 NV12" }
            << QStringList{ "1920 × 1080   5–30 fps   YUYV", "1920 × 1080   15–30 fps   YUYV",
                            "1920 × 1080   30 fps   NV12" };
    QTest::newRow("a pixel format Qt does not know has no name")
            << QStringList{ "640x480@30", "640x480@30 YUYV" }
            << QStringList{ "640 × 480   30 fps", "640 × 480   30 fps   YUYV" };
}

void TestFormats::rowsThatReadAlikeNameWhatTellsThemApart()
{
    QFETCH(QStringList, formats);
    QFETCH(QStringList, labels);
    QCOMPARE(distinctFormatLabels(traitsList(formats)), labels);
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
    // The two rows come in either order; each names its own pixel format.
    const QStringList rows = rowTexts(access.formatCombo());
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0), QStringLiteral("自动（推荐）"));
    for (int row : { 1, 2 }) {
        const QCameraFormat format = access.formatCombo()->itemData(row).value<QCameraFormat>();
        const QString name = format.pixelFormat() == QVideoFrameFormat::Format_YUYV ? QStringLiteral("YUYV")
                                                                                    : QStringLiteral("NV12");
        QCOMPARE(rows.at(row), QStringLiteral("1920 × 1080   30 fps   ") + name);
    }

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

void TestFormats::automaticRowAppliesTheRecommendedFormat_data()
{
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QSize>("picture");
    QTest::newRow("largest at 30 fps") << QStringList{ "YUY2:320x180@30", "YUY2:1280x720@30", "YUY2:1920x1080@10" }
                                       << QSize(1280, 720);
    QTest::newRow("nothing at 30 fps: the fastest") << QStringList{ "YUY2:1280x720@10", "YUY2:640x480@15" }
                                                    << QSize(640, 480);
}

void TestFormats::automaticRowAppliesTheRecommendedFormat()
{
    QFETCH(QStringList, formats);
    QFETCH(QSize, picture);
    const QString ready = QStringLiteral("预览正常：%1 × %2").arg(picture.width()).arg(picture.height());
    QVERIFY(plugCameras({ { formatCamera, formats, false, false } }));
    MainWindow window;
    MainWindowTestAccess access{ window };

    // A new session starts on it, with the automatic row current...
    QTRY_COMPARE_WITH_TIMEOUT(access.connectionBadge()->text(), QStringLiteral("●  预览正常"), cameraTimeoutMs);
    QCOMPARE(access.statusLabel()->text(), ready);
    QCOMPARE(access.formatCombo()->currentIndex(), 0);
    QCOMPARE(access.camera()->cameraFormat().resolution(), picture);

    // ...and choosing the automatic row again after another (the largest
    // picture, too slow here) returns to it. The status card may name a frame
    // of the stream before the change; the preview's frames tell.
    const auto shownSize = [&] { return access.preview()->lastVideoFrame().size(); };
    access.formatCombo()->setCurrentIndex(1);
    const QSize largest = access.formatCombo()->itemData(1).value<QCameraFormat>().resolution();
    QVERIFY(largest != picture);
    QTRY_COMPARE_WITH_TIMEOUT(shownSize(), largest, cameraTimeoutMs);
    access.formatCombo()->setCurrentIndex(0);
    QCOMPARE(access.camera()->cameraFormat().resolution(), picture);
    QTRY_COMPARE_WITH_TIMEOUT(shownSize(), picture, cameraTimeoutMs);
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
