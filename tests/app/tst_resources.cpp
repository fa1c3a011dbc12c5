/*
 * Checks the resources built into the program: the English translation, the icons and the style
 * sheet. The translator is loaded once before the tests and asked directly, without being
 * installed in the application, so the texts are compared independently of the display language.
 * The style sheet tests set the sheet on the running application and look at real widgets, which
 * have to be polished before the sheet takes effect on them. Parser complaints reach the test
 * through a message handler that fills a list shared at file level.
 */
#include "isolatedenvironment.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest/QtTest>

namespace {
const QString translationPath = QStringLiteral(":/i18n/orvanta_en.qm");
const QString styleSheetPath = QStringLiteral(":/theme/orvanta.qss");

// Kept outside the class because a Qt message handler is a plain function and has no object to
// store its findings in.
QStringList styleSheetWarnings;
QtMessageHandler previousHandler = nullptr;

// Keeps the messages that mention a style sheet, in any letter case, and passes every message on,
// so the usual test output is not lost while this handler is installed.
void recordStyleSheetWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("stylesheet"), Qt::CaseInsensitive))
        styleSheetWarnings.append(message);
    // Still null for a message that arrives after the handler is installed but before its
    // predecessor has been stored.
    if (previousHandler)
        previousHandler(type, context, message);
}

// Returns a set, so order and repeats do not count: a translation may move its markers but not
// drop or add one. “Saved %2 controls for “%1”.” gives %1 and %2, the same as its Chinese source,
// where %1 comes first.
QSet<QString> placeholders(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%\\d+"));
    QSet<QString> found;
    // The loop header has no step of its own; next() in the body moves the iterator on.
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured());
    return found;
}

// A file that cannot be opened gives a null string, which looks like an empty file. Callers
// therefore need a check that fails on empty text.
QString readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void translationFileLoads();
    void translatedTexts_data();
    void translatedTexts();
    void textsWithoutEnglishEntry_data();
    void textsWithoutEnglishEntry();

    void resourcesAreStoredUncompressed_data();
    void resourcesAreStoredUncompressed();
    void applicationIconIsRgba();
    void spinArrowsAreTwelveByEightDrawings_data();
    void spinArrowsAreTwelveByEightDrawings();

    void styleSheetParses();
    void styleSheetImagesExist();
    void styleSheetColoursFollowDynamicProperties_data();
    void styleSheetColoursFollowDynamicProperties();

private:
    QTranslator translator;
};

void TestResources::initTestCase()
{
    // When this fails Qt Test runs none of the test functions, so they can rely on a loaded
    // translator.
    QVERIFY(translator.load(translationPath));
}

void TestResources::translationFileLoads()
{
    QVERIFY(!translator.isEmpty());
    // This is the language recorded inside the file; the file's own name only says "en".
    QCOMPARE(translator.language(), QStringLiteral("en_US"));
    QCOMPARE(translator.filePath(), translationPath);
}

