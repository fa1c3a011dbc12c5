/*
 * Builds a real main window in each test and reads its widgets back: names, texts, limits,
 * restored options, the first frame and the painted badge colour. The style sheet is installed
 * once for the whole run, while the settings are cleared before each test and each data row, so a
 * case starts from what it stores itself. Stored keys and the translator have to be in place
 * before the window is constructed, because the checks look at what start-up made of them. Widgets
 * are reached by object name, by visible text or through MainWindowTestAccess.
 */
#include "isolatedenvironment.h"
#include "mainwindowtestaccess.h"
#include "messageboxwatcher.h"
#include "preview/videopreviewwidget.h"
#include "videoframes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTabBar>
#include <QTranslator>
#include <QTabWidget>
#include <QVideoSink>
#include <QStyleOptionComboBox>
#include <QtTest>

namespace {
// Searches the whole widget tree, not just direct children. The type counts as well as the name:
// asking for a QLabel under the name of a QFrame gives null, as does an unknown name.
template<typename T = QWidget>
T *child(MainWindow &window, const QString &objectName)
{
    return window.findChild<T *>(objectName);
}

// Compares the whole text, in the language the window was built with, and returns the first match
// or null. Callers pass the Chinese source texts, so it suits windows built without a translator.
QPushButton *buttonWithText(MainWindow &window, const QString &text)
{
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}


// Paints the widget into an image and reads one pixel, so the result is the colour the style sheet
// really produced, not a palette entry or a property. For an image 100 pixels wide it reads the
// pixel at (50, 2).
QColor backgroundOf(QWidget *widget)
{
    // A point inside the padding, away from the rounded corners and the text.
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, 2);
}

// A test picture of two halves: red in columns 0 to 31, blue in columns 32 to 63. Mirroring left
// to right swaps the colours, while flipping top to bottom leaves the picture as it was.
QImage quadrants()
{
    // A new QImage holds undefined pixels. The two rectangles below cover all 64 columns and 48
    // rows, so none of them stays undefined.
    QImage image(64, 48, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 48, Qt::red);
    painter.fillRect(32, 0, 32, 48, Qt::blue);
    return image;
}
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void windowShowsItsIdentity();
    void styledWidgetsCarryTheirObjectNames_data();
    void styledWidgetsCarryTheirObjectNames();
    void choiceBoxesCarryTheirValues();
    void startsWithOnlyThePresetBarDisabled();
    void sidePanelStaysWithinItsWidth();

    void viewOptionsAreRestoredAtStartUp_data();
    void viewOptionsAreRestoredAtStartUp();
    void storedMirrorMirrorsTheFirstFrame();
    void unknownStoredLanguageSelectsSystemQuietly();

    void englishWindowShowsEnglishTexts();
    void badgeColoursFollowItsState_data();
    void badgeColoursFollowItsState();
};

// Runs once before all tests. If the style sheet cannot be opened, the failure here keeps the
// tests from running, instead of letting the colour and size checks fail one by one.
void TestMainWindow::initTestCase()
{
    QFile styleSheet(QStringLiteral(":/theme/orvanta.qss"));
    QVERIFY(styleSheet.open(QIODevice::ReadOnly));
    // Fusion ships with Qt and draws alike on each platform, so painted colours and the text area
    // of a combo box do not depend on the desktop's own style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    qApp->setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
}

void TestMainWindow::init()
{
    // Qt Test calls this before each data row too. Without it a key stored by one row, such as
    // preview/mirrored, would still be there for the next row, which may expect the default.
    clearSettings();
}

void TestMainWindow::windowShowsItsIdentity()
{
    MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Orvanta v0.9.4 (ui-test)"));
    // The window is not shown yet, so this is the size it gives itself and not one chosen by a
    // window manager.
    QCOMPARE(window.size(), QSize(1180, 720));
    // No name is given, so this is the first label found below the status bar. Another label
    // placed there could be found in its place.
    QLabel *version = window.statusBar()->findChild<QLabel *>();
    QVERIFY(version);
    QCOMPARE(version->text(), QStringLiteral("版本 v0.9.4 · ui-test"));
    QCOMPARE(child<QLabel>(window, "appTitle")->text(), QStringLiteral("Orvanta"));
    QCOMPARE(child<QLabel>(window, "appSubtitle")->text(), QStringLiteral("专业 USB 摄像头预览与参数控制"));
    QCOMPARE(window.centralWidget()->objectName(), QStringLiteral("appRoot"));
}

