#pragma once

#include <QObject>
#include <QTimer>

// Two clocks the kernel keeps from the same source: one stands still while
// the system sleeps, the other goes on. Milliseconds from an unspecified start.
struct SleepClocks
{
    qint64 awakeMs = 0;     // CLOCK_MONOTONIC on Linux, mach_absolute_time on macOS
    qint64 sinceBootMs = 0; // CLOCK_BOOTTIME on Linux, mach_continuous_time on macOS
};

// Both clocks now. Where the system offers no such pair both read the same,
// so no sleep is ever seen.
SleepClocks readSleepClocks();

// Whether the system slept between two readings of the clocks, taken
// `awakeMs` apart by the clock that stops during sleep and `sinceBootMs`
// apart by the one that does not. Time synchronisation adjusts both alike,
// and the wall clock plays no part: setting it is not a sleep.
bool sleptBetweenReadings(qint64 awakeMs, qint64 sinceBootMs);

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
    SleepClocks last;
};
