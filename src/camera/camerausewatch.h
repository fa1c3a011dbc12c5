#pragma once

// Finds out whether another program streams from a camera. Qt's back ends do
// not always say so: the camera then runs and delivers nothing, and replugging
// it cannot help. Asked while this program streams nothing from the camera,
// the watch keeps looking every few seconds until the other program lets go.

#include "hardware/nativecameracontrols.h"

#include <QObject>
#include <QTimer>

class CameraControlChannel;

class CameraUseWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int lookIntervalMs = 3000;

    // The looks run on the channel's worker, after its requests before them.
    explicit CameraUseWatch(CameraControlChannel &channel, QObject *parent = nullptr);

    // Looks once; when another program streams from the camera,
    // inUseElsewhere() follows, then a look every lookIntervalMs until it is
    // free, then freed(). `tag` comes back with both signals.
    void look(const QByteArray &deviceId, const QString &deviceName, quint64 tag);
    // Forgets the camera: answers still on their way are dropped.
    void stop();
    // The last answer said another program streams from the camera, and the
    // watch still looks.
    bool isInUseElsewhere() const { return inUseElsewhereNow; }

signals:
    void inUseElsewhere(quint64 tag);
    void freed(quint64 tag);

private:
    void ask();
    void take(NativeCameraControls::StreamUse use, quint64 look);

    CameraControlChannel &channel;
    QTimer lookAgain;
    QByteArray deviceId;
    QString deviceName;
    quint64 tag = 0;
    quint64 looks = 0; // only the answer to the latest look counts
    bool inUseElsewhereNow = false;
};
