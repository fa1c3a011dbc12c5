#include "windowtimeline.h"

#include <QVariant>

WindowTimeline::WindowTimeline(QLabel *badge, QLabel *status)
    : badgeLabel(badge)
    , statusLabel(status)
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
    Entry entry{ clock.elapsed(), badgeLabel->text(), badgeLabel->property("state").toString(), statusLabel->text() };
    if (record.isEmpty() || record.last().badge != entry.badge || record.last().state != entry.state
        || record.last().status != entry.status)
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