void TestMainWindow::styledWidgetsCarryTheirObjectNames_data()
{
    QTest::addColumn<QString>("objectName");
    // The class names in the rows are wrapped in QByteArray because a bare literal would be stored
    // as a QString and not match this column.
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("text");
    // An empty text means the text is not compared. That is needed for plain containers, which
    // have no text property, and leaves the badge and the status card free to show their current
    // state.
    QTest::newRow("appRoot") << "appRoot" << QByteArray("QWidget") << QString();
    QTest::newRow("headerBar") << "headerBar" << QByteArray("QFrame") << QString();
    QTest::newRow("appTitle") << "appTitle" << QByteArray("QLabel") << "Orvanta";
    QTest::newRow("appSubtitle") << "appSubtitle" << QByteArray("QLabel") << "专业 USB 摄像头预览与参数控制";
    QTest::newRow("connectionBadge") << "connectionBadge" << QByteArray("QLabel") << QString();
    QTest::newRow("sidePanel") << "sidePanel" << QByteArray("QFrame") << QString();
    QTest::newRow("primaryButton") << "primaryButton" << QByteArray("QPushButton") << "启动预览";
    QTest::newRow("controlTabs") << "controlTabs" << QByteArray("QTabWidget") << QString();
    QTest::newRow("parameterTabs") << "parameterTabs" << QByteArray("QTabWidget") << QString();
    QTest::newRow("recordButton") << "recordButton" << QByteArray("QPushButton") << "开始录像";
    QTest::newRow("recordingStatus") << "recordingStatus" << QByteArray("QLabel") << "未在录像";
    QTest::newRow("statusCard") << "statusCard" << QByteArray("QLabel") << QString();
}

void TestMainWindow::styledWidgetsCarryTheirObjectNames()
{
    QFETCH(QString, objectName);
    QFETCH(QByteArray, className);
    QFETCH(QString, text);
    MainWindow window;
    const QList<QWidget *> found = window.findChildren<QWidget *>(objectName);
    // The name must be unique in the window: style sheet rules and findChild both go by it, so a
    // second widget with the same name would be styled too or be found in place of the first.
    QCOMPARE(found.size(), 1);
    // This is the exact class. A subclass with its own Q_OBJECT reports its own name and would
    // fail here, though a cast to the base class would work.
    QCOMPARE(QByteArray(found.first()->metaObject()->className()), className);
    // Reading the text as a property lets one line serve labels and buttons alike, without a cast
    // to either.
    if (!text.isEmpty())
        QCOMPARE(found.first()->property("text").toString(), text);
}

void TestMainWindow::choiceBoxesCarryTheirValues()
{
    MainWindow window;
    MainWindowTestAccess access{ window };

    QComboBox *rotation = access.rotationCombo();
    QCOMPARE(rotation->count(), 4);
    const QStringList rotationTexts{ "不旋转", "顺时针 90°", "旋转 180°", "顺时针 270°" };
    const QList<int> degrees{ 0, 90, 180, 270 };
    // The item data is the value behind the label, here the degrees. Its order matters to the
    // restore test, where a stored 270 must select row 3.
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(rotation->itemText(row), rotationTexts.at(row));
        QCOMPARE(rotation->itemData(row).toInt(), degrees.at(row));
    }

    QComboBox *language = nullptr;
    // The loop keeps the last combo box below the header, and the pointer stays null if there is
    // none. The tool tip check then confirms that it is the language box.
    for (QComboBox *combo : child<QFrame>(window, "headerBar")->findChildren<QComboBox *>())
        language = combo;
    QVERIFY(language);
    QCOMPARE(language->toolTip(), QStringLiteral("选择界面语言（重启后生效）"));
    const QStringList languageTexts{ "跟随系统", "简体中文", "English" };
    const QStringList values{ "system", "zh_CN", "en_US" };
    QCOMPARE(language->count(), 3);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(language->itemText(row), languageTexts.at(row));
        QCOMPARE(language->itemData(row).toString(), values.at(row));
    }
}

