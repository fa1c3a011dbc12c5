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
        qint64 previousSampleMs; // the sample before, which did not see this yet
        QString badge;
        QString state;
        QString status;
        QString session; // what the session probe said
    };

    // When a change came, in milliseconds from restart(): after `after` and
    // no later than `by` (the samples either side of it). Invalid: never.
    struct Moment
    {
        qint64 after = -1;
        qint64 by = -1;
        bool isValid() const { return by >= 0; }
    };

    // The longest time that can have passed from one change to another: an
    // at-least bound checked on it holds however late the samples came.
    static qint64 longestGap(const Moment &from, const Moment &to) { return to.by - from.after; }
    // Whether at least `ms` can have passed between the two: a program timer
    // of that delay may lie between them. Qt's precise timers keep millisecond
    // accuracy, so a delay read in whole milliseconds may show 1 ms short.
    static bool atLeastApart(const Moment &from, const Moment &to, qint64 ms);
    // The two moments and their longest gap, for a failure message.
    static QString gapText(const Moment &from, const Moment &to);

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
    // The sessions the probe named, one entry per change (empty names left
    // out); sessionMoments() says when each appeared.
    QStringList sessions() const;

    // These look at the window once more first: a change a test has just
    // waited for is there even before the next sample was due.
    Moment statusMoment(const QString &status);
    Moment badgeMoment(const QString &badge);
    QList<Moment> sessionMoments();
    // Milliseconds from restart() on the timeline's clock, to mark what a
    // test does.
    qint64 now() const { return clock.elapsed(); }

private:
    void sample();
    Moment firstMoment(const std::function<bool(const Entry &)> &shows);

    QPointer<QLabel> badgeLabel;
    QPointer<QLabel> statusLabel;
    std::function<QString()> probe;
    QElapsedTimer clock;
    qint64 lastSampleMs = 0;
    QTimer poll;
    QList<Entry> record;
};
