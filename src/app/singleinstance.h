#pragma once

// One Orvanta per user. The first process holds a lock file for its whole
// life and listens on a local socket, both in the user's runtime folder; a
// later start finds the lock held, hands its request over through the socket
// and ends. A process that crashed leaves both behind: the lock names a
// process that is gone, so the next start takes it and replaces the socket.

#include <QObject>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // What a start asks of the process that runs.
    enum class Request { ShowWindow, KeepInBackground };
    enum class Claim {
        // This process is the one: it listens for later starts.
        First,
        // The running process took the request: this one ends.
        HandedOver,
        // The running process did not answer within answerBoundMs.
        NoAnswer,
        // No runtime folder or lock could be had: this process runs alone,
        // without answering later starts.
        Unavailable,
    };

    // How long a later start waits, in all, for the running process to take
    // its request: connecting (it may still be starting), writing, the answer.
    static constexpr int answerBoundMs = 5000;

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the user's one process, or hands `request` over to it. Waits
    // at most answerBoundMs, and says so on stderr when that bound is hit.
    Claim claim(Request request);

    // Where the lock and the socket are: the user's runtime folder.
    static QString lockPath();
    static QString socketPath();

signals:
    // A later start asked for this.
    void requested(SingleInstance::Request request);

private:
    Claim handOver(Request request);
    void listen();
    void answer(QLocalSocket *socket);

    std::unique_ptr<QLockFile> lock;
    QLocalServer *server = nullptr;
};
