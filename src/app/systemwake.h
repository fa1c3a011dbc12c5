#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Whether the system slept between two readings taken `monotonicMs` apart
// by the monotonic clock and `wallMs` apart by the wall clock. The monotonic
// clock of QElapsedTimer (CLOCK_MONOTONIC on Linux, mach_absolute_time on
// macOS) stands still while the system sleeps; the wall clock goes on. A wall
// clock set back, or forward by a few seconds (time synchronisation), is not
// a sleep.
bool sleptBetweenReadings(qint64 monotonicMs, qint64 wallMs);

// Tells when the system has woken from sleep. Qt has no such notice of its
// own; comparing the two clocks every few seconds finds it on every platform.
class SystemWakeWatch : public QObject
{
    Q_OBJECT

public:
    explicit SystemWakeWatch(QObject *parent = nullptr);

signals:
    void woke();

private:
    void compareClocks();

    QTimer timer;
    QElapsedTimer monotonic;
    qint64 lastMonotonicMs = 0;
    qint64 lastWallMs = 0;
};
