#include "windowtimeline.h"

#include <QVariant>

WindowTimeline::WindowTimeline(QLabel *badge, QLabel *status, std::function<QString()> sessionProbe)
    : badgeLabel(badge)
    , statusLabel(status)
    , probe(std::move(sessionProbe))
{
    poll.setInterval(2);
    connect(&poll, &QTimer::timeout, this, &WindowTimeline::sample);
    restart();
    poll.start();
}

void WindowTimeline::restart()
{
    record.clear();
    clock.start();
    sample();
}

void WindowTimeline::sample()
{
    if (!badgeLabel || !statusLabel)
        return;
    Entry entry{ clock.elapsed(), badgeLabel->text(), badgeLabel->property("state").toString(), statusLabel->text(),
                 probe ? probe() : QString() };
    if (record.isEmpty() || record.last().badge != entry.badge || record.last().state != entry.state
        || record.last().status != entry.status || record.last().session != entry.session)
        record.append(entry);
}

QStringList WindowTimeline::statuses() const
{
    QStringList texts;
    for (const Entry &entry : record) {
        if (texts.isEmpty() || texts.last() != entry.status)
            texts.append(entry.status);
    }
    return texts;
}

QStringList WindowTimeline::badges() const
{
    QStringList texts;
    for (const Entry &entry : record) {
        if (texts.isEmpty() || texts.last() != entry.badge)
            texts.append(entry.badge);
    }
    return texts;
}

bool WindowTimeline::sawStatus(const QString &status) const
{
    return firstTimeOfStatus(status) >= 0;
}

qint64 WindowTimeline::firstTimeOfStatus(const QString &status) const
{
    for (const Entry &entry : record) {
        if (entry.status == status)
            return entry.elapsedMs;
    }
    return -1;
}

qint64 WindowTimeline::firstTimeOfBadge(const QString &badge) const
{
    for (const Entry &entry : record) {
        if (entry.badge == badge)
            return entry.elapsedMs;
    }
    return -1;
}

QStringList WindowTimeline::sessions() const
{
    QStringList names;
    QString previous;
    for (const Entry &entry : record) {
        if (entry.session != previous && !entry.session.isEmpty())
            names.append(entry.session);
        previous = entry.session;
    }
    return names;
}

QList<qint64> WindowTimeline::sessionTimes() const
{
    QList<qint64> times;
    QString previous;
    for (const Entry &entry : record) {
        if (entry.session != previous && !entry.session.isEmpty())
            times.append(entry.elapsedMs);
        previous = entry.session;
    }
    return times;
}
