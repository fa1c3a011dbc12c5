// Which media back end the program asks Qt Multimedia for at start-up.

#include "app/mediabackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

class MediaBackendTest : public QObject
{
    Q_OBJECT

private slots:
    void choosesTheBackendOnlyWhereQtsOwnChoiceFails_data();
    void choosesTheBackendOnlyWhereQtsOwnChoiceFails();
};

void MediaBackendTest::choosesTheBackendOnlyWhereQtsOwnChoiceFails_data()
{
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("ffmpegInstalled");
    QTest::addColumn<QString>("chosen");

    // Only Qt 6.4 on Linux needs a choice: later versions pick FFmpeg
    // themselves, and other platforms have one camera back end.
#if defined(Q_OS_LINUX) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    const QString ffmpeg = QStringLiteral("ffmpeg");
#else
    const QString ffmpeg;
#endif
    QTest::newRow("FFmpeg installed") << QString() << true << ffmpeg;
    QTest::newRow("no FFmpeg plugin") << QString() << false << QString();
    QTest::newRow("named by the user") << QStringLiteral("gstreamer") << true << QString();
}

void MediaBackendTest::choosesTheBackendOnlyWhereQtsOwnChoiceFails()
{
    QFETCH(QString, named);
    QFETCH(bool, ffmpegInstalled);
    QFETCH(QString, chosen);

    // Two plugin folders, the FFmpeg plugin (if any) in the second.
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(QDir(second.path()).mkpath(QStringLiteral("multimedia")));
    if (ffmpegInstalled) {
        QFile plugin(second.filePath(QStringLiteral("multimedia/libffmpegmediaplugin.so")));
        QVERIFY(plugin.open(QIODevice::WriteOnly));
    }

    QCOMPARE(startupMediaBackend(named, { first.path(), second.path() }), chosen);
}

QTEST_GUILESS_MAIN(MediaBackendTest)
#include "tst_mediabackend.moc"