void TestMainWindow::startsWithOnlyThePresetBarDisabled()
{
    MainWindow window;
    MainWindowTestAccess access{ window };
    QVERIFY(!access.presetBar()->isEnabled());
    // Without a camera, discovery disables the camera controls as well;
    // nothing else is disabled on its own.
    const QList<QWidget *> cameraControls{ access.cameraCombo(), access.formatCombo(), access.previewButton(),
                                           access.snapshotButton(), access.recordButton(),
                                           access.exposureSlider(), access.zoomSlider() };
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        // A QTabBar creates its scroll buttons as children and disables them itself when there is
        // nothing further to scroll to, so their state says nothing about the window.
        const bool tabScroller = qobject_cast<QTabBar *>(widget->parentWidget()) != nullptr;
        // WA_ForceDisabled marks a widget that was disabled directly. Children of the disabled
        // preset bar also report isEnabled() as false, but only through their parent, so they pass
        // this check.
        if (widget != access.presetBar() && !cameraControls.contains(widget) && !tabScroller)
            QVERIFY2(!widget->testAttribute(Qt::WA_ForceDisabled), widget->metaObject()->className());
    }
    QCOMPARE(buttonWithText(window, QStringLiteral("全屏预览"))->isEnabled(), true);
    QVERIFY(buttonWithText(window, QStringLiteral("收起面板")));
}

void TestMainWindow::sidePanelStaysWithinItsWidth()
{
    MainWindow window;
    MainWindowTestAccess access{ window };
    auto *sidePanel = child<QFrame>(window, "sidePanel");
    QCOMPARE(sidePanel->minimumWidth(), 320);
    QCOMPARE(sidePanel->maximumWidth(), 390);
    // Long names must not widen the panel.
    access.cameraCombo()->addItem(QString(300, QLatin1Char('W')));
    access.formatCombo()->addItem(QString(300, QLatin1Char('W')));
    // The layout gives the widgets their final widths once the window is shown, so measuring has
    // to wait for that.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Tries the start size, a far wider window in which the panel could grow beyond 390, and a
    // narrower one in which it could be squeezed below 320.
    for (const QSize &size : { QSize(1180, 720), QSize(2400, 1000), QSize(900, 700) }) {
        window.resize(size);
        // Lets pending layout and resize events run, so that the width read next belongs to the
        // new size.
        QCoreApplication::processEvents();
        QVERIFY2(sidePanel->width() >= 320 && sidePanel->width() <= 390, qPrintable(QString::number(sidePanel->width())));
    }
}

void TestMainWindow::viewOptionsAreRestoredAtStartUp_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<bool>("flipped");
    QTest::addColumn<int>("rotationRow");
    QTest::addColumn<int>("tab");
    // The keys expected in the settings once the window is up. A key missing from this map must be
    // missing from the settings too.
    QTest::addColumn<QVariantMap>("storedAfterwards");

    QTest::newRow("nothing stored") << QVariantMap{} << false << false << 0 << 0 << QVariantMap{};
    QTest::newRow("mirror") << QVariantMap{ { "preview/mirrored", true } } << true << false << 0 << 0
                            << QVariantMap{ { "preview/mirrored", true } };
    // The rotation box holds 0, 90, 180 and 270 degrees in that order, so 270 is row 3.
    QTest::newRow("flip and 270") << QVariantMap{ { "preview/flippedVertically", true }, { "preview/rotation", 270 } }
                                  << false << true << 3 << 0
                                  << QVariantMap{ { "preview/flippedVertically", true }, { "preview/rotation", 270 } };
    // 45 is none of the offered angles, so the box falls back to row 0, yet the stored 45 must not
    // be overwritten by that fallback.
    QTest::newRow("rotation 45") << QVariantMap{ { "preview/rotation", 45 } } << false << false << 0 << 0
                                 << QVariantMap{ { "preview/rotation", 45 } };
    QTest::newRow("tab 1") << QVariantMap{ { "ui/lastControlTab", 1 } } << false << false << 0 << 1
                           << QVariantMap{ { "ui/lastControlTab", 1 } };
    // A tab index outside the range, whether 7 or -1, opens tab 0 and also stays stored as it was.
    QTest::newRow("tab 7") << QVariantMap{ { "ui/lastControlTab", 7 } } << false << false << 0 << 0
                           << QVariantMap{ { "ui/lastControlTab", 7 } };
    QTest::newRow("tab -1") << QVariantMap{ { "ui/lastControlTab", -1 } } << false << false << 0 << 0
                            << QVariantMap{ { "ui/lastControlTab", -1 } };
}

