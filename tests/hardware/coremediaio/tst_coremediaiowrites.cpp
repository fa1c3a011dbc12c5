// How MacCameraControls writes values and automatic modes to CoreMediaIO
// feature controls, driven against the in-memory stand-in.

#include "standinworld.h"

#include "hardware/coremediaio/maccameracontrols.h"
#include "isolatedenvironment.h"

#include <QApplication>
#include <QtTest>

#include <functional>
#include <limits>

using namespace StandInWorld;

namespace {

// These are literal copies of the texts lastError() is expected to return, so a change of wording
// in the messages has to be repeated here. The two refusals inside setValue() have different
// texts, which is how the failure rows tell a refused mode switch from a refused value.
const QString unknownControlText = QString::fromUtf8("找不到该摄像头参数");
const QString manualModeRefusedText = QString::fromUtf8("摄像头拒绝切换到手动模式");
const QString valueRefusedText = QString::fromUtf8("摄像头拒绝该参数值");
const QString noAutomaticModeText = QString::fromUtf8("摄像头不支持该参数的自动模式");
const QString automaticModeRefusedText = QString::fromUtf8("摄像头拒绝切换自动模式");

// The enumerators follow the order in which setValue() talks to the camera: ask whether the mode
// can be set, write the mode, ask whether the value can be set, write the value. Rows carry the
// enumerator as an int, and setValueFailure() casts it back to choose the fault it injects.
enum class ValueFailure {
    ModeSettableQueryFails,
    ModeNoLongerSettable,
    ModeWriteFails,
    ValueSettableQueryFails,
    ValueNoLongerSettable,
    ValueWriteFails
};
// The same idea for setAutomatic(), which has only the mode steps: query, then write. The first
// two cases end after the query, the third after the refused write.
enum class ModeFailure { SettableQueryFails, NoLongerSettable, WriteFails };
// Selects which of the two write methods writeWithoutBindingMakesNoPlatformCall() calls for a row.
enum class Write { Value, Automatic };

// Builds the fault that the tests hand to setFault(). The count limits how often it strikes: with
// failing(1), successEmptiesLastError() sees the first write refused and an identical second write
// accepted. Tests that need the refusal only for a single call leave the default.
Fault failing(int times = -1)
{
    Fault fault;
    fault.status = kCMIOHardwareIllegalOperationError;
    fault.times = times;
    return fault;
}

// Expected traces are written with %1 in place of the object, because the id is known only once
// the control has been added. The list is taken by value, so filling it in does not alter the
// caller's rows. Each line needs its %1, or QString::arg() has nothing to replace and prints a
// warning.
QStringList withObject(QStringList lines, CMIOObjectID object)
{
    for (QString &line : lines)
        line = line.arg(object);
    return lines;
}

// QCOMPARE on two floats is a fuzzy comparison and would accept a value that is off by a rounding
// step. Comparing the bytes as hex text makes the check exact and still prints something readable
// on failure.
QByteArray bitsOf(float value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof(value)).toHex();
}

// Every platform write, in order, as "<selector> <value>", e.g. "fcnv 0.37".
QStringList writeLines()
{
    QStringList lines;
    for (const Call &call : calls()) {
        // Property queries and reads are recorded among the calls too; only writes are kept here.
        // A refused write is still listed, because the attempt reached the platform, so cases that
        // expect a refusal also expect its line.
        if (call.function != Function::SetPropertyData)
            continue;
        // The native value is the one property decoded as Float32; each other selector is read as
        // UInt32. A new float property would need its own branch. QString::number() prints six
        // significant digits, so the Float32 nearest to 0.37 appears as "0.37" and not with its
        // long binary tail.
        const QString value = call.address.mSelector == kCMIOFeatureControlPropertyNativeValue
                ? QString::number(double(writtenAs<Float32>(call)))
                : QString::number(writtenAs<UInt32>(call));
        lines.append(codeText(call.address.mSelector) + QLatin1Char(' ') + value);
    }
    return lines;
}

// A control beyond the twelve, a value set on it, what reaches the camera
// and what the descriptor holds then.
struct OtherWriteCase
{
    const char *name;
    // Adds the control to the camera and may also inject a fault on it. The returned object id
    // lets one case build on another, as "value refused" does with the pan control; the test
    // itself does not use it.
    std::function<CMIOObjectID(CMIOObjectID camera)> add;
    const char *id;
    // In the units of the control, not on the 0 to 1000 scale of the named controls: 45 on pan is
    // written as 45, and 37 on the control with hundredths is written as 0.37.
    qint64 value;
    // In the format of writeLines(), in order. An empty list means the request must be turned down
    // before any write reaches the platform.
    QStringList writes;
    // The descriptor's value after the call, whether it succeeded or not. On a refusal it is the
    // value from before, for example 30 for pan; on success it is what the camera made of the
    // request.
    qint64 held;
    const char *error; // nullptr: accepted
};

