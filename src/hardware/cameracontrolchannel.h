#pragma once

// The GUI thread's side of one camera's hardware controls. A camera answers a
// control request over USB, which can take seconds on a slow or wedged one,
// so every request runs on a worker thread of this channel's own, one after
// the other in the order asked, and the GUI thread never waits for one. What
// the camera holds comes back as a copy of its controls with a signal.

#include "nativecameracontrols.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QThread;

class CameraControlChannel : public QObject
{
    Q_OBJECT

public:
    // A request that has not finished after this long makes the channel
    // unresponsive until it does.
    static constexpr int responseBoundMs = 3000;
    // How long the destructor waits for the request under way to finish
    // before it leaves the worker to end by itself.
    static constexpr int shutdownBoundMs = 1000;

    // Over the platform's back end (nativecameracontrolsfactory.h).
    explicit CameraControlChannel(QObject *parent = nullptr);
    // Over `backEnd`, which is used and destroyed on the worker thread from
    // now on; an empty pointer: a platform without hardware controls.
    explicit CameraControlChannel(std::unique_ptr<NativeCameraControls> backEnd, QObject *parent = nullptr);
    ~CameraControlChannel() override;

    // Whether this platform has hardware controls at all.
    bool isAvailable() const { return available; }
    // The controls as the camera last reported them; empty while none is bound.
    QList<NativeControlDescriptor> controls() const { return cache; }
    // The back end's lastError() after the last request.
    QString lastError() const { return errorText; }
    // Whether the last open() bound a camera, and no close() followed.
    bool isBound() const { return bound; }
    // Whether an open() was asked for and its answer has not come yet.
    bool isOpening() const { return pendingOpens > 0; }
    // Whether a request has been under way longer than responseBoundMs.
    bool isUnresponsive() const { return unresponsive; }
    // Whether a value asked for with setValue() has not reached the camera yet.
    bool isWriting(const ControlId &id) const;
    // Whether every request asked for has been answered.
    bool isIdle() const { return requestsUnderWay == 0 && waitingValues.isEmpty(); }

    void open(const QByteArray &deviceId, const QString &deviceName);
    void close();
    // While a value of the same control is being written, a newer one
    // replaces any that waits: a slider drag sends only its latest value.
    void setValue(const ControlId &id, qint64 value);
    void setAutomatic(const ControlId &id, bool enabled);

    // Runs `job` with the back end on the worker thread, after every request
    // asked before it; `done` gets its result on the GUI thread, after
    // controls() took in what the job changed. Neither runs without a back
    // end, and `done` does not once the channel is gone. `job` must touch
    // nothing of the GUI thread's.
    template<typename Result>
    void run(std::function<Result(NativeCameraControls &)> job, std::function<void(const Result &)> done)
    {
        post([job = std::move(job), done = std::move(done)](NativeCameraControls &controls) {
            Result result = job(controls);
            return Continuation([done, result] { done(result); });
        });
    }

signals:
    // After open(): controls() and lastError() hold what it found.
    void opened(bool bound);
    // controls() holds something new: a write's outcome, a change from outside.
    void controlsChanged();
    // The camera or another program changed a control; controls() has it.
    void changedOutside(const ControlId &id);
    // A setValue() or setAutomatic() the camera refused; controls() holds
    // what it has instead.
    void valueRefused(const ControlId &id, const QString &reason);
    void automaticRefused(const ControlId &id, const QString &reason);
    void unresponsiveChanged(bool unresponsive);

private:
    using Continuation = std::function<void()>;
    using Job = std::function<Continuation(NativeCameraControls &)>;
    struct Shared;

    void post(Job job);
    void writeValue(const ControlId &id, qint64 value);
    void flushWaitingValues();
    void take(const QList<NativeControlDescriptor> &controls, const QString &error);
    void finishRequest();
    void giveUpWaiting();

    std::shared_ptr<Shared> shared;
    QThread *thread = nullptr;
    QObject *workerContext = nullptr;
    bool available = false;

    QList<NativeControlDescriptor> cache;
    QString errorText;
    bool bound = false;
    int pendingOpens = 0;

    // Values waiting for the write of the same control under way.
    QHash<ControlId, qint64> waitingValues;
    QHash<ControlId, int> valuesUnderWay;

    int requestsUnderWay = 0;
    bool unresponsive = false;
    QTimer responseTimer;
};
