#include "app/systemwake.h"

#include <QDateTime>

namespace {
constexpr int checkIntervalMs = 2000;
// More than any timer delay or clock adjustment, less than any real sleep.
constexpr qint64 leastSleepMs = 5000;
} // namespace

bool sleptBetweenReadings(qint64 monotonicMs, qint64 wallMs)
{
    return wallMs - monotonicMs >= leastSleepMs;
}

SystemWakeWatch::SystemWakeWatch(QObject *parent)
    : QObject(parent)
{
    monotonic.start();
    lastWallMs = QDateTime::currentMSecsSinceEpoch();
    timer.setInterval(checkIntervalMs);
    connect(&timer, &QTimer::timeout, this, &SystemWakeWatch::compareClocks);
    timer.start();
}

void SystemWakeWatch::compareClocks()
{
    const qint64 monotonicMs = monotonic.elapsed();
    const qint64 wallMs = QDateTime::currentMSecsSinceEpoch();
    const bool slept = sleptBetweenReadings(monotonicMs - lastMonotonicMs, wallMs - lastWallMs);
    lastMonotonicMs = monotonicMs;
    lastWallMs = wallMs;
    if (slept)
        emit woke();
}