// The table is built once and then kept, because the data function hands out only row indexes and
// the test looks the case up again by index. Both have to see the same vector in the same order.
const std::vector<OtherWriteCase> &otherWriteCases()
{
    // These helpers are static so that the lambdas in the table can use them without capturing
    // anything. As plain locals they would have to be captured, and a capture by reference would
    // dangle once this function has returned.
    static const auto pan = [](CMIOObjectID camera) {
        return addControl(camera, featureControl("pan ", -180.0, 180.0, 30.0f));
    };
    static const auto source = [](CMIOObjectID camera) {
        return addSelectorControl(camera, selectorControl("dsrc", { { 7, "Composite" }, { 2, "S-Video" } }, 7));
    };
    static const auto privacy = [](CMIOObjectID camera) {
        return addBooleanControl(camera, booleanControl("prvc", 0));
    };
    // The ids by which the test finds these controls again after opening the camera. They have to
    // match what the backend derives for the added control, so changing the class of a control
    // above means changing its id as well.
    static const char *const panId = "cmio-70616e20-676c6f62-0";
    static const char *const sourceId = "cmio-64737263-676c6f62-0";
    static const char *const privacyId = "cmio-70727663-676c6f62-0";
    static const std::vector<OtherWriteCase> cases{
        { "pan", pan, panId, 45, { "fcnv 45" }, 45, nullptr },
        { "pan beyond its range", pan, panId, 500, { "fcnv 180" }, 180, nullptr },
        { "hundredths on a camera that holds tenths",
          [](CMIOObjectID camera) {
              // The request of 37 is written as 0.37, but a camera with a resolution of 0.1 holds
              // 0.4. The descriptor therefore has to read 40 afterwards and not the 37 that was
              // asked for, which shows that the value is read back after the write.
              FeatureControl control = featureControl("whlv", 0.0, 2.5, 0.25f);
              control.resolution = 0.1;
              return addControl(camera, control);
          },
          "cmio-77686c76-676c6f62-0", 37, { "fcnv 0.37" }, 40, nullptr },
        { "the place found at open writes the value found exactly",
          [](CMIOObjectID camera) { return addControl(camera, featureControl("tilt", -64.0, 64.0, 12.5f)); },
          "cmio-74696c74-676c6f62-0", 13, { "fcnv 12.5" }, 13, nullptr },
        { "automatic mode left first",
          [](CMIOObjectID camera) {
              // The control starts in automatic mode at 20. The value may only be written after
              // the mode has been switched to manual, hence "fcam 0" before "fcnv 30".
              FeatureControl control = featureControl("s2nr", 0.0, 100.0, 20.0f);
              control.hasAutomaticMode = true;
              control.automaticMode = 1;
              return addControl(camera, control);
          },
          "cmio-73326e72-676c6f62-0", 30, { "fcam 0", "fcnv 30" }, 30, nullptr },
        { "value refused",
          [](CMIOObjectID camera) {
              // The fault is set while the control is being added, before the camera is opened. It
              // strikes only writes of the value, so opening still finds the control at 30, and 30
              // is what remains after the refused 45.
              const CMIOObjectID control = pan(camera);
              setFault(control, kCMIOFeatureControlPropertyNativeValue, Operation::SetData, failing());
              return control;
          },
          panId, 45, { "fcnv 45" }, 30, NativeControlMessages::valueRefused },
        { "selector item", source, sourceId, 2, { "scci 2" }, 2, nullptr },
        { "selector item not offered", source, sourceId, 5, {}, 7, NativeControlMessages::valueRefused },
        { "selector item refused",
          [](CMIOObjectID camera) {
              // Item 2 is on offer, so it is written and the camera refuses it. That differs from
              // item 5 in the case above, which is not in the list and must be rejected without a
              // write. Both leave item 7 selected and give the same message.
              const CMIOObjectID control = source(camera);
              setFault(control, kCMIOSelectorControlPropertyCurrentItem, Operation::SetData, failing());
              return control;
          },
          sourceId, 2, { "scci 2" }, 7, NativeControlMessages::valueRefused },
        { "switch on", privacy, privacyId, 1, { "bcvl 1" }, 1, nullptr },
        { "anything above 0 is on", privacy, privacyId, 5, { "bcvl 1" }, 1, nullptr },
        { "switch that can only be read",
          [](CMIOObjectID camera) {
              // The control is still listed although it cannot be set. A write has to fail with
              // its own message, without an attempt on the platform.
              BooleanControl control = booleanControl("prvc", 0);
              control.settable = false;
              return addBooleanControl(camera, control);
          },
          privacyId, 1, {}, 0, NativeControlMessages::notWritable },
    };
    return cases;
}

} // namespace

