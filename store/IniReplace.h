#pragma once
// Replacing a whole file so that it is at every moment either the old file or
// the complete new one.

#include <QByteArray>
#include <QString>

QString ErrnoText(int error);

// Writes data to a new file in the same folder, syncs it, gives it the old
// file's permissions and owner, renames it over path and syncs the folder.
// Returns the reason of a failure (and then leaves path and the folder as they
// were), or an empty text.
//
// Not QSaveFile: its buffered writes lose a partial write (a full disk) and
// then commit the shortened file over the good one.
QString ReplaceFile(const QString &path, const QByteArray &data);
