/*
 * Checks the rule that tells a system sleep from a mere delay by comparing how far two clocks
 * advanced between the same two readings. Table rows feed made-up advances straight to
 * sleptBetweenReadings. The last test takes two real readings 20 ms apart and passes their
 * differences through the same function, so the live clocks must satisfy the rule too.
 */
#include "app/systemwake.h"

#include <QtTest>

class TestSystemWake : public QObject
{
    Q_OBJECT

private slots:
    void sleepIsTheClockThatStopsFallingBehind_data();
    void sleepIsTheClockThatStopsFallingBehind();
    void clocksReadTogetherShowNoSleep();
};

void TestSystemWake::sleepIsTheClockThatStopsFallingBehind_data()
{
    QTest::addColumn<qint64>("awakeMs");
    QTest::addColumn<qint64>("sinceBootMs");
    QTest::addColumn<bool>("slept");

    QTest::newRow("awake") << qint64(2000) << qint64(2000) << false;
    QTest::newRow("a late timer") << qint64(4500) << qint64(4500) << false;
    QTest::newRow("read a moment apart") << qint64(2000) << qint64(2001) << false;
    // The limit is a lead of one second, inclusive: 2999 - 2000 = 999 ms still counts as awake,
    // while the next row's 3000 - 2000 = 1000 ms counts as sleep.
    QTest::newRow("suspended under a second") << qint64(2000) << qint64(2999) << false;
    QTest::newRow("suspended a second") << qint64(2000) << qint64(3000) << true;
    QTest::newRow("asleep for a few seconds") << qint64(2000) << qint64(7000) << true;
    QTest::newRow("asleep overnight") << qint64(1500) << qint64(8 * 3600 * 1000) << true;
}

void TestSystemWake::sleepIsTheClockThatStopsFallingBehind()
{
    QFETCH(qint64, awakeMs);
    QFETCH(qint64, sinceBootMs);
    QFETCH(bool, slept);
    QCOMPARE(sleptBetweenReadings(awakeMs, sinceBootMs), slept);
}

void TestSystemWake::clocksReadTogetherShowNoSleep()
{
    // Two clocks of one source: neither runs back, and between two readings
    // they agree (a wall clock among them would be decades off).
    const SleepClocks first = readSleepClocks();
    QTest::qWait(20);
    const SleepClocks second = readSleepClocks();
    QVERIFY(second.awakeMs >= first.awakeMs);
    QVERIFY(second.sinceBootMs >= first.sinceBootMs);
    QVERIFY(!sleptBetweenReadings(second.awakeMs - first.awakeMs, second.sinceBootMs - first.sinceBootMs));
}

QTEST_GUILESS_MAIN(TestSystemWake)
#include "tst_systemwake.moc"
