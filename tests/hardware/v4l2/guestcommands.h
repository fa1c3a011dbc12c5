#pragma once

// What the checks on real V4L2 devices in the qemu guest (tests/vm) use to
// look at the devices from outside the program: commands with their output,
// v4l2-ctl's view of a control, the vivid devices and their sysfs switches,
// and the nodes this process holds open. They report with a prefix of their
// own, so that a failed run in CI can be read from the log.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace GuestCommands {

inline void say(const char *prefix, const QString &text)
{
    for (const QString &line : text.split(QLatin1Char('\n')))
        std::printf("%s: %s\n", prefix, line.toUtf8().constData());
    std::fflush(stdout);
}

struct Run
{
    int exitCode = -1;
    QString output;
};

// Runs a command to its end (at most 30 s) without an event loop.
inline Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(30000)) {
        result.output = QStringLiteral("(did not finish: %1)").arg(process.errorString());
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return result;
}

// A control's value as v4l2-ctl reads it; -1 when it cannot.
inline qint64 readControl(const QString &node, const QString &name)
{
    const Run get = run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), node, QStringLiteral("--get-ctrl=") + name });
    bool isNumber = false;
    const qint64 value = get.output.section(QLatin1Char(':'), 1).trimmed().toLongLong(&isNumber);
    return get.exitCode == 0 && isNumber ? value : -1;
}

inline bool writeSysfs(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The vivid platform devices bound to the driver: vivid.0, vivid.1, ...
inline QStringList vividDevices()
{
    return QDir(QStringLiteral("/sys/bus/platform/drivers/vivid"))
            .entryList({ QStringLiteral("vivid.*") }, QDir::AllEntries | QDir::System);
}

// The video nodes this process holds open, as /proc lists them ("/dev/video0",
// or "/dev/video0 (deleted)" for a node that was removed under it).
inline QStringList videoNodesHeldOpen()
{
    QStringList held;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &entry : descriptors.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(entry));
        if (target.startsWith(QLatin1String("/dev/video")))
            held.append(target);
    }
    held.sort();
    return held;
}

} // namespace GuestCommands