void TestMainWindow::viewOptionsAreRestoredAtStartUp()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, mirrored);
    QFETCH(bool, flipped);
    QFETCH(int, rotationRow);
    QFETCH(int, tab);
    QFETCH(QVariantMap, storedAfterwards);
    {
        // The inner scope destroys this object before the window is built, which writes the values
        // out for the window to read.
        QSettings settings;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }

    MainWindow window;
    MainWindowTestAccess access{ window };
    QCOMPARE(access.mirrorCheck()->isChecked(), mirrored);
    QCOMPARE(access.flipCheck()->isChecked(), flipped);
    QCOMPARE(access.rotationCombo()->currentIndex(), rotationRow);
    QCOMPARE(child<QTabWidget>(window, "controlTabs")->currentIndex(), tab);

    // A restored value is written back unchanged; a default writes nothing.
    const QSettings settings;
    for (const QString key : { "preview/mirrored", "preview/flippedVertically", "preview/rotation", "ui/lastControlTab" }) {
        QCOMPARE(settings.contains(key), storedAfterwards.contains(key));
        // Both sides are compared as text because a settings file can hand a value back as a
        // string: true and "true" both read as "true", 270 and "270" both as "270".
        if (storedAfterwards.contains(key))
            QCOMPARE(settings.value(key).toString(), storedAfterwards.value(key).toString());
    }
}

void TestMainWindow::storedMirrorMirrorsTheFirstFrame()
{
    // The temporary object ends with this statement, so the value is written before the window is
    // constructed.
    QSettings().setValue(QStringLiteral("preview/mirrored"), true);
    MainWindow window;
    MainWindowTestAccess access{ window };
    // The frame goes straight into the preview's video sink, so no camera is needed. The mirror
    // box is never touched, so the option must already be in effect from start-up.
    access.preview()->videoSink()->setVideoFrame(videoFrameFromImage(quadrants()));
    const QImage image = access.preview()->currentImage();
    // In a row of 64 pixels, mirrored column 4 shows source column 63 - 4 = 59, which is blue, and
    // column 60 shows source column 3, which is red. Both points lie well away from the border
    // between the halves.
    QCOMPARE(image.pixelColor(4, 24), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(60, 24), QColor(Qt::red));
}

void TestMainWindow::unknownStoredLanguageSelectsSystemQuietly()
{
    QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("fr_FR"));
    // Created before the window so that a message box opened during construction is noticed as
    // well. The event loop pass after it gives queued boxes their chance to appear.
    MessageBoxWatcher boxes;
    MainWindow window;
    QCoreApplication::processEvents();
    QComboBox *language = child<QFrame>(window, "headerBar")->findChild<QComboBox *>();
    QCOMPARE(language->currentIndex(), 0);
    // Showing the system choice must not replace the stored value: fr_FR stays in the settings
    // although the box has no row for it.
    QCOMPARE(QSettings().value(QStringLiteral("ui/language")).toString(), QStringLiteral("fr_FR"));
    QVERIFY(boxes.texts.isEmpty());
}

