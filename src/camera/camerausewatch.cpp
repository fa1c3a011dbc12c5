#include "camerausewatch.h"

#include "hardware/cameracontrolchannel.h"

#include <QPointer>

CameraUseWatch::CameraUseWatch(CameraControlChannel &channel, QObject *parent) : QObject(parent), channel(channel)
{
    lookAgain.setSingleShot(true);
    lookAgain.setInterval(lookIntervalMs);
    connect(&lookAgain, &QTimer::timeout, this, &CameraUseWatch::ask);
}

void CameraUseWatch::look(const QByteArray &id, const QString &name, quint64 lookTag)
{
    stop();
    deviceId = id;
    deviceName = name;
    tag = lookTag;
    ask();
}

void CameraUseWatch::stop()
{
    ++looks;
    lookAgain.stop();
    inUseElsewhereNow = false;
}

void CameraUseWatch::ask()
{
    const quint64 look = ++looks;
    const QByteArray id = deviceId;
    const QString name = deviceName;
    channel.run<NativeCameraControls::StreamUse>(
            [id, name](NativeCameraControls &controls) { return controls.streamUse(id, name); },
            [watch = QPointer<CameraUseWatch>(this), look](const NativeCameraControls::StreamUse &use) {
                if (watch)
                    watch->take(use, look);
            });
}

void CameraUseWatch::take(NativeCameraControls::StreamUse use, quint64 look)
{
    if (look != looks)
        return;
    const bool wasInUse = inUseElsewhereNow;
    inUseElsewhereNow = use == NativeCameraControls::StreamUse::InUseElsewhere;
    if (inUseElsewhereNow) {
        lookAgain.start();
        if (!wasInUse)
            emit inUseElsewhere(tag);
    } else if (wasInUse) {
        emit freed(tag);
    }
}
