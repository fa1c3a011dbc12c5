#pragma once

// The parent's side: runs each measurement in a child process of its own
// (this program with "--child"), gathers the figures it reports and formats
// them for the tables.

#include <QProcessEnvironment>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <map>
#include <vector>

// What one child reported.
struct Child
{
    std::map<QString, double> values;
    std::map<QString, QString> texts;
    bool ok = false;
    QString error;
};

struct Stats
{
    double median = NAN, min = NAN, max = NAN;
    int count = 0;
};

Stats statsOf(std::vector<double> v);

// "median [min–max]", or the one value, or "–" for none.
QString fmt(const Stats &s, int decimals = 1);

class Runner
{
public:
    QString executable;
    QString path = QStringLiteral("cpu"); // cpu, gl or auto
    QTemporaryDir work;
    QTextStream out{ stdout };

    // The child's environment: the simulated camera streaming `format`, a
    // home of its own, and Qt's conversion pinned for "cpu".
    QProcessEnvironment environment(const QString &format, const QString &pathMode) const;

    // Runs the child with `arguments` on a camera streaming `format`; an
    // empty `pathMode` takes the run's own. `startedNs`, when given, receives
    // the moment of the launch on the clock of monotonicNs().
    Child run(const QStringList &arguments, const QString &format, int timeoutSeconds,
              const QString &pathMode = QString(), qint64 *startedNs = nullptr);
};

// The figures of several children, by key.
struct Collected
{
    std::map<QString, std::vector<double>> values;
    QStringList paths;
    QStringList errors;

    void add(const Child &child);
    Stats operator[](const QString &key) const;
    QString pathText() const;
};

// The run as the command line set it, shared by the sections.
struct Benchmark
{
    Runner runner;
    int seconds = 4;
    int repeats = 3;
    bool longRuns = false;
    int cycles = 10;
    QStringList formats;
    // The window's preview viewport, as the preview section found it; the
    // floor and the reference are measured at the same size.
    QSize viewport{ 900, 600 };

    QStringList viewportArgs() const;
    QString secondsArg() const { return QString::number(seconds); }
};

// The machine, the system, Qt and GStreamer, and the load, in one line.
QString machineLine();
