/*
 * A timer stamps the steady clock into an atomic every 100 ms from the event loop of the thread
 * that built the object, while a second thread compares that stamp with the present every 250 ms
 * and aborts through qFatal once the gap exceeds the bound.
 */
#include "guithreadwatch.h"

#include <QtGlobal>

namespace {
std::chrono::steady_clock::rep ticksNow()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}
} // namespace

GuiThreadWatch::GuiThreadWatch(std::chrono::milliseconds bound)
    : limit(bound)
    , lastBeat(ticksNow())
{
    heartbeat.setInterval(100);
    QObject::connect(&heartbeat, &QTimer::timeout, [this] { lastBeat = ticksNow(); });
    heartbeat.start();
    watcher = std::thread([this] { watch(); });
}

GuiThreadWatch::~GuiThreadWatch()
{
    {
        // Set under the mutex, so the watcher cannot miss it between its check and its wait.
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    watcher.join();
}

void GuiThreadWatch::watch()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping; })) {
        const auto silent = std::chrono::steady_clock::duration(ticksNow() - lastBeat);
        if (silent > limit) {
            qFatal("The window has not answered for %lld ms (the GUI thread is blocked)",
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(silent).count()));
        }
    }
}