class TestCoreMediaIOWrites : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void newObjectIsUnbound();
    void destructionPutsNothingBack();

    void valueIsConvertedToNativeUnits_data();
    void valueIsConvertedToNativeUnits();
    void writtenValueReadsBackTheSame();
    void everyScaleValueSurvivesAWriteAndAReopen_data();
    void everyScaleValueSurvivesAWriteAndAReopen();

    void restoreWritesTheNativeValueFoundAtOpen_data();
    void restoreWritesTheNativeValueFoundAtOpen();
    void setValueLeavesAutomaticModeFirst_data();
    void setValueLeavesAutomaticModeFirst();
    void setValueWithoutAutomaticModeWritesOnlyTheValue();
    void setValueFailure_data();
    void setValueFailure();

    void setAutomaticSwitchesTheMode_data();
    void setAutomaticSwitchesTheMode();
    void setAutomaticFailure_data();
    void setAutomaticFailure();

    void namedValueIsHeldAtTheCamerasResolution_data();
    void namedValueIsHeldAtTheCamerasResolution();
    void otherControlsWriteAndReadBack_data();
    void otherControlsWriteAndReadBack();
    void otherControlsRestoreWhatWasFound();

    void writeWithoutBindingMakesNoPlatformCall_data();
    void writeWithoutBindingMakesNoPlatformCall();
    void successEmptiesLastError();

private:
    // A camera with brightness (automatic mode, -64..64 at 0) and gain (no
    // automatic mode, -64..64 at 0), opened.
    void openCamera(UInt32 brightnessMode = 1);

    std::unique_ptr<NativeCameraControls> backend;
    // These two ids are set by openCamera(), and init() does not clear them. A test that does not
    // call it has to set the id itself before use, as namedValueIsHeldAtTheCamerasResolution()
    // does with gain.
    CMIOObjectID brightness = kCMIOObjectUnknown;
    CMIOObjectID gain = kCMIOObjectUnknown;
};

void TestCoreMediaIOWrites::init()
{
    reset();
    backend = createMacCameraControls();
}

void TestCoreMediaIOWrites::openCamera(UInt32 brightnessMode)
{
    const CMIOObjectID camera = addDevice("Cam");
    brightness = addControl(camera, automaticControl("brit", brightnessMode));
    gain = addControl(camera, featureControl("gain", -64.0, 64.0, 0.0f));
    // The first argument is left empty, so the device is found by its name alone.
    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    QCOMPARE(keysOf(backend->controls()), (QList<int>{ Brightness, Gain }));
    // Drops the calls made by opening, so that a trace taken later holds only what the tested
    // write caused.
    clearCalls();
}

// Without a bound camera both writes fail, but with different errors: setValue() does not know the
// control, while setAutomatic() reports that it has no automatic mode. The empty trace shows that
// neither creating the object nor the failed writes touched the platform.
void TestCoreMediaIOWrites::newObjectIsUnbound()
{
    QVERIFY(backend->controls().isEmpty());
    QCOMPARE(backend->lastError(), QString());
    QVERIFY(!backend->setValue(Brightness, 500));
    QCOMPARE(backend->lastError(), unknownControlText);
    QVERIFY(!backend->setAutomatic(Brightness, true));
    QCOMPARE(backend->lastError(), noAutomaticModeText);
    QCOMPARE(trace(), QStringList());
}

// The backend does not undo its writes when it goes away. Gain is opened at 0 and set to 1000,
// which is 64 in native units, and it has to stay at 64 afterwards. The listeners must be gone,
// since they would otherwise refer to a destroyed object.
void TestCoreMediaIOWrites::destructionPutsNothingBack()
{
    openCamera();
    QVERIFY(backend->setValue(Gain, 1000));
    clearCalls();

    backend.reset();

    QCOMPARE(trace(), QStringList());
    QVERIFY(listeners().empty());
    QCOMPARE(control(gain).nativeValue, 64.0f);
}

// The scale 0 to 1000 is spread over the native range, here -64 to 64, so one step is 0.128. For
// example, 992 becomes -64 + 992 * 0.128 = 62.976. The third column is what the descriptor must
// hold afterwards.
void TestCoreMediaIOWrites::valueIsConvertedToNativeUnits_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<float>("native");
    QTest::addColumn<qint64>("recorded");

    QTest::newRow("500") << qint64(500) << 0.0f << qint64(500);
    QTest::newRow("992") << qint64(992) << 62.976f << qint64(992);
    QTest::newRow("0") << qint64(0) << -64.0f << qint64(0);
    QTest::newRow("1") << qint64(1) << -63.872f << qint64(1);
    QTest::newRow("250") << qint64(250) << -32.0f << qint64(250);
    QTest::newRow("1000") << qint64(1000) << 64.0f << qint64(1000);
    // Values outside the scale are accepted and clamped, and the descriptor records the clamped
    // value, not the requested one: 1001 is recorded as 1000 and -1 as 0.
    QTest::newRow("1001") << qint64(1001) << 64.0f << qint64(1000);
    QTest::newRow("2000") << qint64(2000) << 64.0f << qint64(1000);
    // The extremes of qint64 show that the clamping comes before any arithmetic that could
    // overflow.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << 64.0f << qint64(1000);
    QTest::newRow("-1") << qint64(-1) << -64.0f << qint64(0);
    QTest::newRow("-5") << qint64(-5) << -64.0f << qint64(0);
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << -64.0f << qint64(0);
}

