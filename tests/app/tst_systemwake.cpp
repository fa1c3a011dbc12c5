#include "app/systemwake.h"

#include <QtTest>

class TestSystemWake : public QObject
{
    Q_OBJECT

private slots:
    void sleepIsTheWallClockRunningAhead_data();
    void sleepIsTheWallClockRunningAhead();
};

void TestSystemWake::sleepIsTheWallClockRunningAhead_data()
{
    QTest::addColumn<qint64>("monotonicMs");
    QTest::addColumn<qint64>("wallMs");
    QTest::addColumn<bool>("slept");

    QTest::newRow("awake") << qint64(2000) << qint64(2000) << false;
    QTest::newRow("a late timer") << qint64(4500) << qint64(4500) << false;
    QTest::newRow("clock synchronised forward") << qint64(2000) << qint64(4000) << false;
    QTest::newRow("clock set back an hour") << qint64(2000) << qint64(-3598000) << false;
    QTest::newRow("asleep for a few seconds") << qint64(2000) << qint64(7000) << true;
    QTest::newRow("asleep overnight") << qint64(1500) << qint64(8 * 3600 * 1000) << true;
}

void TestSystemWake::sleepIsTheWallClockRunningAhead()
{
    QFETCH(qint64, monotonicMs);
    QFETCH(qint64, wallMs);
    QFETCH(bool, slept);
    QCOMPARE(sleptBetweenReadings(monotonicMs, wallMs), slept);
}

QTEST_GUILESS_MAIN(TestSystemWake)
#include "tst_systemwake.moc"
