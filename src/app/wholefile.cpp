#include "wholefile.h"

#include "app/mediabackend.h"

#include <QSaveFile>

bool commitWholeFile(QSaveFile &file)
{
    return flushBeforeCommit(file) && file.commit();
}