void TestCoreMediaIOWrites::valueIsConvertedToNativeUnits()
{
    QFETCH(qint64, value);
    QFETCH(float, native);
    QFETCH(qint64, recorded);

    openCamera();
    QVERIFY(backend->setValue(Gain, value));

    // Exactly one write may reach the camera per call, addressed to gain and four bytes long, the
    // size of a Float32.
    const std::vector<Call> writes = callsTo(Function::SetPropertyData, kCMIOFeatureControlPropertyNativeValue);
    QCOMPARE(writes.size(), std::size_t(1));
    QCOMPARE(writes.front().object, gain);
    QCOMPARE(writes.front().dataSize, UInt32(4));
    // Bit for bit: the written Float32 is the double result rounded once.
    QCOMPARE(bitsOf(writtenAs<Float32>(writes.front())), bitsOf(native));

    const QList<NativeControlDescriptor> descriptors = backend->controls();
    QCOMPARE(descriptorFor(descriptors, Gain)->value, recorded);
    // A write leaves the initial value alone: it stays at what was found at open, native 0, which
    // is the middle of the range and so 500.
    QCOMPARE(descriptorFor(descriptors, Gain)->initialValue, qint64(500));
    QCOMPARE(backend->lastError(), QString());
}

void TestCoreMediaIOWrites::writtenValueReadsBackTheSame()
{
    openCamera();
    QVERIFY(backend->setValue(Gain, 992));
    QCOMPARE(bitsOf(control(gain).nativeValue), bitsOf(62.976f));

    // Opening again rebuilds the descriptors from the camera, so both the value and the initial
    // value must now be 992. The initial value is what the latest open found, not what the camera
    // held at the very start.
    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    const QList<NativeControlDescriptor> descriptors = backend->controls();
    QCOMPARE(descriptorFor(descriptors, Gain)->initialValue, qint64(992));
    QCOMPARE(descriptorFor(descriptors, Gain)->value, qint64(992));
}

// The ranges differ in step size and sign: 0..1 has steps of 0.001, 2800..6500 steps of 3.7, and
// the last lies wholly below zero. The round trip works as long as the rounding of the native
// value to Float32 stays well under half a step.
void TestCoreMediaIOWrites::everyScaleValueSurvivesAWriteAndAReopen_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");

    QTest::newRow("-64..64") << -64.0 << 64.0;
    QTest::newRow("0..255") << 0.0 << 255.0;
    QTest::newRow("0..1") << 0.0 << 1.0;
    QTest::newRow("2800..6500") << 2800.0 << 6500.0;
    QTest::newRow("-10000..-3") << -10000.0 << -3.0;
}

// Goes through the whole scale, including both ends. Reopening before the check matters: the
// initial value then comes from the camera and not from what setValue() remembered. At 2800..6500,
// for example, 486 is written as 4598.2 and has to be read as 486 again.
void TestCoreMediaIOWrites::everyScaleValueSurvivesAWriteAndAReopen()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);

    const CMIOObjectID camera = addDevice("Cam");
    addControl(camera, featureControl("satu", minimum, maximum, float(minimum)));
    QVERIFY(backend->open({}, QStringLiteral("Cam")));

    for (qint64 value = 0; value <= 1000; ++value) {
        QVERIFY(backend->setValue(Saturation, value));
        QVERIFY(backend->open({}, QStringLiteral("Cam")));
        const qint64 readBack = backend->controls().first().initialValue;
        QVERIFY2(readBack == value, qPrintable(QStringLiteral("%1 came back as %2").arg(value).arg(readBack)));
        // The recorded calls are not examined in this test; dropping them in each round keeps the
        // list from growing over 1001 writes and reopenings.
        clearCalls();
    }
}

void TestCoreMediaIOWrites::restoreWritesTheNativeValueFoundAtOpen_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<float>("initial");

    // 4600 K reads as 486, which the scale alone would turn into 4598.2 K.
    QTest::newRow("white balance in kelvin") << 2800.0 << 6500.0 << 4600.0f;
    // 0.1 lies at 500.78 on the scale and is shown as 501, which would be written back as 0.128.
    QTest::newRow("between two scale steps") << -64.0 << 64.0 << 0.1f;
    // 12345 lies at about 188.4 and is shown as 188, which would be written back as about 12320.6.
    QTest::newRow("fine range") << 0.0 << 65535.0 << 12345.0f;
}

void TestCoreMediaIOWrites::restoreWritesTheNativeValueFoundAtOpen()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(float, initial);

    const CMIOObjectID camera = addDevice("Cam");
    FeatureControl balance = featureControl("whbl", minimum, maximum, initial);
    balance.hasAutomaticMode = true;
    const CMIOObjectID whiteBalance = addControl(camera, balance);
    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    const qint64 initialValue = backend->controls().constFirst().initialValue;
    // Moves both the value and the mode away from what was found, so that the restore has to
    // change each of them. The order matters: setValue() switches to manual, so automatic mode has
    // to be turned on after it.
    QVERIFY(backend->setValue(WhiteBalance, 0));
    QVERIFY(backend->setAutomatic(WhiteBalance, true));
    clearCalls();

    QVERIFY(backend->restoreInitialValue(WhiteBalance));

    // Restoring takes the same path as setValue(): leave automatic mode, write the value, read it
    // back. Only the number written differs, since it comes from the native value kept at open and
    // not from the scale.
    QCOMPARE(trace(), withObject({ "settable %1 'fcam'", "set %1 'fcam'", "settable %1 'fcnv'", "set %1 'fcnv'",
                                   "get %1 'fcnv'" },
                                 whiteBalance));
    QCOMPARE(bitsOf(control(whiteBalance).nativeValue), bitsOf(initial));
    QCOMPARE(control(whiteBalance).automaticMode, UInt32(0));
    const NativeControlDescriptor descriptor = backend->controls().constFirst();
    QCOMPARE(descriptor.value, initialValue);
    QVERIFY(!descriptor.automatic);
}

