/*
 * Picks the path for a new recording, formats its running time and tells from a file's box headers
 * whether an MP4 was finished. The three functions share no state: the recording code asks for a
 * path before it starts, shows the time while it runs and checks the file once the recorder has
 * stopped.
 */
#include "capture/recordingsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

QString recordingPath(const QString &folder, const QDateTime &start,
                      const std::function<bool(const QString &path)> &taken)
{
    const QDir directory(folder);
    const QString stem = QStringLiteral("录像_") + start.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString extension = QStringLiteral(".mp4");
    QString path = directory.filePath(stem + extension);
    // Only `taken` ends this loop, so it must return false for some name. With the plain name and
    // _2 taken, the result ends in _3.
    for (int suffix = 2; taken(path); ++suffix)
        path = directory.filePath(stem + QLatin1Char('_') + QString::number(suffix) + extension);
    return path;
}

QString recordingElapsedText(qint64 milliseconds)
{
    // Hours do not wrap: 90061000 ms gives 25 hours, 1501 % 60 = 1 minute and 90061 % 60 = 1
    // second, so "25:01:01".
    const qint64 hours = milliseconds / 3600000;
    const qint64 minutes = (milliseconds / 60000) % 60;
    const qint64 seconds = (milliseconds / 1000) % 60;
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3")
            .arg(hours, 2, 10, zero)
            .arg(minutes, 2, 10, zero)
            .arg(seconds, 2, 10, zero);
}

bool isUnfinishedMp4(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool index = false;
    bool media = false;
    qint64 offset = 0;
    // Top-level boxes: a 32-bit size (1: a 64-bit one follows, 0: to the end)
    // and a four-letter type.
    while (offset + 8 <= file.size() && !(index && media)) {
        if (!file.seek(offset))
            break;
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            break;
        const QByteArray type = head.mid(4, 4);
        if (offset == 0 && type != "ftyp")
            return false;
        quint64 size = 0;
        for (int i = 0; i < 4; ++i)
            size = (size << 8) | quint8(head.at(i));
        quint64 headerSize = 8;
        if (size == 1) {
            const QByteArray large = file.read(8);
            if (large.size() < 8)
                break;
            size = 0;
            for (char byte : large)
                size = (size << 8) | quint8(byte);
            headerSize = 16;
        } else if (size == 0) {
            size = quint64(file.size() - offset);
        }
        if (type == "moov")
            index = true;
        else if (type == "mdat" && size > headerSize)
            media = true;
        // A size below its own header would leave the next offset inside this box's header, so the
        // walk ends here.
        if (size < headerSize)
            break;
        offset += qint64(size);
    }
    // offset is still 0 for a file too short for one box, and such a file is not judged. A 32-byte
    // ftyp followed by mdat up to the end leaves index false and gives true.
    return offset > 0 && !(index && media);
}
