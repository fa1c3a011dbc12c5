// Orvanta's benchmark: the real window on a simulated camera against a bare Qt
// preview and a plain GStreamer pipeline, the frame handlers, start-up,
// snapshots, memory, session starts, the cost of recording and the idle
// background keeper, one section per file (sections.h). Every measurement
// runs in a child process of its own (this same program with "--child"), so
// CPU time, memory and Qt's conversion path belong to that measurement alone;
// the parent repeats them and prints medians with their range.

#include "app/startup.h"

#include "measurement.h"
#include "runner.h"
#include "sections.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>

#include <gst/gst.h>

#include <algorithm>

namespace {

// The sections in the order they print; --only picks some of them.
const std::pair<const char *, void (*)(Benchmark &)> sectionPrinters[] = {
    { "preview", printPreviewSection },   { "default", printDefaultPreviewSection },
    { "handlers", printHandlersSection }, { "startup", printStartupSection },
    { "snapshot", printSnapshotSection }, { "memory", printMemorySection },
    { "sessions", printSessionsSection }, { "recording", printRecordingSection },
#if defined(Q_OS_LINUX)
    { "controls", printControlsSection },
#endif
    { "background", printBackgroundSection },
};

// Turns the command line into a Benchmark, which is handed to each chosen section, and prints the
// header and footer around them. It returns 0 even when a section reports errors, so those have to
// be looked for in the printed text.
int runParent(QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Orvanta benchmark on the simulated camera"));
    parser.addHelpOption();
    QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Preview measuring time per run."),
                                     QStringLiteral("s"), QStringLiteral("4"));
    QCommandLineOption repeatsOption(QStringLiteral("repeats"), QStringLiteral("Runs per figure."),
                                     QStringLiteral("n"), QStringLiteral("3"));
    QCommandLineOption longOption(QStringLiteral("long"),
                                  QStringLiteral("Full memory runs: 5 min of 1080p30 and 200 plug cycles."));
    QCommandLineOption onlyOption(QStringLiteral("only"),
                                  QStringLiteral("Sections: preview,default,handlers,startup,snapshot,memory,"
                                                 "sessions,recording,controls,background (comma separated)."),
                                  QStringLiteral("list"));
    QCommandLineOption pathOption(QStringLiteral("path"),
                                  QStringLiteral("Qt's frame conversion: cpu (pinned, default), gl, auto."),
                                  QStringLiteral("path"), QStringLiteral("cpu"));
    QCommandLineOption formatsOption(QStringLiteral("formats"),
                                     QStringLiteral("Preview streams, e.g. YUY2:1920x1080@30,NV12:640x480@30."),
                                     QStringLiteral("list"));
    QCommandLineOption cyclesOption(QStringLiteral("cycles"),
                                    QStringLiteral("Plug/unplug cycles of the memory section (default 10, 200 with --long)."),
                                    QStringLiteral("n"));
    parser.addOptions({ secondsOption, repeatsOption, longOption, onlyOption, pathOption, formatsOption, cyclesOption });
    parser.process(app);

