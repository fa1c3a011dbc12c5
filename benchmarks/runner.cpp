#include "runner.h"

#include "measurement.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>

#include <gst/gst.h>

#include <unistd.h>

#include <algorithm>

Stats statsOf(std::vector<double> v)
{
    Stats s;
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.count = int(v.size());
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}

QString fmt(const Stats &s, int decimals)
{
    if (s.count == 0)
        return QStringLiteral("–");
    if (s.count == 1 || s.min == s.max)
        return QString::number(s.median, 'f', decimals);
    return QStringLiteral("%1 [%2–%3]")
        .arg(QString::number(s.median, 'f', decimals), QString::number(s.min, 'f', decimals),
             QString::number(s.max, 'f', decimals));
}

QProcessEnvironment Runner::environment(const QString &format, const QString &pathMode) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString pluginDir = QStringLiteral(ORVANTA_BENCH_PLUGIN_DIR);
    const QString oldPath = env.value(QStringLiteral("GST_PLUGIN_PATH"));
    env.insert(QStringLiteral("GST_PLUGIN_PATH"),
               oldPath.isEmpty() ? pluginDir : pluginDir + QLatin1Char(':') + oldPath);
    env.insert(QStringLiteral("GST_REGISTRY"), work.filePath(QStringLiteral("gst-registry.bin")));
    env.insert(QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("gstreamer"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("ORVANTA_SIMCAM"), QStringLiteral("%1|default|%2").arg(cameraName, format));
    const QString home = work.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (pathMode == QLatin1String("cpu"))
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    else
        env.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    return env;
}

Child Runner::run(const QStringList &arguments, const QString &format, int timeoutSeconds, const QString &pathMode,
                  qint64 *startedNs)
{
    QProcess process;
    process.setProcessEnvironment(environment(format, pathMode.isEmpty() ? path : pathMode));
    // ORVANTA_BENCH_CHILD_STDERR=1 shows what the children log.
    process.setProcessChannelMode(qEnvironmentVariableIsSet("ORVANTA_BENCH_CHILD_STDERR")
                                          ? QProcess::ForwardedErrorChannel
                                          : QProcess::SeparateChannels);
    QStringList args{ QStringLiteral("--child") };
    args << arguments << QStringLiteral("--conversion") << (pathMode.isEmpty() ? path : pathMode);
    if (startedNs)
        *startedNs = monotonicNs();
    process.start(executable, args);
    Child child;
    if (!process.waitForFinished(timeoutSeconds * 1000)) {
        process.kill();
        process.waitForFinished();
        child.error = QStringLiteral("timeout");
        return child;
    }
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("RESULT ")))
            continue;
        const QString key = line.section(QLatin1Char(' '), 1, 1);
        const QString value = line.section(QLatin1Char(' '), 2);
        bool isNumber = false;
        const double number = value.toDouble(&isNumber);
        if (isNumber)
            child.values[key] = number;
        else
            child.texts[key] = value;
    }
    child.error = child.texts.count(QStringLiteral("error")) ? child.texts[QStringLiteral("error")] : QString();
    child.ok = process.exitCode() == 0 && child.error.isEmpty();
    if (!child.ok && child.error.isEmpty())
        child.error = QStringLiteral("exit %1").arg(process.exitCode());
    return child;
}

void Collected::add(const Child &child)
{
    if (!child.ok) {
        errors << child.error;
        return;
    }
    for (const auto &[key, value] : child.values)
        values[key].push_back(value);
    const QString p = child.texts.count(QStringLiteral("path")) ? child.texts.at(QStringLiteral("path")) : QString();
    if (!p.isEmpty() && !paths.contains(p))
        paths << p;
}

Stats Collected::operator[](const QString &key) const
{
    auto it = values.find(key);
    return it == values.end() ? Stats{} : statsOf(it->second);
}

QString Collected::pathText() const
{
    QString text = paths.join(QLatin1Char('/'));
    if (!errors.isEmpty())
        text += QStringLiteral(" (%1 failed: %2)").arg(errors.size()).arg(errors.join(QStringLiteral(", ")));
    return text.isEmpty() ? QStringLiteral("–") : text;
}

QStringList Benchmark::viewportArgs() const
{
    return { QStringLiteral("--viewport"), QStringLiteral("%1x%2").arg(viewport.width()).arg(viewport.height()) };
}

QString machineLine()
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    QString model;
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : cpuinfo.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                model = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
        }
    }
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    QString load;
    if (loadavg.open(QIODevice::ReadOnly))
        load = QString::fromUtf8(loadavg.readAll()).section(QLatin1Char(' '), 0, 2);
    return QStringLiteral("%1 cores (%2), %3, Qt %4, GStreamer %5, load average %6")
        .arg(sysconf(_SC_NPROCESSORS_ONLN))
        .arg(model, QSysInfo::prettyProductName(), QString::fromLatin1(qVersion()),
             QString::fromUtf8(gst_version_string()), load);
}