void TestMainWindow::englishWindowShowsEnglishTexts()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/i18n/orvanta_en.qm")));
    // The translator is installed only while the window is built. The texts are looked up then,
    // and the checks below expect them to stay English after its removal.
    QCoreApplication::installTranslator(&translator);
    MainWindow window;
    QCoreApplication::removeTranslator(&translator);
    MainWindowTestAccess access{ window };

    QCOMPARE(window.windowTitle(), QStringLiteral("Orvanta v0.9.4 (ui-test)"));
    QCOMPARE(child<QLabel>(window, "appSubtitle")->text(), QStringLiteral("USB camera preview and professional controls"));
    QCOMPARE(access.previewButton()->text(), QStringLiteral("Start Preview"));
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("No camera detected. Connect a USB camera, then refresh."));
    QCOMPARE(access.connectionBadge()->text(), QStringLiteral("●  Disconnected"));

    // Titles with an ampersand show it, instead of underlining a shortcut.
    auto *controlTabs = child<QTabWidget>(window, "controlTabs");
    // tabText() returns the raw text, in which a doubled ampersand stands for one visible "&". A
    // single one here would turn the next character into a shortcut.
    QCOMPARE(controlTabs->tabText(1), QStringLiteral("Capture && Image"));
    auto *parameterTabs = child<QTabWidget>(window, "parameterTabs");
    QCOMPARE(parameterTabs->tabText(0), QStringLiteral("Exposure && color"));
    QStringList groupTitles;
    for (QGroupBox *group : window.findChildren<QGroupBox *>())
        groupTitles.append(group->title());
    // The whole title has to match, both ampersands included.
    QVERIFY(groupTitles.contains(QStringLiteral("Photo && video")));
    QVERIFY(groupTitles.contains(QStringLiteral("Focus && zoom")) == false);
    QVERIFY(groupTitles.contains(QStringLiteral("Color && exposure")));

    // The language box shows its longest English choice whole.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QComboBox *language = nullptr;
    for (QComboBox *combo : child<QFrame>(window, "headerBar")->findChildren<QComboBox *>())
        language = combo;
    QVERIFY(language);
    QCOMPARE(language->itemText(0), QStringLiteral("System Default"));
    QStyleOptionComboBox option;
    // Copies the size, state and font of the shown widget into the option, which is why the window
    // is shown first. The style then works out the room left for text beside the frame and the
    // arrow.
    option.initFrom(language);
    const QRect textArea = language->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                             QStyle::SC_ComboBoxEditField, language);
    // Each row is measured with the widget's own font, so the widest text decides, whichever row
    // it is in.
    for (int row = 0; row < language->count(); ++row) {
        QVERIFY2(textArea.width() >= language->fontMetrics().horizontalAdvance(language->itemText(row)),
                 qPrintable(language->itemText(row)));
    }
}

void TestMainWindow::badgeColoursFollowItsState_data()
{
    QTest::addColumn<ConnectionState>("state");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QColor>("background");
    // The error and waiting styles are each reached from two states, so the rows also show that
    // the colour goes with the style and not with the single state.
    QTest::newRow("ready") << ConnectionState::PreviewReady << "ready" << QColor("#e5f5eb");
    QTest::newRow("error") << ConnectionState::CameraError << "error" << QColor("#fdebec");
    QTest::newRow("no video") << ConnectionState::NoVideo << "error" << QColor("#fdebec");
    QTest::newRow("waiting") << ConnectionState::WaitingForPicture << "waiting" << QColor("#eeeef2");
    QTest::newRow("device changed") << ConnectionState::DeviceChanged << "waiting" << QColor("#eeeef2");
}

void TestMainWindow::badgeColoursFollowItsState()
{
    QFETCH(ConnectionState, state);
    QFETCH(QString, style);
    QFETCH(QColor, background);
    MainWindow window;
    MainWindowTestAccess access{ window };
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // From each other state, the badge takes the new colours at once.
    for (const ConnectionState before :
         { ConnectionState::PreviewReady, ConnectionState::CameraError, ConnectionState::Starting }) {
        access.setConnectionBadge(before);
        access.setConnectionBadge(state);
        QCOMPARE(access.connectionBadge()->text(), connectionBadgeLook(state).text);
        QCOMPARE(access.connectionBadge()->property("state").toString(), style);
        // Qt does not apply style sheet rules again by itself when a property used in a selector
        // changes. The text and the property could therefore be right while the old colour is
        // still painted, and only the pixel shows it.
        QCOMPARE(backgroundOf(access.connectionBadge()), background);
    }
}

ORVANTA_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
