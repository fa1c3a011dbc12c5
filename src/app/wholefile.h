#pragma once

class QSaveFile;

// Finishes a file written through QSaveFile: its temporary file replaces the
// target only when everything written reached it; otherwise the temporary
// file is removed and the target stays as it was. True when replaced.
bool commitWholeFile(QSaveFile &file);
