/*
 * Checks the arithmetic in both directions against worked cases: native value to scale, and scale
 * to native, once snapped to a control's step and once continuous. Qt Test runs a test function
 * once for each row of the function that shares its name plus _data; the columns are fetched by
 * name and the result is compared with the expected one. The tables and the round trip over the
 * whole scale pin down rounding and clamping, so a change to either fails here.
 */
#include "hardware/nativecameracontrols.h"
#include "hardware/nativescale.h"

#include <QtTest/QtTest>

#include <cmath>

// The mapping between native control ranges and the 0..1000 scale, which
// every back end uses for reads, writes and restores.
class TestNativeScale : public QObject
{
    Q_OBJECT

private slots:
    void normalizesNativeValues_data();
    void normalizesNativeValues();
    void convertsToNativeValuesOnTheStep_data();
    void convertsToNativeValuesOnTheStep();
    void writtenValueReadsBackUnchangedOnFineRange();
    void convertsToContinuousNativeValues_data();
    void convertsToContinuousNativeValues();
};

// Expected values are (native - minimum) / (maximum - minimum) * 1000, rounded and held within
// 0..1000. The qint64 casts are needed because the streamed type must match the column's exactly,
// and a bare 500 is an int.
void TestNativeScale::normalizesNativeValues_data()
{
    QTest::addColumn<double>("native");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("middle of symmetric range") << 0.0 << -64.0 << 64.0 << qint64(500);
    QTest::newRow("fraction rounds down") << 63.0 << -64.0 << 64.0 << qint64(992);
    QTest::newRow("fraction rounds up") << 128.0 << 0.0 << 255.0 << qint64(502);
    // 1 / 2000 * 1000 is exactly 0.5, which must become 1 and not the even neighbour 0.
    QTest::newRow("half rounds away from zero") << 1.0 << 0.0 << 2000.0 << qint64(1);
    QTest::newRow("lower end") << 3.0 << 3.0 << 2047.0 << qint64(0);
    QTest::newRow("upper end") << 2047.0 << 3.0 << 2047.0 << qint64(1000);
    QTest::newRow("below range") << -80.0 << -64.0 << 64.0 << qint64(0);
    QTest::newRow("above range") << 70.0 << -64.0 << 64.0 << qint64(1000);
    QTest::newRow("two-value range") << 1.0 << 0.0 << 1.0 << qint64(1000);
    // The span is 4294967295, so subtracting the ends as 32-bit integers would overflow.
    QTest::newRow("widest 32-bit range") << 0.0 << double(INT32_MIN) << double(INT32_MAX) << qint64(500);
    QTest::newRow("fractional range") << 0.25 << 0.0 << 1.0 << qint64(250);
    // NaN compares false with both ends, so clamping by plain comparisons would let it through to
    // the integer conversion, which is undefined for it.
    QTest::newRow("value not a number") << std::nan("") << 0.0 << 1.0 << qint64(0);
}

void TestNativeScale::normalizesNativeValues()
{
    QFETCH(double, native);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(qint64, expected);
    QCOMPARE(normalizedFromNative(native, minimum, maximum), expected);
}