void TestCoreMediaIOWrites::setValueLeavesAutomaticModeFirst_data()
{
    // Both rows expect the same calls. The mode is written as manual even when the camera already
    // is in manual mode, so the write does not rely on the mode the backend remembers.
    QTest::addColumn<uint>("mode");

    QTest::newRow("camera in automatic mode") << 1u;
    QTest::newRow("camera already manual") << 0u;
}

void TestCoreMediaIOWrites::setValueLeavesAutomaticModeFirst()
{
    QFETCH(uint, mode);

    openCamera(mode);
    QVERIFY(backend->setValue(Brightness, 750));

    // What the camera made of the value is read back.
    QCOMPARE(trace(), withObject({ QStringLiteral("settable %1 'fcam'"), QStringLiteral("set %1 'fcam'"),
                                   QStringLiteral("settable %1 'fcnv'"), QStringLiteral("set %1 'fcnv'"),
                                   QStringLiteral("get %1 'fcnv'") },
                                 brightness));
    // Beyond the order of the calls, the form of the mode write is checked: a four-byte UInt32 of
    // 0 with no qualifier.
    const Call modeWrite = callsTo(Function::SetPropertyData, kCMIOFeatureControlPropertyAutomaticManual).front();
    QCOMPARE(modeWrite.dataSize, UInt32(4));
    QCOMPARE(writtenAs<UInt32>(modeWrite), UInt32(0));
    QVERIFY(modeWrite.qualifier.empty());
    QCOMPARE(control(brightness).automaticMode, UInt32(0));
    QCOMPARE(control(brightness).nativeValue, 32.0f);

    const QList<NativeControlDescriptor> descriptors = backend->controls();
    const NativeControlDescriptor *descriptor = descriptorFor(descriptors, Brightness);
    QCOMPARE(descriptor->value, qint64(750));
    QCOMPARE(descriptor->automatic, false);
    // Leaving automatic mode changes the current mode only. The mode found at open is kept, so the
    // row that started in automatic mode still reports it as the initial one.
    QCOMPARE(descriptor->initialAutomatic, mode != 0);
    QCOMPARE(descriptor->supportsAutomatic, true);
}

// Gain has no automatic mode, so the mode property must be neither queried nor written; only the
// three value calls remain.
void TestCoreMediaIOWrites::setValueWithoutAutomaticModeWritesOnlyTheValue()
{
    openCamera();
    QVERIFY(backend->setValue(Gain, 0));
    QCOMPARE(trace(), withObject({ QStringLiteral("settable %1 'fcnv'"), QStringLiteral("set %1 'fcnv'"),
                                   QStringLiteral("get %1 'fcnv'") },
                                 gain));
}

// Each trace ends at the step that fails, because nothing after it may run. If the mode cannot be
// left, the value is not even queried and the camera stays automatic. If the value is refused, the
// switch to manual has already happened and is not undone, hence the 0 in the last column.
void TestCoreMediaIOWrites::setValueFailure_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("expectedTrace");
    QTest::addColumn<uint>("cameraModeAfter"); // the descriptor's mode too

    const QString modeQuery = QStringLiteral("settable %1 'fcam'");
    const QString modeWrite = QStringLiteral("set %1 'fcam'");
    const QString valueQuery = QStringLiteral("settable %1 'fcnv'");
    const QString valueWrite = QStringLiteral("set %1 'fcnv'");

    QTest::newRow("mode settable query fails") << int(ValueFailure::ModeSettableQueryFails) << manualModeRefusedText
                                               << QStringList{ modeQuery } << 1u;
    QTest::newRow("mode no longer settable") << int(ValueFailure::ModeNoLongerSettable) << manualModeRefusedText
                                             << QStringList{ modeQuery } << 1u;
    QTest::newRow("mode write fails") << int(ValueFailure::ModeWriteFails) << manualModeRefusedText
                                      << QStringList{ modeQuery, modeWrite } << 1u;
    QTest::newRow("value settable query fails") << int(ValueFailure::ValueSettableQueryFails) << valueRefusedText
                                                << QStringList{ modeQuery, modeWrite, valueQuery } << 0u;
    QTest::newRow("value no longer settable") << int(ValueFailure::ValueNoLongerSettable) << valueRefusedText
                                              << QStringList{ modeQuery, modeWrite, valueQuery } << 0u;
    QTest::newRow("value write fails") << int(ValueFailure::ValueWriteFails) << valueRefusedText
                                       << QStringList{ modeQuery, modeWrite, valueQuery, valueWrite } << 0u;
}