void TestResources::translatedTexts_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("english");

    // The source texts are the lookup keys and must match the program's character for character,
    // including the two spaces after a badge's dot and the full-width punctuation.
    const struct {
        const char *source;
        const char *english;
    } rows[] = {
        {"Orvanta v%1 (%2)", "Orvanta v%1 (%2)"},
        {"Orvanta", "Orvanta"},
        {"版本 v%1 · %2", "Version v%1 · %2"},
        {"专业 USB 摄像头预览与参数控制", "USB camera preview and professional controls"},
        {"选择界面语言（重启后生效）", "Choose display language (applies after restart)"},
        {"跟随系统", "System Default"},
        {"简体中文", "Simplified Chinese"},
        {"●  正在连接", "●  Connecting"},
        {"●  设备变化", "●  Device Changed"},
        {"●  正在启动", "●  Starting"},
        {"●  已停止", "●  Stopped"},
        {"●  预览正常", "●  Preview Ready"},
        {"●  未连接", "●  Disconnected"},
        {"●  摄像头错误", "●  Camera Error"},
        {"全屏预览", "Full screen"},
        {"退出全屏 (Esc)", "Exit full screen (Esc)"},
        {"展开面板", "Show controls"},
        {"曝光与色彩", "Exposure & color"},
        {"恢复本次打开摄像头时的参数和自动模式",
         "Restore the values and automatic modes from when this camera was opened"},
        {"顺时针 90°", "90° Clockwise"},
        {"旋转 180°", "Rotate 180°"},
        {"正在查找摄像头…", "Looking for cameras…"},
        {"界面语言将在重新启动软件后生效。", "The display language will change after you restart the app."},
        {"摄像头权限已被拒绝。请在系统设置的“隐私与安全性 → 摄像头”中允许本软件。",
         "Camera access was denied. Allow this app under System Settings → Privacy & Security → Camera."},
        {"未检测到摄像头，请连接 USB 摄像头后刷新。", "No camera detected. Connect a USB camera, then refresh."},
        {"自动（推荐）", "Auto (Recommended)"},
        {"当前格式没有收到画面，请改回“自动（推荐）”。",
         "No video was received with this format. Switch back to Auto (Recommended)."},
        {"摄像头错误：%1", "Camera error: %1"},
        {"预览正常：%1 × %2", "Preview ready: %1 × %2"},
        {"截图失败：当前还没有可用画面", "Snapshot failed: no video frame is available."},
        {"截图已保存：%1", "Snapshot saved: %1"},
        {"● 正在录像 %1", "● Recording %1"},
        {"正在录像…", "Recording…"},
        {"录像失败：没有录到画面", "Recording failed: no video was recorded."},
        {"录像失败：无法创建视频保存目录", "Recording failed: the videos folder could not be created."},
        {"已打开%1保存目录", "Opened the %1 folder."},
        {"图片", "pictures"},
        {"视频", "videos"},
        {"白平衡", "White Balance"},
        {"曝光", "Exposure"},
        {"对焦", "Focus"},
        {"范围：%1 ～ %2，初始值：%3", "Range: %1 to %2; initial value: %3"},
        {"已识别 %1 项可调参数，仅显示当前摄像头支持的项目。",
         "%1 adjustable controls detected. Only controls supported by this camera are shown."},
        {"%1的自动模式切换失败", "Could not change the Auto mode for %1."},
        {"保存成功：已保存“%1”的 %2 项参数", "Saved %2 controls for “%1”."},
        {"部分参数未应用：%1（成功 %2 项）", "Some controls could not be applied: %1 (%2 succeeded)."},
        {"恢复成功：已恢复 %1 项初始设置", "Restored %1 initial camera settings"},
        {"导出诊断信息", "Export Diagnostics"},
        {"文本文件 (*.txt)", "Text Files (*.txt)"},
        {"诊断信息导出失败：文件写入不完整", "Diagnostics export failed: the file was not written completely."},
        {"关闭窗口后在后台保持参数", "Keep settings in the background when closed"},
        {"无法设置登录时启动：%1", "Could not set Orvanta to start at login: %1"},
        {"打开 Orvanta", "Open Orvanta"},
        {"暂停保持参数", "Pause Keeping Settings"},
        {"退出", "Quit"},
    };
    // The English text doubles as the row name. newRow takes it as it stands, whereas addRow would
    // read a %1 in it as a printf format.
    for (const auto &row : rows)
        QTest::newRow(row.english) << QString::fromUtf8(row.source) << QString::fromUtf8(row.english);
}

void TestResources::translatedTexts()
{
    QFETCH(QString, source);
    QFETCH(QString, english);

    // Held in a variable because constData() points into it, and both lookups below use that
    // pointer.
    const QByteArray utf8 = source.toUtf8();
    const QString translated = translator.translate("MainWindow", utf8.constData());
    QCOMPARE(translated, english);
    // Also guards the table: if a marker were missing from both the translation and the expected
    // text, the comparison above would still pass.
    QCOMPARE(placeholders(translated), placeholders(source));

    // The window's texts all live in one context.
    QVERIFY(translator.translate("QMainWindow", utf8.constData()).isEmpty());
}

