#include "wholefile.h"

#include <QSaveFile>

bool commitWholeFile(QSaveFile &file)
{
    // Qt 6.4's QSaveFile::commit() ignores a failed flush of its last buffered
    // block: on a full disk it renames a cut or empty file over the target and
    // reports success (measured with Qt 6.4.2; 6.8's commit() checks it). A
    // flush of our own sees the failure on every version.
    if (!file.flush()) {
        // Makes commit() discard the temporary file now.
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}