void TestCoreMediaIOWrites::setValueFailure()
{
    QFETCH(int, failure);
    QFETCH(QString, message);
    QFETCH(QStringList, expectedTrace);
    QFETCH(uint, cameraModeAfter);

    openCamera(1);
    const QStringList before = describe(backend->controls());
    const CMIOObjectPropertySelector mode = kCMIOFeatureControlPropertyAutomaticManual;
    const CMIOObjectPropertySelector value = kCMIOFeatureControlPropertyNativeValue;
    // The fault is put in place only after the camera has been opened. The control is therefore
    // bound as a writable one, and it is the write that meets the changed camera.
    switch (ValueFailure(failure)) {
    case ValueFailure::ModeSettableQueryFails:
        setFault(brightness, mode, Operation::IsSettable, failing());
        break;
    case ValueFailure::ModeNoLongerSettable:
        control(brightness).automaticSettable = false;
        break;
    case ValueFailure::ModeWriteFails:
        setFault(brightness, mode, Operation::SetData, failing());
        break;
    case ValueFailure::ValueSettableQueryFails:
        setFault(brightness, value, Operation::IsSettable, failing());
        break;
    case ValueFailure::ValueNoLongerSettable:
        control(brightness).valueSettable = false;
        break;
    case ValueFailure::ValueWriteFails:
        setFault(brightness, value, Operation::SetData, failing());
        break;
    }

    QVERIFY(!backend->setValue(Brightness, 900));

    QCOMPARE(backend->lastError(), message);
    QCOMPARE(trace(), withObject(expectedTrace, brightness));
    // The descriptor keeps its value; its mode is the camera's, which was
    // already switched to manual when the value was refused.
    QStringList after = before;
    // In the described text the middle of the three numbers is the current mode. It is the only
    // part of the descriptor that may differ after a refused value.
    if (cameraModeAfter == 0)
        after.replaceInStrings(QStringLiteral("automatic 1/1/1"), QStringLiteral("automatic 1/0/1"));
    QCOMPARE(describe(backend->controls()), after);
    QCOMPARE(control(brightness).automaticMode, UInt32(cameraModeAfter));
    // 900 would have been written as 51.2, so the 0 found at open shows that no part of the
    // request reached the value.
    QCOMPARE(control(brightness).nativeValue, 0.0f);
}

// The last two rows ask for the mode the camera is already in. They expect the same query and
// write as a real change, so the request is not skipped as redundant.
void TestCoreMediaIOWrites::setAutomaticSwitchesTheMode_data()
{
    QTest::addColumn<uint>("startMode");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("automatic to manual") << 1u << false;
    QTest::newRow("manual to automatic") << 0u << true;
    QTest::newRow("automatic again") << 1u << true;
    QTest::newRow("manual again") << 0u << false;
}

void TestCoreMediaIOWrites::setAutomaticSwitchesTheMode()
{
    QFETCH(uint, startMode);
    QFETCH(bool, enabled);

    openCamera(startMode);
    // The camera drifts while automatic; the descriptor does not follow it.
    control(brightness).nativeValue = 40.0f;

    QVERIFY(backend->setAutomatic(Brightness, enabled));

    // Only the mode is queried and written. The value is not read back here, unlike after
    // setValue(), which is why the drift to 40 stays unseen.
    QCOMPARE(trace(), withObject({ QStringLiteral("settable %1 'fcam'"), QStringLiteral("set %1 'fcam'") },
                                 brightness));
    const Call write = callsTo(Function::SetPropertyData, kCMIOFeatureControlPropertyAutomaticManual).front();
    QCOMPARE(write.dataSize, UInt32(4));
    QCOMPARE(writtenAs<UInt32>(write), UInt32(enabled ? 1 : 0));
    QCOMPARE(backend->lastError(), QString());

    const QList<NativeControlDescriptor> descriptors = backend->controls();
    const NativeControlDescriptor *descriptor = descriptorFor(descriptors, Brightness);
    QCOMPARE(descriptor->automatic, enabled);
    QCOMPARE(descriptor->initialAutomatic, startMode != 0);
    // A native 40 would show as 813. The descriptor still says 500, the value from open, so
    // switching the mode alone does not refresh it.
    QCOMPARE(descriptor->value, qint64(500));
    QCOMPARE(descriptor->initialValue, qint64(500));
}

void TestCoreMediaIOWrites::setAutomaticFailure_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QStringList>("expectedTrace");

    const QString query = QStringLiteral("settable %1 'fcam'");
    QTest::newRow("settable query fails") << int(ModeFailure::SettableQueryFails) << QStringList{ query };
    QTest::newRow("no longer settable") << int(ModeFailure::NoLongerSettable) << QStringList{ query };
    QTest::newRow("write fails") << int(ModeFailure::WriteFails)
                                 << QStringList{ query, QStringLiteral("set %1 'fcam'") };
}

