// Drives the V4L2 back end on the system's own video nodes, to compare what it
// reads and writes with what the kernel driver reports (v4l2-ctl).
//
//   orvanta_vividprobe CAMERA [ACTION...]
//
// Binds CAMERA, a node path such as /dev/video1 (passed as the camera's id)
// or else a card name, prints its controls, then runs the actions in order:
//   list                 print the controls again
//   set KEY VALUE        setValue: on the 0..1000 scale for the twelve named
//                        controls, on the control's own scale for any other
//   restore KEY          restoreInitialValue
//   auto KEY on|off      setAutomatic
//   open CAMERA          open again, another node or card name
//   wait                 block until a line arrives on standard input; the
//                        changes the camera reports meanwhile are printed
// KEY is a named control such as brightness or gain, its number, or the id
// of any other control as listed ("v4l2-0098f904").
// Exits with 1 when any operation failed, 2 on a usage error.

#include "hardware/v4l2/v4l2cameracontrols.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QThread>

#include <array>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr std::array<const char *, 12> keyNames{
    "brightness", "contrast", "hue",  "saturation", "sharpness", "gamma", "whitebalance",
    "backlight",  "gain",     "zoom", "exposure",   "focus",
};

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

constexpr std::array<const char *, 8> typeNames{
    "integer", "integer64", "boolean", "menu", "integermenu", "button", "string", "bitmask",
};

bool parseId(const QString &text, const NativeCameraControls &controls, ControlId *id)
{
    for (std::size_t i = 0; i < keyNames.size(); ++i) {
        if (text.compare(QLatin1String(keyNames[i]), Qt::CaseInsensitive) == 0) {
            *id = NativeControlKey(i);
            return true;
        }
    }
    if (ControlId(text).key() != extraControlKey || findControl(controls.controls(), ControlId(text))) {
        *id = ControlId(text);
        return true;
    }
    return false;
}

void printControls(const NativeCameraControls &controls)
{
    const QList<NativeControlDescriptor> descriptors = controls.controls();
    out() << "controls: " << descriptors.size() << Qt::endl;
    for (const NativeControlDescriptor &d : descriptors) {
        if (d.key != extraControlKey) {
            out() << "  " << keyNames.at(std::size_t(d.key)) << " (" << d.key << ", " << d.label
                  << ") value=" << d.value << " native=" << d.nativeValue << " initial=" << d.initialValue
                  << " range=" << d.minimum << ".." << d.maximum << " supportsAutomatic=" << d.supportsAutomatic
                  << " automatic=" << d.automatic << " initialAutomatic=" << d.initialAutomatic << Qt::endl;
            continue;
        }
        out() << "  " << d.id.text() << " \"" << d.label << "\" in \"" << d.group << "\" "
              << typeNames.at(std::size_t(d.type)) << " value=" << d.value;
        if (d.type == ControlType::String)
            out() << " text=\"" << d.text << "\"";
        out() << " initial=" << d.initialValue << " range=" << d.minimum << ".." << d.maximum << "/" << d.step
              << (d.readOnly ? " read-only" : "") << (d.inactive ? " inactive" : "")
              << (d.isVolatile ? " volatile" : "") << Qt::endl;
        for (const ControlMenuItem &item : d.menuItems)
            out() << "      " << item.index << ": " << item.name << Qt::endl;
    }
}

bool report(const QString &what, bool ok, const NativeCameraControls &controls)
{
    out() << what << ": " << (ok ? "ok" : "refused") << " lastError=\"" << controls.lastError()
          << "\"" << Qt::endl;
    return ok;
}

// A node path is the camera's id, as Qt's FFmpeg back end gives it; anything
// else is a card name.
bool openCamera(NativeCameraControls &controls, const QString &camera)
{
    if (camera.startsWith(QLatin1String("/dev/")))
        return controls.open(QFile::encodeName(camera), QString());
    return controls.open({}, camera);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (args.isEmpty()) {
        out() << "usage: orvanta_vividprobe CAMERA [list | set KEY VALUE | auto KEY on|off | "
                 "open CAMERA | wait]..."
              << Qt::endl;
        return 2;
    }

    // The camera's own changes arrive through the event loop of the thread
    // that opened it, as on the window's control worker.
    QCoreApplication application(argc, argv);
    const auto controls = createV4l2CameraControls();
    controls->setChangeHandler([](const ControlId &id) { out() << "changed: " << id.text() << Qt::endl; });
    bool allOk = report(QStringLiteral("open \"%1\"").arg(args.first()),
                        openCamera(*controls, args.first()), *controls);
    printControls(*controls);

    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString action = args.at(i);
        ControlId id;
        if (action == QLatin1String("list")) {
            printControls(*controls);
        } else if (action == QLatin1String("set") && i + 2 < args.size()
                   && parseId(args.at(i + 1), *controls, &id)) {
            const qint64 value = args.at(i + 2).toLongLong();
            allOk &= report(QStringLiteral("set %1 %2").arg(args.at(i + 1)).arg(value),
                            controls->setValue(id, value), *controls);
            i += 2;
        } else if (action == QLatin1String("restore") && i + 1 < args.size()
                   && parseId(args.at(i + 1), *controls, &id)) {
            allOk &= report(QStringLiteral("restore %1").arg(args.at(i + 1)), controls->restoreInitialValue(id),
                            *controls);
            i += 1;
        } else if (action == QLatin1String("auto") && i + 2 < args.size()
                   && parseId(args.at(i + 1), *controls, &id)) {
            const bool enabled = args.at(i + 2) == QLatin1String("on");
            allOk &= report(QStringLiteral("auto %1 %2").arg(args.at(i + 1), args.at(i + 2)),
                            controls->setAutomatic(id, enabled), *controls);
            i += 2;
        } else if (action == QLatin1String("open") && i + 1 < args.size()) {
            allOk &= report(QStringLiteral("open \"%1\"").arg(args.at(i + 1)),
                            openCamera(*controls, args.at(i + 1)), *controls);
            printControls(*controls);
            i += 1;
        } else if (action == QLatin1String("wait")) {
            out() << "waiting" << Qt::endl;
            // Standard input is read on a thread of its own; this one keeps
            // taking in the camera's events meanwhile.
            QThread *reader = QThread::create([] {
                std::string line;
                std::getline(std::cin, line);
            });
            QObject::connect(reader, &QThread::finished, &application, &QCoreApplication::quit);
            reader->start();
            application.exec();
            reader->wait();
            delete reader;
        } else {
            out() << "bad action at \"" << action << "\"" << Qt::endl;
            return 2;
        }
    }
    return allOk ? 0 : 1;
}
