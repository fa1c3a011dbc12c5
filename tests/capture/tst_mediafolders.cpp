/*
 * Checks the two buttons that open the pictures and videos folders, from the click to the URL
 * handed to the desktop and the message in the status label. Each test starts with both folders
 * removed and builds its own window. A handler for the file scheme records the URLs in place of a
 * real file browser; the last test leaves it out to see the platform itself refuse. Handler and
 * translator are application-wide, so they are taken out after every test, failed ones included.
 */
#include "isolatedenvironment.h"
#include "userfolders.h"
#include "mainwindowtestaccess.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {
// Compares the whole visible text, so the caller must pass it in the language the window was built
// in. Gives null when no button matches.
QPushButton *buttonWithText(QWidget &window, const QString &text)
{
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}
} // namespace

// Stands in for the platform's file browser: it keeps what it was asked to open.
class FileBrowser : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // Has to stay a slot: the URL handler is registered with the name "open" as a string, and Qt
    // finds it through the meta-object.
    void open(const QUrl &url) { opened.append(url); }
};

class TestMediaFolders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void buttonsCreateAndOpenTheirFolders_data();
    void buttonsCreateAndOpenTheirFolders();
    void folderThatCannotBeCreatedIsReported_data();
    void folderThatCannotBeCreatedIsReported();
    void folderThePlatformCannotOpenIsReported();

private:
    FileBrowser browser;
    // A member, not a local, because the application keeps only a pointer to an installed
    // translator until cleanup() removes it.
    QTranslator english;
};

void TestMediaFolders::initTestCase()
{
    SKIP_UNLESS_USER_FOLDERS_ARE_ISOLATED();
}

void TestMediaFolders::cleanupTestCase()
{
    // The isolated home outlives the run; what the tests wrote goes with it.
    removeUserFolders();
}

void TestMediaFolders::init()
{
    clearSettings();
    browser.opened.clear();
    // Removes the whole Pictures and Movies locations, not just the subfolder inside them, so that
    // a test can check that a missing parent is created as well.
    for (auto location : { QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation })
        QDir(QStandardPaths::writableLocation(location)).removeRecursively();
}

void TestMediaFolders::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCoreApplication::removeTranslator(&english);
}

void TestMediaFolders::buttonsCreateAndOpenTheirFolders_data()
{
    QTest::addColumn<bool>("inEnglish");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<QStandardPaths::StandardLocation>("location");
    QTest::addColumn<QString>("status");
    QTest::newRow("pictures") << false << QStringLiteral("图片文件夹") << QStandardPaths::PicturesLocation
                              << QStringLiteral("已打开图片保存目录");
    QTest::newRow("videos") << false << QStringLiteral("视频文件夹") << QStandardPaths::MoviesLocation
                            << QStringLiteral("已打开视频保存目录");
    QTest::newRow("videos, English") << true << QStringLiteral("Videos Folder") << QStandardPaths::MoviesLocation
                                     << QStringLiteral("Opened the videos folder.");
}

void TestMediaFolders::buttonsCreateAndOpenTheirFolders()
{
    QFETCH(bool, inEnglish);
    QFETCH(QString, buttonText);
    QFETCH(QStandardPaths::StandardLocation, location);
    QFETCH(QString, status);

    if (inEnglish) {
        // Loaded and installed before the window is built, since the button is then looked up by
        // its English text.
        QVERIFY(english.load(QStringLiteral(":/i18n/orvanta_en.qm")));
        QCoreApplication::installTranslator(&english);
    }
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
    MainWindow window;
    MainWindowTestAccess access{ window };
    QPushButton *button = buttonWithText(window, buttonText);
    QVERIFY(button);

    // The folder and its missing parent are created, then handed over.
    const QString folder = QDir(QStandardPaths::writableLocation(location)).filePath(QStringLiteral("Orvanta"));
    // Proves the starting point: without this, a folder left from an earlier row would let the
    // test pass though the click created nothing.
    QVERIFY(!QFileInfo::exists(QFileInfo(folder).absolutePath()));
    button->click();
    QVERIFY(QFileInfo(folder).isDir());
    // Comparing whole lists also proves that one click opens one URL, and no more.
    QCOMPARE(browser.opened, QList<QUrl>{ QUrl::fromLocalFile(QDir(folder).absolutePath()) });
    QVERIFY(QDir::isAbsolutePath(browser.opened.first().toLocalFile()));
    QCOMPARE(access.statusLabel()->text(), status);

    // Pressed again, the existing folder is opened as it is.
    access.statusLabel()->clear();
    button->click();
    QCOMPARE(browser.opened.size(), 2);
    QCOMPARE(browser.opened.last(), browser.opened.first());
    QCOMPARE(access.statusLabel()->text(), status);
}

void TestMediaFolders::folderThatCannotBeCreatedIsReported_data()
{
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<QStandardPaths::StandardLocation>("location");
    QTest::addColumn<QString>("status");
    QTest::newRow("pictures") << QStringLiteral("图片文件夹") << QStandardPaths::PicturesLocation
                              << QStringLiteral("无法创建图片保存目录");
    QTest::newRow("videos") << QStringLiteral("视频文件夹") << QStandardPaths::MoviesLocation
                            << QStringLiteral("无法创建视频保存目录");
}

void TestMediaFolders::folderThatCannotBeCreatedIsReported()
{
    QFETCH(QString, buttonText);
    QFETCH(QStandardPaths::StandardLocation, location);
    QFETCH(QString, status);

    // Puts a plain file where the location's folder would be, so no subfolder can be made below
    // it. Declared before the window, it stays in place until the window is gone.
    const FolderBlocker blocker(QStandardPaths::writableLocation(location));
    QVERIFY(blocker.isPlaced());

    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
    MainWindow window;
    MainWindowTestAccess access{ window };
    buttonWithText(window, buttonText)->click();
    QCOMPARE(access.statusLabel()->text(), status);
    // A failed creation must end the action there; nothing may be handed to the browser.
    QVERIFY(browser.opened.isEmpty());
    QVERIFY(QFileInfo(blocker.path()).isFile());
}

// No URL handler is set here, so the request reaches the platform plugin, and its refusal has to
// come back as the message.
void TestMediaFolders::folderThePlatformCannotOpenIsReported()
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("Only the offscreen platform is known to open no folder at all");

    MainWindow window;
    MainWindowTestAccess access{ window };
    buttonWithText(window, QStringLiteral("图片文件夹"))->click();
    QCOMPARE(access.statusLabel()->text(), QStringLiteral("无法打开图片保存目录"));
    // The folder made for the attempt stays.
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
                                   .filePath(QStringLiteral("Orvanta"));
    QVERIFY(QFileInfo(folder).isDir());
}

ORVANTA_TEST_MAIN(TestMediaFolders)
#include "tst_mediafolders.moc"
