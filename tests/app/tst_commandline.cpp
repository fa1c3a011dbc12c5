#include "app/appidentity.h"
#include "isolatedenvironment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest/QtTest>

namespace {
// Long enough for a loaded machine; a program that opened its window instead
// of answering never ends on its own and fails here.
constexpr int answerTimeoutMs = 60000;

struct Answer
{
    int exitCode = -1;
    QString output;
    QString errors;
};

Answer runProgram(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORVANTA_PROGRAM), arguments);
    if (!program.waitForFinished(answerTimeoutMs)) {
        program.kill();
        program.waitForFinished();
        return {};
    }
    if (program.exitStatus() != QProcess::NormalExit)
        return {};
    return {program.exitCode(), QString::fromLocal8Bit(program.readAllStandardOutput()),
            QString::fromLocal8Bit(program.readAllStandardError())};
}
} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void answersWithoutOpeningTheWindow_data();
    void answersWithoutOpeningTheWindow();
};

void TestCommandLine::answersWithoutOpeningTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withDisplay");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");

    const QString version = QStringLiteral("^%1 %2\\n$").arg(QLatin1String(AppIdentity::applicationName),
                                                             QRegularExpression::escape(QLatin1String(AppIdentity::version)));
    const QString help = QStringLiteral("^Usage: \\S*orvanta \\[options\\]\\n(?=.*-h, --help)(?=.*-v, --version)");
    const QString nothing = QStringLiteral("^$");

    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << true << 0 << version << nothing;
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << true << 0 << version << nothing;
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << true << 0 << help << nothing;
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << true << 0 << help << nothing;
    // Over ssh or in a package build there is no display to connect to.
    QTest::newRow("--version without a display") << QStringList{QStringLiteral("--version")} << false << 0 << version
                                                 << nothing;
    QTest::newRow("--help without a display") << QStringList{QStringLiteral("--help")} << false << 0 << help
                                              << nothing;
    QTest::newRow("--help after Qt's own option")
        << QStringList{QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("--help")} << true << 0
        << help << nothing;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << true << 1 << nothing
                                    << QStringLiteral("Unknown option 'frobnicate'");
    // Qt's own options are taken by the application object and never
    // reported; only what is left over is.
    QTest::newRow("unknown option after Qt's own")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style"),
                       QStringLiteral("Fusion"), QStringLiteral("--frobnicate")}
        << true << 1 << nothing
        << QStringLiteral("^(?!.*'(platform|offscreen|style|Fusion)')(?=.*Unknown option 'frobnicate'\\.)");
}

void TestCommandLine::answersWithoutOpeningTheWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withDisplay);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errors);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!withDisplay) {
        // The desktop's own platform, with nothing to connect to.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }

    const Answer answer = runProgram(arguments, environment);
    QCOMPARE(answer.exitCode, exitCode);
    const QRegularExpression expectedOutput(output, QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression expectedErrors(errors, QRegularExpression::DotMatchesEverythingOption);
    QVERIFY2(expectedOutput.match(answer.output).hasMatch(), qPrintable(answer.output));
    QVERIFY2(expectedErrors.match(answer.errors).hasMatch(), qPrintable(answer.errors));
}

ORVANTA_TEST_MAIN(TestCommandLine)

#include "tst_commandline.moc"
