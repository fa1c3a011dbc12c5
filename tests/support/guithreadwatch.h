#pragma once

#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Ends the test run with a message when the GUI thread stops answering for
// longer than a bound: a window that hangs for good would otherwise hold the
// run until its time limit and say nothing. QtTest prints every thread's
// stack on the abort where gdb is installed.
class GuiThreadWatch
{
public:
    explicit GuiThreadWatch(std::chrono::milliseconds bound = std::chrono::seconds(30));
    ~GuiThreadWatch();
    GuiThreadWatch(const GuiThreadWatch &) = delete;
    GuiThreadWatch &operator=(const GuiThreadWatch &) = delete;

private:
    void watch();

    const std::chrono::milliseconds limit;
    QTimer heartbeat;
    std::atomic<std::chrono::steady_clock::rep> lastBeat;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread watcher;
};