void TestResources::textsWithoutEnglishEntry_data()
{
    QTest::addColumn<QString>("source");

    // Texts the translation file must not contain. The translator returns a null string for them,
    // on which Qt falls back to the source text, so they appear unchanged in an English interface.
    const char *const rows[] = {
        "●  等待画面",
        "●  等待重连",
        "●  正在重试",
        "●  无视频画面",
        "正在准备：%1",
        "正在启动：%1",
        "正在使用兼容格式重试：%1",
        "USB 摄像头已断开，等待重新连接…",
        "尚未收到画面，正在重新建立摄像头连接（%1/2）…",
        "USB 摄像头没有返回画面，请重新插拔后再试。",
        "English",
        "--",
        "Gamma",
        "CoreMediaIO 未找到与“%1”匹配的摄像头",
        "摄像头驱动没有通过 macOS CoreMediaIO 公布标准可调参数",
        "找不到该摄像头参数",
        "摄像头不支持该参数的自动模式",
        "截图_%1.png",
        "录像_%1.mp4",
        // Near misses of real entries: the badges use two spaces, the
        // recording line one, and the product title has no trailing text.
        "● 预览正常",
        "●  正在录像 %1",
        "Orvanta v%1",
    };
    for (const char *row : rows)
        QTest::newRow(row) << QString::fromUtf8(row);
}

void TestResources::textsWithoutEnglishEntry()
{
    QFETCH(QString, source);
    // The temporary byte array lives until the end of the full expression, so the pointer is valid
    // for the whole lookup.
    QCOMPARE(translator.translate("MainWindow", source.toUtf8().constData()), QString());
}

void TestResources::resourcesAreStoredUncompressed_data()
{
    QTest::addColumn<QString>("path");
    for (const char *path : {":/i18n/orvanta_en.qm", ":/icons/app-icon.png", ":/icons/app-icon.svg",
                             ":/icons/spin-up.svg", ":/icons/spin-down.svg", ":/theme/orvanta.qss"})
        QTest::newRow(path) << QString::fromLatin1(path);
}

void TestResources::resourcesAreStoredUncompressed()
{
    QFETCH(QString, path);
    const QResource resource(path);
    // Checked first, so a wrong path is reported as missing and not as an empty or compressed
    // file.
    QVERIFY(resource.isValid());
    QVERIFY(resource.size() > 0);
    // Qt's resource compiler compresses files that shrink enough unless told otherwise, so a
    // change to the build's resource settings shows up here. Uncompressed data can be read in
    // place, with no unpacking.
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
}

void TestResources::applicationIconIsRgba()
{
    const QImage icon(QStringLiteral(":/icons/app-icon.png"));
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.size(), QSize(256, 256));
    QVERIFY(icon.hasAlphaChannel());
    // The rounded tile leaves the corners clear and covers the centre.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    // 255 is the last row and column of the 256 by 256 image. Alpha runs from 0, fully clear, to
    // 255, fully opaque, and the comparisons are exact, so a faint edge reaching a corner fails.
    QCOMPARE(qAlpha(icon.pixel(255, 255)), 0);
    QCOMPARE(qAlpha(icon.pixel(128, 128)), 255);
}

void TestResources::spinArrowsAreTwelveByEightDrawings_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("up") << QStringLiteral(":/icons/spin-up.svg");
    QTest::newRow("down") << QStringLiteral(":/icons/spin-down.svg");
}

void TestResources::spinArrowsAreTwelveByEightDrawings()
{
    QFETCH(QString, path);
    QXmlStreamReader xml(readResource(path));
    // Moves to the root element. It returns false for empty text, so an unreadable resource fails
    // here.
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), QLatin1String("svg"));
    // Compared as text: an equal box written with commas would not pass.
    QCOMPARE(xml.attributes().value(QLatin1String("viewBox")), QLatin1String("0 0 12 8"));
    // The reader reports an error only once it reaches it, so the rest of the file has to be read.
    // atEnd() also becomes true after an error, so a broken file does not loop forever.
    while (!xml.atEnd())
        xml.readNext();
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
}

void TestResources::styleSheetParses()
{
    const QString sheet = readResource(styleSheetPath);
    QVERIFY(!sheet.isEmpty());

    // The list outlives a single test, so earlier entries have to go first.
    styleSheetWarnings.clear();
    // Installed before the sheet is set, so that a complaint at either step, setting or polishing,
    // is caught.
    previousHandler = qInstallMessageHandler(recordStyleSheetWarnings);
    qApp->setStyleSheet(sheet);
    // The application sheet is parsed when the first widget is polished.
    QLabel probe;
    // Polishing normally waits until a widget is shown. Without this call the sheet might never be
    // parsed and the test would pass with nothing checked.
    probe.ensurePolished();
    // Restored before the check, because a failing QVERIFY2 returns at once and would leave the
    // recording handler in place for later tests.
    qInstallMessageHandler(previousHandler);

    QVERIFY2(styleSheetWarnings.isEmpty(), qPrintable(styleSheetWarnings.join(QLatin1Char('\n'))));
}

