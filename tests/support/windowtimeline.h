#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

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
    };

    WindowTimeline(QLabel *badge, QLabel *status);

    // Restarts the clock and the record from what is shown now.
    void restart();

    const QList<Entry> &entries() const { return record; }
    QStringList statuses() const;
    QStringList badges() const;
    bool sawStatus(const QString &status) const;
    // Milliseconds from restart() to the first time the status read so; -1 when never.
    qint64 firstTimeOfStatus(const QString &status) const;
    qint64 firstTimeOfBadge(const QString &badge) const;

private:
    void sample();

    QPointer<QLabel> badgeLabel;
    QPointer<QLabel> statusLabel;
    QElapsedTimer clock;
    QTimer poll;
    QList<Entry> record;
};