// Starts in manual mode and asks for automatic mode, so a wrongly recorded success would show up
// as a changed descriptor. Unlike a failed setValue(), a failure here must leave the whole
// description as it was.
void TestCoreMediaIOWrites::setAutomaticFailure()
{
    QFETCH(int, failure);
    QFETCH(QStringList, expectedTrace);

    openCamera(0);
    const QStringList before = describe(backend->controls());
    const CMIOObjectPropertySelector mode = kCMIOFeatureControlPropertyAutomaticManual;
    switch (ModeFailure(failure)) {
    case ModeFailure::SettableQueryFails:
        setFault(brightness, mode, Operation::IsSettable, failing());
        break;
    case ModeFailure::NoLongerSettable:
        control(brightness).automaticSettable = false;
        break;
    case ModeFailure::WriteFails:
        setFault(brightness, mode, Operation::SetData, failing());
        break;
    }

    QVERIFY(!backend->setAutomatic(Brightness, true));

    QCOMPARE(backend->lastError(), automaticModeRefusedText);
    QCOMPARE(trace(), withObject(expectedTrace, brightness));
    QCOMPARE(describe(backend->controls()), before);
    QCOMPARE(control(brightness).automaticMode, UInt32(0));
}

void TestCoreMediaIOWrites::namedValueIsHeldAtTheCamerasResolution_data()
{
    QTest::addColumn<double>("resolution");
    QTest::addColumn<float>("held");
    QTest::addColumn<qint64>("value");

    // 10 on -64..64 asks for -62.72.
    QTest::newRow("any value") << 0.0 << -62.72f << qint64(10);
    // The camera rounds -62.72 to -63. That is one unit above the minimum, or 7.8 on the scale, so
    // the descriptor shows 8 although 10 was asked for.
    QTest::newRow("whole numbers") << 1.0 << -63.0f << qint64(8);
    // The nearest multiple of four is -64, the minimum itself, so the request for 10 ends up as 0.
    QTest::newRow("steps of four") << 4.0 << -64.0f << qint64(0);
}

void TestCoreMediaIOWrites::namedValueIsHeldAtTheCamerasResolution()
{
    QFETCH(double, resolution);
    QFETCH(float, held);
    QFETCH(qint64, value);

    const CMIOObjectID camera = addDevice("Cam");
    FeatureControl control = featureControl("gain", -64.0, 64.0, 0.0f);
    control.resolution = resolution;
    gain = addControl(camera, control);
    QVERIFY(backend->open({}, QStringLiteral("Cam")));

    QVERIFY(backend->setValue(Gain, 10));

    // The backend sends the exact request and leaves the rounding to the camera. The descriptor
    // then takes over what the camera holds, both as the native value and on the scale.
    QCOMPARE(writeLines(), QStringList{ QStringLiteral("fcnv -62.72") });
    QCOMPARE(CoreMediaIOStandIn::control(gain).nativeValue, held);
    const NativeControlDescriptor descriptor = backend->controls().constFirst();
    QCOMPARE(descriptor.nativeValue, double(held));
    QCOMPARE(descriptor.value, value);
}

void TestCoreMediaIOWrites::otherControlsWriteAndReadBack_data()
{
    addCaseRows(otherWriteCases());
}

void TestCoreMediaIOWrites::otherControlsWriteAndReadBack()
{
    QFETCH(int, index);
    const OtherWriteCase &write = otherWriteCases()[std::size_t(index)];

    const CMIOObjectID camera = addDevice("Cam");
    // A named control is present next to the one under test, so the write has to find its target
    // by id and not simply take the first control.
    addControl(camera, featureControl("brit", -64.0, 64.0, 0.0f));
    write.add(camera);
    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    clearCalls();
    const ControlId id(QString::fromLatin1(write.id));

    QCOMPARE(backend->setValue(id, write.value), write.error == nullptr);

    QCOMPARE(writeLines(), write.writes);
    QCOMPARE(backend->lastError(), write.error ? message(write.error) : QString());
    const NativeControlDescriptor *descriptor = findControl(backend->controls(), id);
    QVERIFY(descriptor);
    QCOMPARE(descriptor->value, write.held);
    // For these controls the native value follows the same whole-number units as the value. The
    // tilt found at 12.5 reports 13 in both, and the control that holds 0.4 reports 40 in both.
    QCOMPARE(descriptor->nativeValue, double(write.held));
    QVERIFY(!descriptor->automatic);
}

