// The connection badge's text and colour state for each state of the session.

#include "mainwindow/connectionbadge.h"

#include <QtTest>

class TestConnectionBadge : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with the test of the same name without "_data": it runs first, and the
    // test then runs once for each row added here.
    void eachStateHasItsTextAndStyle_data();
    void eachStateHasItsTextAndStyle();
};

void TestConnectionBadge::eachStateHasItsTextAndStyle_data()
{
    // The column types have to match the types fetched in the test. Plain string literals in the
    // rows are stored as QString, so they fit the two text columns.
    QTest::addColumn<ConnectionState>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    QTest::newRow("connecting") << ConnectionState::Connecting << "●  正在连接" << "waiting";
    QTest::newRow("device changed") << ConnectionState::DeviceChanged << "●  设备变化" << "waiting";
    QTest::newRow("starting") << ConnectionState::Starting << "●  正在启动" << "waiting";
    QTest::newRow("waiting for picture") << ConnectionState::WaitingForPicture << "●  等待画面" << "waiting";
    QTest::newRow("stopped") << ConnectionState::Stopped << "●  已停止" << "waiting";
    QTest::newRow("waiting for reconnect") << ConnectionState::WaitingForReconnect << "●  等待重连" << "waiting";
    QTest::newRow("retrying") << ConnectionState::Retrying << "●  正在重试" << "waiting";
    QTest::newRow("preview ready") << ConnectionState::PreviewReady << "●  预览正常" << "ready";
    QTest::newRow("disconnected") << ConnectionState::Disconnected << "●  未连接" << "error";
    QTest::newRow("camera error") << ConnectionState::CameraError << "●  摄像头错误" << "error";
    QTest::newRow("no video") << ConnectionState::NoVideo << "●  无视频画面" << "error";
}

void TestConnectionBadge::eachStateHasItsTextAndStyle()
{
    QFETCH(ConnectionState, state);
    QFETCH(QString, text);
    QFETCH(QString, style);
    // The look is a plain function of the state, so no window or label has to be built to check
    // it.
    const ConnectionBadgeLook look = connectionBadgeLook(state);
    QCOMPARE(look.text, text);
    QCOMPARE(look.style, style);
}

// The guiless main creates a QCoreApplication, which is enough because no widget is made here.
QTEST_GUILESS_MAIN(TestConnectionBadge)
#include "tst_connectionbadge.moc"