// The offset from the minimum is rounded to a whole number of steps, then added to the minimum.
void TestNativeScale::convertsToNativeValuesOnTheStep_data()
{
    QTest::addColumn<qint64>("normalized");
    QTest::addColumn<qint64>("minimum");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("middle, half rounds up") << qint64(500) << qint64(0) << qint64(255) << qint64(1)
                                            << qint64(128);
    QTest::newRow("symmetric range") << qint64(992) << qint64(-64) << qint64(64) << qint64(1)
                                     << qint64(63);
    QTest::newRow("zero is the minimum") << qint64(0) << qint64(-64) << qint64(64) << qint64(1)
                                         << qint64(-64);
    QTest::newRow("thousand is the maximum") << qint64(1000) << qint64(-64) << qint64(64)
                                             << qint64(1) << qint64(64);
    QTest::newRow("below the scale clamps") << qint64(-5) << qint64(10) << qint64(20) << qint64(1)
                                            << qint64(10);
    QTest::newRow("above the scale clamps") << qint64(2000) << qint64(10) << qint64(20) << qint64(1)
                                            << qint64(20);
    // Half of the span is 1850, or 185 steps of 10, and 2800 + 1850 = 4650.
    QTest::newRow("steps count from the minimum") << qint64(500) << qint64(2800) << qint64(6500)
                                                  << qint64(10) << qint64(4650);
    QTest::newRow("nearest step below") << qint64(330) << qint64(0) << qint64(100) << qint64(4)
                                        << qint64(32);
    QTest::newRow("nearest step above") << qint64(350) << qint64(0) << qint64(100) << qint64(4)
                                        << qint64(36);
    // The offset 34 is 8.5 steps and goes up to 9, which is 36; the two rows above have 8.25 and
    // 8.75 steps.
    QTest::newRow("half a step rounds away from zero") << qint64(340) << qint64(0) << qint64(100)
                                                       << qint64(4) << qint64(36);
    // 2499.5 is 1249.75 steps, so 1250 steps and 1 + 2500 = 2501. Counting from 0 would give an
    // even number, off this control's grid.
    QTest::newRow("odd minimum") << qint64(500) << qint64(1) << qint64(5000) << qint64(2)
                                 << qint64(2501);
    // 255 is 25.5 steps; 26 steps would be 260, past the maximum, so the last step that fits is
    // used. Clamping to 255 would leave the grid.
    QTest::newRow("last step short of the maximum stays in range")
            << qint64(1000) << qint64(0) << qint64(255) << qint64(10) << qint64(250);
    QTest::newRow("step wider than the range") << qint64(1000) << qint64(0) << qint64(5)
                                               << qint64(10) << qint64(0);
    QTest::newRow("step of zero counts as one") << qint64(500) << qint64(0) << qint64(10)
                                                << qint64(0) << qint64(5);
}

void TestNativeScale::convertsToNativeValuesOnTheStep()
{
    QFETCH(qint64, normalized);
    QFETCH(qint64, minimum);
    QFETCH(qint64, maximum);
    QFETCH(qint64, step);
    QFETCH(qint64, expected);
    QCOMPARE(steppedNativeFromNormalized(normalized, minimum, maximum, step), expected);
}

void TestNativeScale::writtenValueReadsBackUnchangedOnFineRange()
{
    // Presets rely on this: a value written and read back at the next open is the same.
    for (qint64 value = normalizedMinimum; value <= normalizedMaximum; ++value) {
        // One scale unit is 10 native units here: 750 gives 2500, which gives 750 again. On 0..255
        // this cannot hold, since 1 becomes 0.255, rounds to 0 and reads back as 0.
        const qint64 native = steppedNativeFromNormalized(value, -5000, 5000, 1);
        QCOMPARE(normalizedFromNative(native, -5000, 5000), value);
    }
}

void TestNativeScale::convertsToContinuousNativeValues_data()
{
    QTest::addColumn<qint64>("normalized");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("expected");

    QTest::newRow("middle of symmetric range") << qint64(500) << -64.0 << 64.0 << 0.0;
    QTest::newRow("zero is the minimum") << qint64(0) << -64.0 << 64.0 << -64.0;
    QTest::newRow("thousand is the maximum") << qint64(1000) << -64.0 << 64.0 << 64.0;
    QTest::newRow("no snapping to whole numbers") << qint64(1) << 0.0 << 255.0 << 0.255;
    QTest::newRow("below the scale clamps") << qint64(-5) << 10.0 << 20.0 << 10.0;
    QTest::newRow("above the scale clamps") << qint64(2000) << 10.0 << 20.0 << 20.0;
}

void TestNativeScale::convertsToContinuousNativeValues()
{
    QFETCH(qint64, normalized);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, expected);
    // QCOMPARE allows doubles a relative tolerance, which leaves no room around 0, so the middle
    // of -64..64 has to come out as exactly 0.
    QCOMPARE(continuousNativeFromNormalized(normalized, minimum, maximum), expected);
}

QTEST_APPLESS_MAIN(TestNativeScale)

#include "tst_nativescale.moc"
