#include "cameracontrolchannel.h"

#include "nativecameracontrolsfactory.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

// What the worker thread and the channel share. The worker reaches the
// channel only through `channel`, under `mutex`: once the channel is gone it
// is null, and a worker that outlived its wait posts nothing more.
struct CameraControlChannel::Shared
{
    std::unique_ptr<NativeCameraControls> backEnd; // used on the worker thread only
    QMutex mutex;
    CameraControlChannel *channel = nullptr;

    // Hands the back end's state after a request (or a change it reported)
    // to the channel's thread, with what is to happen there then.
    void deliver(Continuation then)
    {
        const QList<NativeControlDescriptor> controls = backEnd ? backEnd->controls() : QList<NativeControlDescriptor>{};
        const QString error = backEnd ? backEnd->lastError() : QString();
        const QMutexLocker lock(&mutex);
        if (!channel)
            return;
        CameraControlChannel *receiver = channel;
        QMetaObject::invokeMethod(
                receiver,
                [receiver, controls, error, then = std::move(then)] {
                    receiver->take(controls, error);
                    if (then)
                        then();
                },
                Qt::QueuedConnection);
    }
};

CameraControlChannel::CameraControlChannel(QObject *parent)
    : CameraControlChannel(createNativeCameraControls(), parent)
{
}

CameraControlChannel::CameraControlChannel(std::unique_ptr<NativeCameraControls> backEnd, QObject *parent)
    : QObject(parent), shared(std::make_shared<Shared>())
{
    available = backEnd != nullptr;
    shared->backEnd = std::move(backEnd);
    shared->channel = this;

    responseTimer.setSingleShot(true);
    responseTimer.setInterval(responseBoundMs);
    connect(&responseTimer, &QTimer::timeout, this, &CameraControlChannel::giveUpWaiting);

    if (!available)
        return;
    // Changes the camera reports arrive on the worker thread, where the back
    // end follows them.
    Shared *state = shared.get(); // the back end lives no longer than what it is part of
    shared->backEnd->setChangeHandler(
            [this, state](const ControlId &id) { state->deliver([this, id] { emit changedOutside(id); }); });

    thread = new QThread;
    thread->setObjectName(QStringLiteral("camera controls"));
    workerContext = new QObject;
    workerContext->moveToThread(thread);
    connect(thread, &QThread::finished, workerContext, &QObject::deleteLater);
    thread->start();
}

CameraControlChannel::~CameraControlChannel()
{
    if (!thread)
        return;
    {
        const QMutexLocker lock(&shared->mutex);
        shared->channel = nullptr;
    }
    // The back end lets go of the camera on the thread it was used on, after
    // the requests asked for before; then the worker ends.
    QMetaObject::invokeMethod(
            workerContext,
            [state = shared] {
                state->backEnd.reset();
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
    if (thread->wait(shutdownBoundMs)) {
        delete thread;
        return;
    }
    // A camera that does not answer holds the worker in a request: it ends
    // by itself once the request returns, with the back end it still holds.
    qWarning("Camera controls: a request is still under way after %d ms; the worker is left to finish it",
             shutdownBoundMs);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
}

bool CameraControlChannel::isWriting(const ControlId &id) const
{
    return waitingValues.contains(id) || valuesUnderWay.value(id) > 0;
}

void CameraControlChannel::open(const QByteArray &deviceId, const QString &deviceName)
{
    if (!available)
        return;
    ++pendingOpens;
    post([this, deviceId, deviceName](NativeCameraControls &controls) {
        const bool result = controls.open(deviceId, deviceName);
        return Continuation([this, result] {
            --pendingOpens;
            bound = result;
            emit opened(result);
        });
    });
}

void CameraControlChannel::close()
{
    if (!available)
        return;
    bound = false;
    post([](NativeCameraControls &controls) {
        controls.close();
        return Continuation();
    });
}

void CameraControlChannel::setValue(const ControlId &id, qint64 value)
{
    if (!available)
        return;
    if (valuesUnderWay.value(id) > 0) {
        waitingValues.insert(id, value);
        return;
    }
    writeValue(id, value);
}

void CameraControlChannel::writeValue(const ControlId &id, qint64 value)
{
    ++valuesUnderWay[id];
    // Not through post(): that would send a waiting value of this control first.
    if (requestsUnderWay++ == 0)
        responseTimer.start();
    const std::shared_ptr<Shared> state = shared;
    QMetaObject::invokeMethod(
            workerContext,
            [this, state, id, value] {
                const bool written = state->backEnd && state->backEnd->setValue(id, value);
                const QString reason = state->backEnd ? state->backEnd->lastError() : QString();
                state->deliver([this, id, written, reason] {
                    if (--valuesUnderWay[id] <= 0)
                        valuesUnderWay.remove(id);
                    finishRequest();
                    if (!written)
                        emit valueRefused(id, reason);
                    const auto waiting = waitingValues.constFind(id);
                    if (waiting != waitingValues.cend() && !valuesUnderWay.contains(id)) {
                        const qint64 next = *waiting;
                        waitingValues.erase(waiting);
                        writeValue(id, next);
                    }
                });
            },
            Qt::QueuedConnection);
}

void CameraControlChannel::setAutomatic(const ControlId &id, bool enabled)
{
    if (!available)
        return;
    post([this, id, enabled](NativeCameraControls &controls) {
        const bool written = controls.setAutomatic(id, enabled);
        const QString reason = controls.lastError();
        return Continuation([this, id, written, reason] {
            if (!written)
                emit automaticRefused(id, reason);
        });
    });
}

// Values still waiting go first: a request asked for after them must not be
// overtaken by them.
void CameraControlChannel::flushWaitingValues()
{
    const QHash<ControlId, qint64> waiting = std::exchange(waitingValues, {});
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it)
        writeValue(it.key(), it.value());
}

void CameraControlChannel::post(Job job)
{
    if (!available)
        return;
    flushWaitingValues();
    if (requestsUnderWay++ == 0)
        responseTimer.start();
    const std::shared_ptr<Shared> state = shared;
    QMetaObject::invokeMethod(
            workerContext,
            [this, state, job = std::move(job)] {
                Continuation then = state->backEnd ? job(*state->backEnd) : Continuation();
                state->deliver([this, then = std::move(then)] {
                    finishRequest();
                    if (then)
                        then();
                });
            },
            Qt::QueuedConnection);
}

void CameraControlChannel::take(const QList<NativeControlDescriptor> &controls, const QString &error)
{
    cache = controls;
    errorText = error;
    emit controlsChanged();
}

void CameraControlChannel::finishRequest()
{
    if (--requestsUnderWay > 0)
        responseTimer.start();
    else
        responseTimer.stop();
    if (unresponsive) {
        unresponsive = false;
        emit unresponsiveChanged(false);
    }
}

void CameraControlChannel::giveUpWaiting()
{
    if (requestsUnderWay == 0 || unresponsive)
        return;
    unresponsive = true;
    emit unresponsiveChanged(true);
}
