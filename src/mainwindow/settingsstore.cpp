#include "settingsstore.h"

#include <QSettings>

bool writeSettings(const std::function<void(QSettings &)> &write)
{
    // QSettings keeps only the first error it meets, and it parses a damaged
    // file's sections lazily, during the write at the latest: their format
    // error would hide whether the write itself failed. This object reads the
    // whole file first and takes those errors; the writing one, created while
    // it lives, shares the parsed file and reports on the write alone.
    const QSettings reader;
    reader.allKeys();

    QSettings settings;
    write(settings);
    settings.sync();
    return settings.status() == QSettings::NoError;
}
