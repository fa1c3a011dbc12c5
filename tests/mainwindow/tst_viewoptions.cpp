#include "isolatedenvironment.h"
#include "mainwindowtestaccess.h"
#include "messageboxwatcher.h"
#include "smallfilesystem.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QScopeGuard>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>

namespace {
// The widgets that the window-level behaviours act on.
struct WindowParts
{
    explicit WindowParts(MainWindow &window)
        : window(window)
        , headerBar(window.findChild<QFrame *>(QStringLiteral("headerBar")))
        , sidePanel(window.findChild<QFrame *>(QStringLiteral("sidePanel")))
        , languageCombo(headerBar->findChild<QComboBox *>())
    {
        const QList<QPushButton *> buttons = window.centralWidget()->findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->text() == QStringLiteral("全屏预览"))
                fullScreenButton = button;
            else if (button->text() == QStringLiteral("收起面板"))
                panelToggleButton = button;
        }
    }

    MainWindow &window;
    QFrame *headerBar;
    QFrame *sidePanel;
    QComboBox *languageCombo;
    QPushButton *fullScreenButton = nullptr;
    QPushButton *panelToggleButton = nullptr;
};


void pressEscape(MainWindow &window)
{
    QTest::keyClick(&window, Qt::Key_Escape);
    QCoreApplication::processEvents();
}
} // namespace

class TestViewOptions : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void panelToggleHidesAndShowsTheSidePanel();
    void fullScreenLeavesOnlyThePreviewColumn();
    void leavingFullScreenRestoresThePanelAsItWas_data();
    void leavingFullScreenRestoresThePanelAsItWas();
    void fullScreenByTheWindowSystemLeavesWithPanelHidden();
    void escapeOutsideFullScreenChangesNothing();

    void languageChoiceIsStoredWithANotice();
    void languageChoiceThatCannotBeStoredSaysSo();
    void viewOptionsAreAppliedAndStored();
    void viewOptionThatCannotBeStoredSaysSo();
    void viewOptionOnANearlyFullDiskKeepsEverySetting();
    void onlyTheOuterTabIsRemembered();
};

void TestViewOptions::init()
{
    clearSettings();
}

