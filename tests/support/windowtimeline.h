#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

// What the user saw over time: the connection badge and the status card,
// sampled every few milliseconds and kept whenever either changed.
class WindowTimeline : public QObject
{
public:
    struct Entry
    {
        qint64 elapsedMs;
        QString badge;
        QString state;
        QString status;
        QString session; // what the session probe said
    };

    // The probe names the current session (for example the camera's
    // description), so sessions show even where no text stays on screen.
    WindowTimeline(QLabel *badge, QLabel *status, std::function<QString()> sessionProbe = {});

    // Restarts the clock and the record from what is shown now.
    void restart();

    const QList<Entry> &entries() const { return record; }
    // Milliseconds from restart() to now, on the clock of the entries.
    qint64 elapsedMs() const { return clock.elapsed(); }
    QStringList statuses() const;
    QStringList badges() const;
    bool sawStatus(const QString &status) const;
    // Milliseconds from restart() to the first time the status read so; -1 when never.
    qint64 firstTimeOfStatus(const QString &status) const;
    qint64 firstTimeOfBadge(const QString &badge) const;
    // The sessions the probe named, one entry per change (empty names left out),
    // with the moments they appeared.
    QStringList sessions() const;
    QList<qint64> sessionTimes() const;

private:
    void sample();

    QPointer<QLabel> badgeLabel;
    QPointer<QLabel> statusLabel;
    std::function<QString()> probe;
    QElapsedTimer clock;
    QTimer poll;
    QList<Entry> record;
};