void TestResources::styleSheetImagesExist()
{
    // Captures everything between the brackets: url(:/icons/spin-up.svg) gives
    // :/icons/spin-up.svg. Quotes would be captured too and the path not found, so the sheet has
    // to write its paths without them.
    static const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    int images = 0;
    for (auto it = url.globalMatch(readResource(styleSheetPath)); it.hasNext(); ++images) {
        const QString path = it.next().captured(1).trimmed();
        QVERIFY2(QFile::exists(path), qPrintable(path));
    }
    // Without this, a sheet that could not be read, or that names no image, would pass with no
    // path checked.
    QVERIFY(images > 0);
}

void TestResources::styleSheetColoursFollowDynamicProperties_data()
{
    QTest::addColumn<QString>("widgetClass");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QColor>("foreground");

    // Rows with an empty property name set no property and test the object name or the widget's
    // class alone.
    const QByteArray state("state");
    const QByteArray recording("recording");
    QTest::newRow("badge waiting") << "QLabel" << "connectionBadge" << state << QVariant(QStringLiteral("waiting"))
                                   << QColor(0x6e, 0x6e, 0x73);
    QTest::newRow("badge ready") << "QLabel" << "connectionBadge" << state << QVariant(QStringLiteral("ready"))
                                 << QColor(0x18, 0x79, 0x4e);
    QTest::newRow("badge error") << "QLabel" << "connectionBadge" << state << QVariant(QStringLiteral("error"))
                                 << QColor(0xc9, 0x34, 0x42);
    // A state without a rule of its own falls back to the grey of the waiting badge.
    QTest::newRow("badge other state") << "QLabel" << "connectionBadge" << state
                                       << QVariant(QStringLiteral("unknown")) << QColor(0x6e, 0x6e, 0x73);
    QTest::newRow("status card") << "QLabel" << "statusCard" << QByteArray() << QVariant()
                                 << QColor(0x6e, 0x6e, 0x73);
    QTest::newRow("hint label") << "QLabel" << "secondaryText" << QByteArray() << QVariant()
                                << QColor(0x6e, 0x6e, 0x73);
    QTest::newRow("plain label") << "QLabel" << "" << QByteArray() << QVariant() << QColor(0x1d, 0x1d, 0x1f);
    // The idle button has the same colour as the plain label; only the property set to true turns
    // its text white.
    QTest::newRow("record button idle") << "QPushButton" << "recordButton" << recording << QVariant(false)
                                        << QColor(0x1d, 0x1d, 0x1f);
    QTest::newRow("record button recording") << "QPushButton" << "recordButton" << recording << QVariant(true)
                                             << QColor(Qt::white);
    QTest::newRow("primary button") << "QPushButton" << "primaryButton" << QByteArray() << QVariant()
                                    << QColor(Qt::white);
}

void TestResources::styleSheetColoursFollowDynamicProperties()
{
    QFETCH(QString, widgetClass);
    QFETCH(QString, objectName);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QColor, foreground);

    qApp->setStyleSheet(readResource(styleSheetPath));
    // The scoped pointer deletes the widget even when the comparison fails and returns early. The
    // cast gives both branches one pointer type, which the conditional operator needs.
    QScopedPointer<QWidget> widget(widgetClass == QLatin1String("QLabel") ? static_cast<QWidget *>(new QLabel)
                                                                           : new QPushButton);
    // Name and property are set before polishing, since that is when the selectors are matched; a
    // property changed later has no effect until the widget is polished again.
    widget->setObjectName(objectName);
    if (!property.isEmpty())
        widget->setProperty(property.constData(), value);
    widget->ensurePolished();

    // Polishing puts the sheet's text colour into the widget's palette. foregroundRole() picks the
    // right entry for each class, WindowText for a label and ButtonText for a push button.
    QCOMPARE(widget->palette().color(widget->foregroundRole()), foreground);
}

ORVANTA_TEST_MAIN(TestResources)

#include "tst_resources.moc"