void TestViewOptions::panelToggleHidesAndShowsTheSidePanel()
{
    MainWindow window;
    WindowParts parts(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    parts.panelToggleButton->click();
    QVERIFY(parts.sidePanel->isHidden());
    QCOMPARE(parts.panelToggleButton->text(), QStringLiteral("展开面板"));

    parts.panelToggleButton->click();
    QVERIFY(!parts.sidePanel->isHidden());
    QCOMPARE(parts.panelToggleButton->text(), QStringLiteral("收起面板"));
}

void TestViewOptions::fullScreenLeavesOnlyThePreviewColumn()
{
    MainWindow window;
    WindowParts parts(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    parts.fullScreenButton->click();
    QVERIFY(window.isFullScreen());
    QVERIFY(parts.headerBar->isHidden());
    QVERIFY(window.statusBar()->isHidden());
    QVERIFY(parts.panelToggleButton->isHidden());
    QVERIFY(parts.sidePanel->isHidden());
    QVERIFY(!parts.fullScreenButton->isHidden());
    QCOMPARE(parts.fullScreenButton->text(), QStringLiteral("退出全屏 (Esc)"));
    QCOMPARE(parts.sidePanel->property("visibleBeforeFullscreen"), QVariant(true));

    parts.fullScreenButton->click();
    QVERIFY(!window.isFullScreen());
    QVERIFY(!parts.headerBar->isHidden());
    QVERIFY(!window.statusBar()->isHidden());
    QVERIFY(!parts.panelToggleButton->isHidden());
    QVERIFY(!parts.sidePanel->isHidden());
    QCOMPARE(parts.fullScreenButton->text(), QStringLiteral("全屏预览"));
}

void TestViewOptions::leavingFullScreenRestoresThePanelAsItWas_data()
{
    QTest::addColumn<bool>("panelShownBefore");
    QTest::addColumn<bool>("leaveWithEscape");
    QTest::newRow("shown, button") << true << false;
    QTest::newRow("shown, Escape") << true << true;
    QTest::newRow("hidden, button") << false << false;
    QTest::newRow("hidden, Escape") << false << true;
}

void TestViewOptions::leavingFullScreenRestoresThePanelAsItWas()
{
    QFETCH(bool, panelShownBefore);
    QFETCH(bool, leaveWithEscape);
    MainWindow window;
    WindowParts parts(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (!panelShownBefore)
        parts.panelToggleButton->click();

    parts.fullScreenButton->click();
    QVERIFY(window.isFullScreen());
    if (leaveWithEscape)
        pressEscape(window);
    else
        parts.fullScreenButton->click();

    QVERIFY(!window.isFullScreen());
    QCOMPARE(!parts.sidePanel->isHidden(), panelShownBefore);
    QCOMPARE(parts.panelToggleButton->text(), panelShownBefore ? QStringLiteral("收起面板") : QStringLiteral("展开面板"));
    QVERIFY(!parts.panelToggleButton->isHidden());
    QVERIFY(!parts.headerBar->isHidden());
}

void TestViewOptions::fullScreenByTheWindowSystemLeavesWithPanelHidden()
{
    MainWindow window;
    WindowParts parts(window);
    window.showFullScreen();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(!parts.sidePanel->property("visibleBeforeFullscreen").isValid());

    pressEscape(window);
    QVERIFY(!window.isFullScreen());
    QVERIFY(!parts.headerBar->isHidden());
    QVERIFY(!window.statusBar()->isHidden());
    QVERIFY(!parts.panelToggleButton->isHidden());
    // Nothing remembered the panel, so it stays hidden until the user shows it.
    QVERIFY(parts.sidePanel->isHidden());
    parts.panelToggleButton->click();
    QVERIFY(!parts.sidePanel->isHidden());
}

void TestViewOptions::escapeOutsideFullScreenChangesNothing()
{
    MainWindow window;
    WindowParts parts(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pressEscape(window);
    QVERIFY(!window.isFullScreen());
    QVERIFY(!parts.sidePanel->isHidden());
    QVERIFY(!parts.headerBar->isHidden());
    QCOMPARE(parts.fullScreenButton->text(), QStringLiteral("全屏预览"));
}

void TestViewOptions::languageChoiceIsStoredWithANotice()
{
    MainWindow window;
    WindowParts parts(window);
    MessageBoxWatcher boxes;

    parts.languageCombo->setCurrentIndex(2);
    QCOMPARE(QSettings().value(QStringLiteral("ui/language")).toString(), QStringLiteral("en_US"));
    QCOMPARE(boxes.titles, QStringList{ QStringLiteral("语言设置") });
    QCOMPARE(boxes.texts, QStringList{ QStringLiteral("界面语言将在重新启动软件后生效。") });
    // The running window keeps its language.
    QCOMPARE(parts.panelToggleButton->text(), QStringLiteral("收起面板"));

    // Switching back shows the notice again and stores the first value.
    parts.languageCombo->setCurrentIndex(0);
    QCOMPARE(QSettings().value(QStringLiteral("ui/language")).toString(), QStringLiteral("system"));
    QCOMPARE(boxes.texts.size(), 2);
}

void TestViewOptions::languageChoiceThatCannotBeStoredSaysSo()
{
    MainWindow window;
    WindowParts parts(window);
    MessageBoxWatcher boxes;
    // A folder where the settings file belongs cannot be written, not even by root.
    const QString fileName = QSettings().fileName();
    QFile::remove(fileName);
    QVERIFY(QDir().mkpath(fileName));
    const auto removeFolder = qScopeGuard([&fileName] { QDir(fileName).removeRecursively(); });

    // The notice must not promise a language for the next start.
    parts.languageCombo->setCurrentIndex(2);
    QCOMPARE(boxes.titles, QStringList{ QStringLiteral("语言设置") });
    QCOMPARE(boxes.texts, QStringList{ QStringLiteral("保存失败：无法写入本机设置") });
}

void TestViewOptions::viewOptionsAreAppliedAndStored()
{
    MainWindow window;
    MainWindowTestAccess access{ window };

    access.mirrorCheck()->setChecked(true);
    access.flipCheck()->setChecked(true);
    access.rotationCombo()->setCurrentIndex(1);
    {
        const QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("preview/mirrored")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("preview/flippedVertically")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("preview/rotation")).toInt(), 90);
    }

    // Toggling twice returns the stored value to where it started.
    access.mirrorCheck()->setChecked(false);
    QCOMPARE(QSettings().value(QStringLiteral("preview/mirrored")).toBool(), false);
    access.rotationCombo()->setCurrentIndex(3);
    QCOMPARE(QSettings().value(QStringLiteral("preview/rotation")).toInt(), 270);
}

void TestViewOptions::viewOptionThatCannotBeStoredSaysSo()
{
    MainWindow window;
    MainWindowTestAccess access{ window };
    access.statusLabel()->setText(QStringLiteral("unchanged"));
    const QString fileName = QSettings().fileName();
    QFile::remove(fileName);
    QVERIFY(QDir().mkpath(fileName));
    const auto removeFolder = qScopeGuard([&fileName] { QDir(fileName).removeRecursively(); });

    access.mirrorCheck()->setChecked(true);
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("未能保存画面设置：无法写入本机设置"));
    access.statusLabel()->setText(QStringLiteral("unchanged"));
    access.rotationCombo()->setCurrentIndex(2);
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("未能保存画面设置：无法写入本机设置"));
    // Switching tabs is no choice of the user's: nothing to say.
    access.statusLabel()->setText(QStringLiteral("unchanged"));
    window.findChild<QTabWidget *>(QStringLiteral("controlTabs"))->setCurrentIndex(1);
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("unchanged"));
}

