#include "app/systemwake.h"

#include <QElapsedTimer>

#if defined(Q_OS_LINUX)
#include <time.h>
#elif defined(Q_OS_MACOS)
#include <mach/mach_time.h>
#endif

namespace {
constexpr int checkIntervalMs = 2000;
// Both clocks are read together, so anything near this is no reading noise;
// a camera hardly changes over a shorter suspend.
constexpr qint64 leastSleepMs = 1000;

#if defined(Q_OS_LINUX)
qint64 millisecondsOf(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
#elif defined(Q_OS_MACOS)
qint64 millisecondsOf(uint64_t ticks)
{
    static const mach_timebase_info_data_t timebase = [] {
        mach_timebase_info_data_t info{};
        mach_timebase_info(&info);
        return info;
    }();
    // Ticks to nanoseconds (one each on Intel, 125/3 on Apple silicon); no
    // overflow within decades of uptime.
    return qint64(ticks * timebase.numer / timebase.denom / 1000000);
}
#endif
} // namespace

SleepClocks readSleepClocks()
{
#if defined(Q_OS_LINUX)
    return { millisecondsOf(CLOCK_MONOTONIC), millisecondsOf(CLOCK_BOOTTIME) };
#elif defined(Q_OS_MACOS)
    return { millisecondsOf(mach_absolute_time()), millisecondsOf(mach_continuous_time()) };
#else
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return { clock.elapsed(), clock.elapsed() };
#endif
}

bool sleptBetweenReadings(qint64 awakeMs, qint64 sinceBootMs)
{
    return sinceBootMs - awakeMs >= leastSleepMs;
}

SystemWakeWatch::SystemWakeWatch(QObject *parent)
    : QObject(parent)
    , last(readSleepClocks())
{
    timer.setInterval(checkIntervalMs);
    connect(&timer, &QTimer::timeout, this, &SystemWakeWatch::compareClocks);
    timer.start();
}

void SystemWakeWatch::compareClocks()
{
    const SleepClocks now = readSleepClocks();
    const bool slept = sleptBetweenReadings(now.awakeMs - last.awakeMs, now.sinceBootMs - last.sinceBootMs);
    last = now;
    if (slept)
        emit woke();
}