// Restores three kinds of control in one go, each after it has been moved away from its initial
// value. The tilt also starts in automatic mode, but the restore ends in manual mode: it brings
// back the value, not the mode.
void TestCoreMediaIOWrites::otherControlsRestoreWhatWasFound()
{
    const CMIOObjectID camera = addDevice("Cam");
    FeatureControl tiltControl = featureControl("tilt", -64.0, 64.0, 12.25f);
    tiltControl.hasAutomaticMode = true;
    tiltControl.automaticMode = 1;
    const CMIOObjectID tilt = addControl(camera, tiltControl);
    const CMIOObjectID source =
            addSelectorControl(camera, selectorControl("dsrc", { { 7, "Composite" }, { 2, "S-Video" } }, 7));
    const CMIOObjectID privacy = addBooleanControl(camera, booleanControl("prvc", 1));
    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    const ControlId tiltId(QStringLiteral("cmio-74696c74-676c6f62-0"));
    const ControlId sourceId(QStringLiteral("cmio-64737263-676c6f62-0"));
    const ControlId privacyId(QStringLiteral("cmio-70727663-676c6f62-0"));
    QVERIFY(backend->setValue(tiltId, -20));
    QVERIFY(backend->setValue(sourceId, 2));
    QVERIFY(backend->setValue(privacyId, 0));
    // Has to come after the tilt value has been set, since setValue() leaves automatic mode. With
    // automatic mode on again, the restore must write the mode before the value.
    QVERIFY(backend->setAutomatic(tiltId, true));
    clearCalls();

    for (const ControlId &id : { tiltId, sourceId, privacyId })
        QVERIFY2(backend->restoreInitialValue(id), qPrintable(id.text()));

    // 12.25 was shown as 12; the camera gets 12.25 back, in manual mode.
    QCOMPARE(writeLines(), (QStringList{ "fcam 0", "fcnv 12.25", "scci 7", "bcvl 1" }));
    QCOMPARE(CoreMediaIOStandIn::control(tilt).nativeValue, 12.25f);
    QCOMPARE(selectorControl(source).currentItem, UInt32(7));
    QCOMPARE(booleanControl(privacy).value, UInt32(1));
    for (const NativeControlDescriptor &descriptor : backend->controls())
        QCOMPARE(descriptor.value, descriptor.initialValue);
}

// Zoom is a known key that this camera does not offer, 42 is not a known key at all, and gain
// exists but has no automatic mode. Each of them has to be turned down from what the backend
// already knows.
void TestCoreMediaIOWrites::writeWithoutBindingMakesNoPlatformCall_data()
{
    QTest::addColumn<int>("write");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("message");

    QTest::newRow("value of a control the camera lacks") << int(Write::Value) << int(Zoom) << unknownControlText;
    QTest::newRow("value of an unknown key") << int(Write::Value) << 42 << unknownControlText;
    QTest::newRow("mode of a control the camera lacks") << int(Write::Automatic) << int(Zoom) << noAutomaticModeText;
    QTest::newRow("mode of a control without one") << int(Write::Automatic) << int(Gain) << noAutomaticModeText;
}

void TestCoreMediaIOWrites::writeWithoutBindingMakesNoPlatformCall()
{
    QFETCH(int, write);
    QFETCH(int, key);
    QFETCH(QString, message);

    openCamera();
    const QStringList before = describe(backend->controls());

    // Choosing the method by the row keeps the checks below common to both: failure, the expected
    // message, no platform call and unchanged descriptors.
    const bool done = Write(write) == Write::Value ? backend->setValue(NativeControlKey(key), 300)
                                                   : backend->setAutomatic(NativeControlKey(key), true);

    QVERIFY(!done);
    QCOMPARE(backend->lastError(), message);
    QCOMPARE(trace(), QStringList());
    QCOMPARE(describe(backend->controls()), before);
}

void TestCoreMediaIOWrites::successEmptiesLastError()
{
    openCamera();
    const CMIOObjectPropertySelector value = kCMIOFeatureControlPropertyNativeValue;
    const CMIOObjectPropertySelector mode = kCMIOFeatureControlPropertyAutomaticManual;

    // The fault is limited to one write. The second, identical call therefore succeeds, and the
    // empty error after it can only come from that success.
    setFault(gain, value, Operation::SetData, failing(1));
    QVERIFY(!backend->setValue(Gain, 100));
    QCOMPARE(backend->lastError(), valueRefusedText);
    QVERIFY(backend->setValue(Gain, 100));
    QCOMPARE(backend->lastError(), QString());

    setFault(brightness, mode, Operation::SetData, failing(1));
    QVERIFY(!backend->setAutomatic(Brightness, false));
    QCOMPARE(backend->lastError(), automaticModeRefusedText);
    QVERIFY(backend->setAutomatic(Brightness, false));
    QCOMPARE(backend->lastError(), QString());

    // A success of the other kind empties it as well.
    QVERIFY(!backend->setValue(Zoom, 1));
    QVERIFY(backend->setAutomatic(Brightness, true));
    QCOMPARE(backend->lastError(), QString());
    QVERIFY(!backend->setAutomatic(Gain, true));
    QVERIFY(backend->setValue(Gain, 5));
    QCOMPARE(backend->lastError(), QString());

    // Binding the camera again starts with no error either.
    QVERIFY(!backend->setValue(Zoom, 1));
    QVERIFY(backend->open({}, QStringLiteral("Cam")));
    QCOMPARE(backend->lastError(), QString());
}

// The test class is declared in a .cpp file, so its moc output has to be included below for the
// signals and slots code to be compiled in.
ORVANTA_TEST_MAIN(TestCoreMediaIOWrites)

#include "tst_coremediaiowrites.moc"