void TestViewOptions::viewOptionOnANearlyFullDiskKeepsEverySetting()
{
    // Presets of two cameras, the language and the other options, on a disk
    // with one page left.
    const QString fileName = QSettings().fileName();
    SmallFileSystem disk(QFileInfo(fileName).absolutePath(), 64 * 1024);
    SKIP_UNLESS_MOUNTED(disk);
    QFile fixture(QFINDTESTDATA("fixtures/Orvanta.conf"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QByteArray stored = fixture.readAll();
    {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(stored), stored.size());
    }
    MainWindow window;
    MainWindowTestAccess access{ window };
    QVERIFY(access.mirrorCheck()->isChecked());
    QVERIFY(disk.fill(4096));

    access.statusLabel()->setText(QStringLiteral("unchanged"));
    access.mirrorCheck()->setChecked(false);
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    if (after == stored) {
        QCOMPARE(access.statusLabel()->text(), QStringLiteral("未能保存画面设置：无法写入本机设置"));
    } else {
        QCOMPARE(access.statusLabel()->text(), QStringLiteral("unchanged"));
        QByteArray expected = stored;
        expected.replace("mirrored=true", "mirrored=false");
        QCOMPARE(after, expected);
    }
}

void TestViewOptions::onlyTheOuterTabIsRemembered()
{
    MainWindow window;
    auto *controlTabs = window.findChild<QTabWidget *>(QStringLiteral("controlTabs"));
    auto *parameterTabs = window.findChild<QTabWidget *>(QStringLiteral("parameterTabs"));
    parameterTabs->setCurrentIndex(1);
    QVERIFY(!QSettings().contains(QStringLiteral("ui/lastControlTab")));
    controlTabs->setCurrentIndex(1);
    QCOMPARE(QSettings().value(QStringLiteral("ui/lastControlTab")).toInt(), 1);
    controlTabs->setCurrentIndex(0);
    QCOMPARE(QSettings().value(QStringLiteral("ui/lastControlTab")).toInt(), 0);
}

ORVANTA_TEST_MAIN_PREPARED(TestViewOptions, SmallFileSystem::prepareProcess())
#include "tst_viewoptions.moc"
