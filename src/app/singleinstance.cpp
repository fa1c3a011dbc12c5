#include "app/singleinstance.h"

#include "app/appidentity.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {
// The lines a later start sends, and the running process's answer.
constexpr char showWindowLine[] = "show-window\n";
constexpr char keepInBackgroundLine[] = "keep-in-background\n";
constexpr char answerLine[] = "ok\n";
// A later start retries connecting this often while the running process
// holds the lock but does not listen yet (it is starting).
constexpr int connectRetryMs = 50;
// A connection that sends no request within this long is dropped.
constexpr int requestBoundMs = 5000;

QString runtimeFile(const char *suffix)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QLatin1String(AppIdentity::desktopFileName) + QLatin1String(suffix));
}

void say(const char *text)
{
    std::fprintf(stderr, "Orvanta: %s\n", text);
    std::fflush(stderr);
}
} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) { }

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath()
{
    return runtimeFile(".lock");
}

QString SingleInstance::socketPath()
{
    return runtimeFile(".socket");
}

SingleInstance::Claim SingleInstance::claim(Request request)
{
    const QString path = lockPath();
    if (path.isEmpty()) {
        say("no runtime folder for the single-instance lock; running without it");
        return Claim::Unavailable;
    }
    lock = std::make_unique<QLockFile>(path);
    // Held for the process's whole life: only a lock whose process is gone is stale.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        listen();
        return Claim::First;
    }
    const QLockFile::LockError error = lock->error();
    lock.reset();
    if (error != QLockFile::LockFailedError) {
        say("the single-instance lock could not be taken; running without it");
        return Claim::Unavailable;
    }
    return handOver(request);
}

void SingleInstance::listen()
{
    const QString path = socketPath();
    // Left by a process that crashed: the lock, now ours, says no one listens.
    QLocalServer::removeServer(path);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        std::fprintf(stderr, "Orvanta: later starts cannot reach this process: %s\n",
                     qPrintable(server->errorString()));
        return;
    }
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            QTimer::singleShot(requestBoundMs, socket, [socket] { socket->abort(); });
        }
    });
}

void SingleInstance::answer(QLocalSocket *socket)
{
    if (!socket->canReadLine())
        return;
    const QByteArray line = socket->readLine();
    Request request;
    if (line == showWindowLine)
        request = Request::ShowWindow;
    else if (line == keepInBackgroundLine)
        request = Request::KeepInBackground;
    else {
        socket->abort();
        return;
    }
    // The later start ends on the answer; the window may take a moment.
    socket->write(answerLine);
    socket->flush();
    socket->disconnectFromServer();
    emit requested(request);
}

SingleInstance::Claim SingleInstance::handOver(Request request)
{
    const QDeadlineTimer deadline(answerBoundMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "Orvanta is already running but could not be reached within %d ms\n", answerBoundMs);
            return Claim::NoAnswer;
        }
        QThread::msleep(connectRetryMs);
    }
    socket.write(request == Request::ShowWindow ? showWindowLine : keepInBackgroundLine);
    socket.waitForBytesWritten(int(deadline.remainingTime()));
    while (!socket.canReadLine() && !deadline.hasExpired())
        socket.waitForReadyRead(int(deadline.remainingTime()));
    if (socket.canReadLine() && socket.readLine() == answerLine)
        return Claim::HandedOver;
    std::fprintf(stderr, "Orvanta is already running but did not answer within %d ms\n", answerBoundMs);
    return Claim::NoAnswer;
}