    Benchmark bench;
    Runner &runner = bench.runner;
    // The children are started from this same executable, which main() sends to runChild() when it
    // sees "--child".
    runner.executable = QCoreApplication::applicationFilePath();
    runner.path = parser.value(pathOption);
    const int seconds = bench.seconds = parser.value(secondsOption).toInt();
    // At least one run: text that is not a number converts to 0 and is raised to 1 as well.
    const int repeats = bench.repeats = std::max(1, parser.value(repeatsOption).toInt());
    bench.longRuns = parser.isSet(longOption);
    // An explicit count wins over --long: "--long --cycles 50" gives 50, --long alone 200, and
    // neither 10.
    bench.cycles = parser.isSet(cyclesOption) ? std::max(1, parser.value(cyclesOption).toInt())
                                              : (bench.longRuns ? 200 : 10);
    // None named: every section.
    const QStringList sections = parser.value(onlyOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // A reference, so the defaults filled in below land in the Benchmark that the sections read.
    QStringList &formats = bench.formats;
    formats = parser.value(formatsOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (formats.isEmpty()) {
        // Four sizes in two pixel formats make eight streams, with the formats of one size side by
        // side: YUY2:640x480@30, then NV12:640x480@30.
        for (const char *size : { "640x480@30", "1920x1080@30", "1920x1080@60", "3840x2160@30" })
            for (const char *pixel : { "YUY2", "NV12" })
                formats << QStringLiteral("%1:%2").arg(QLatin1String(pixel), QLatin1String(size));
    }

    QTextStream &out = runner.out;
    // GStreamer has to be initialised in this process before anything here calls it.
    gst_init(nullptr, nullptr);
    out << "# Orvanta benchmark\n\n";
    out << "Command: `" << QCoreApplication::arguments().join(QLatin1Char(' ')) << "`  \n";
    out << "Started " << QDateTime::currentDateTime().toString(Qt::ISODate) << "; " << machineLine() << "  \n";
    // Decided by the DISPLAY variable alone, since this process opens no window that could tell.
    out << "Display: " << (qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("offscreen")
                                                                  : QStringLiteral("X11 ") + qEnvironmentVariable("DISPLAY"))
        << "; conversion path requested: " << runner.path
        << " (cpu = QT_XCB_GL_INTEGRATION=none; the path column is what Qt reported)  \n";
    out << "Figures: median [min–max] over " << repeats << " runs of " << seconds << " s each unless stated.\n\n";
    // Puts the header out before the first section, whose children may run for a long time.
    out.flush();

    // Walks the table and not the list given, so "--only memory,preview" still prints preview
    // first. A name that is not in the table selects nothing.
    for (const auto &[name, print] : sectionPrinters) {
        if (sections.isEmpty() || sections.contains(QLatin1String(name)))
            print(bench);
    }
    out << "Finished " << QDateTime::currentDateTime().toString(Qt::ISODate) << "; " << machineLine() << "\n";
    return 0;
}

// What a child measures, and how its process starts: the window as main()
// starts it, the floor and the frame copies on a plain application object,
// the GStreamer reference without one.
enum class Subject { Window, Floor, Plain, NoApplication };

// Ties a mode's name on the command line to the kind of process it needs and the function that
// measures. The entries are lambdas without captures, which is what lets them convert to a plain
// function pointer.
struct ChildMode
{
    // Compared with the first argument after "--child", so it must equal the string that the
    // printing side passes to the runner.
    const char *name;
    Subject subject;
    // `args` still holds the mode's name at index 0, so its parameters start at 1. The return
    // value becomes the process's exit code.
    int (*run)(const QStringList &args, QSize viewport);
};

// "background-idle" is listed as a Window although it shows none: it needs the application
// identity and preparation that the real program gets. The modes that take a viewport pass it on;
// the others ignore it.
const ChildMode childModes[] = {
    { "preview-app", Subject::Window, [](const QStringList &a, QSize) { return childPreviewApp(a.value(1).toInt()); } },
    { "preview-floor", Subject::Floor,
      [](const QStringList &a, QSize viewport) { return childPreviewFloor(a.value(1).toInt(), viewport); } },
    { "preview-gst", Subject::NoApplication,
      [](const QStringList &a, QSize viewport) { return childPreviewGst(a.value(1).toInt(), viewport, a.value(2)); } },
    { "handlers", Subject::Window, [](const QStringList &, QSize) { return childHandlers(); } },
    { "startup", Subject::Window, [](const QStringList &, QSize) { return childStartup(); } },
    { "startup-floor", Subject::Floor, [](const QStringList &, QSize) { return childStartupFloor(); } },
    { "snapshot", Subject::Window, [](const QStringList &a, QSize) { return childSnapshot(a.value(1).toInt()); } },
    { "memory-preview", Subject::Window,
      [](const QStringList &a, QSize) { return childMemoryPreview(a.value(1).toInt()); } },
    { "memory-floor", Subject::Floor,
      [](const QStringList &a, QSize viewport) { return childMemoryFloor(a.value(1).toInt(), viewport); } },
    { "memory-plug", Subject::Window,
      [](const QStringList &a, QSize) { return childMemoryPlug(a.value(1).toInt(), a.value(2)); } },
    { "sessions", Subject::Window, [](const QStringList &a, QSize) { return childSessions(a.value(1).toInt()); } },
    { "nv12copy", Subject::Plain, [](const QStringList &a, QSize) { return childNv12Copies(a.value(1).toInt()); } },
    { "recording", Subject::Window, [](const QStringList &a, QSize) { return childRecording(a.value(1).toInt()); } },
#if defined(Q_OS_LINUX)
    { "controls", Subject::Plain, [](const QStringList &a, QSize) { return childControls(a.value(1).toInt()); } },
#endif
    { "background-idle", Subject::Window,
      [](const QStringList &a, QSize) { return childBackgroundIdle(a.value(1).toInt()); } },
};

// Strips the options from the right, so "--conversion" has to follow "--viewport". From
// "memory-floor 30 --viewport 900x600 --conversion gl" the first cut takes "gl" and leaves four
// arguments, and the second takes the size and leaves "memory-floor 30" for the mode.
int runChild(int argc, char *argv[])
{
    // argv: program --child MODE [args...] [--viewport WxH] --conversion PATH
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QString conversion = QStringLiteral("cpu");
    const int conversionAt = args.indexOf(QStringLiteral("--conversion"));
    if (conversionAt >= 0) {
        conversion = args.value(conversionAt + 1);
        // Drops the option and whatever follows it, so no argument of the mode may come after it.
        args = args.mid(0, conversionAt);
    }
    // Used when the parent passes no viewport.
    QSize viewport(900, 600);
    const int viewportAt = args.indexOf(QStringLiteral("--viewport"));
    if (viewportAt >= 0) {
        // "1280x720" splits into a width of 1280 and a height of 720.
        const QStringList size = args.value(viewportAt + 1).split(QLatin1Char('x'));
        viewport = QSize(size.value(0).toInt(), size.value(1).toInt());
        args = args.mid(0, viewportAt);
    }
    const auto mode = std::find_if(std::begin(childModes), std::end(childModes),
                                   [&](const ChildMode &m) { return args.value(0) == QLatin1String(m.name); });
    // Installed before any application object exists, so that Qt's messages during start-up are
    // seen too.
    watchConversionPath();
    if (mode == std::end(childModes)) {
        resultText("error", QStringLiteral("unknown-mode"));
        // Differs from the 1 that the measurements return when they fail.
        return 2;
    }
    // Leaves before prepareProcess() and QApplication, so this child's CPU time and memory include
    // neither.
    if (mode->subject == Subject::NoApplication)
        return mode->run(args, viewport);

    // The floor keeps glibc's defaults.
    if (mode->subject != Subject::Floor)
        prepareProcess();
    // Qt sees the program's name alone and does not try to read the child's arguments as its own.
    // QApplication keeps a reference to this variable, so it must live as long as the application
    // does.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    if (mode->subject == Subject::Window) {
        // The identity is set before the application is prepared. Floor and Plain children skip
        // both steps and run on a bare QApplication.
        setApplicationIdentity();
        // "auto": start-up decides the conversion as main() does; "gl" and
        // "cpu" keep what the platform gives (cpu is pinned by the environment).
        prepareApplication(app, conversion == QLatin1String("auto") ? FrameConversion::Decided
                                                                    : FrameConversion::AsPlatformOffers);
    }
    // `app` is still alive here and goes only after the measurement has returned, so windows made
    // inside it are destroyed first.
    return mode->run(args, viewport);
}

} // namespace

int main(int argc, char *argv[])
{
    // Checked before any Qt application exists, because a child chooses its own kind, or none. The
    // switch counts only as the first argument.
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    // The parent prints and starts children, so it needs no GUI application and no display.
    QCoreApplication app(argc, argv);
    return runParent(app);
}
