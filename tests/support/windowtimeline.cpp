/*
 * Polls two labels and an optional probe, and keeps an entry only when something read differs from
 * the last entry. Each entry carries the time of the sample that saw the change and of the sample
 * before it, which together bracket when it happened. The const queries read the record as it
 * stands, while the moment queries take a fresh sample first. Times count from the latest
 * restart().
 */
#include "windowtimeline.h"

#include <QVariant>

WindowTimeline::WindowTimeline(QLabel *badge, QLabel *status, std::function<QString()> sessionProbe)
    : badgeLabel(badge)
    , statusLabel(status)
    , probe(std::move(sessionProbe))
{
    poll.setInterval(2);
    connect(&poll, &QTimer::timeout, this, &WindowTimeline::sample);
    // Starts the clock and records the first entry at once, before any timeout.
    restart();
    poll.start();
}

void WindowTimeline::restart()
{
    record.clear();
    clock.start();
    lastSampleMs = 0;
    sample();
}

void WindowTimeline::sample()
{
    // The QPointers turn null when the labels are deleted; sampling then stops, but the record
    // stays readable.
    if (!badgeLabel || !statusLabel)
        return;
    const qint64 now = clock.elapsed();
    Entry entry{ now, lastSampleMs, badgeLabel->text(), badgeLabel->property("state").toString(), statusLabel->text(),
                 probe ? probe() : QString() };
    // Moves on with every sample, changed or not, so the bracket spans one polling step: samples
    // at 0, 2 and 4 ms with a change seen at 4 give 2 to 4.
    lastSampleMs = now;
    if (record.isEmpty() || record.last().badge != entry.badge || record.last().state != entry.state
        || record.last().status != entry.status || record.last().session != entry.session)
        record.append(entry);
}

QStringList WindowTimeline::statuses() const
{
    QStringList texts;
    for (const Entry &entry : record) {
        // An entry may exist only because the badge or session changed, so neighbouring repeats
        // are merged. A status that comes back later is listed again.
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
        // Updated for empty names too, so a session that ends and returns under the same name
        // counts twice.
        previous = entry.session;
    }
    return names;
}

WindowTimeline::Moment WindowTimeline::statusMoment(const QString &status)
{
    return firstMoment([&status](const Entry &entry) { return entry.status == status; });
}

WindowTimeline::Moment WindowTimeline::badgeMoment(const QString &badge)
{
    return firstMoment([&badge](const Entry &entry) { return entry.badge == badge; });
}

WindowTimeline::Moment WindowTimeline::firstMoment(const std::function<bool(const Entry &)> &shows)
{
    sample();
    for (const Entry &entry : record) {
        if (shows(entry))
            return { entry.previousSampleMs, entry.elapsedMs };
    }
    return {};
}

QList<WindowTimeline::Moment> WindowTimeline::sessionMoments()
{
    sample();
    QList<Moment> moments;
    QString previous;
    for (const Entry &entry : record) {
        if (entry.session != previous && !entry.session.isEmpty())
            moments.append({ entry.previousSampleMs, entry.elapsedMs });
        previous = entry.session;
    }
    return moments;
}

bool WindowTimeline::atLeastApart(const Moment &from, const Moment &to, qint64 ms)
{
    constexpr qint64 timerAccuracyMs = 1;
    // With from 10 to 12 and to 508 to 511, the longest gap is 501 ms: a bound of 502 passes, 503
    // does not.
    return from.isValid() && to.isValid() && longestGap(from, to) >= ms - timerAccuracyMs;
}

QString WindowTimeline::gapText(const Moment &from, const Moment &to)
{
    return QStringLiteral("at most %1 ms apart (seen after %2, by %3 ms; then after %4, by %5 ms)")
            .arg(longestGap(from, to))
            .arg(from.after)
            .arg(from.by)
            .arg(to.after)
            .arg(to.by);
}
