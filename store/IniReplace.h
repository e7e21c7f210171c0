#pragma once
// Replacing a whole file so that it is at every moment either the old file or
// the complete new one.

#include <QByteArray>
#include <QString>

// Writes data to a new file in the same folder, flushes it to the disk, gives
// it the old file's permissions (and, on POSIX, owner), puts it in place of
// path in one step and makes that step durable. Returns the reason of a
// failure (and then leaves path and the folder as they were), or an empty
// text. The POSIX and the Windows way are files of their own.
//
// Not QSaveFile: its buffered writes lose a partial write (a full disk) and
// then commit the shortened file over the good one.
QString ReplaceWholeFile(const QString &path, const QByteArray &data);

// For both ways: the name of a new temporary file beside target (the target's
// name, a dot, base-36 digits, ".tmp"), and the removal of those that saves
// killed before their rename left behind, once they are a minute old so that
// no save under way loses its own.
QString TemporaryNameFor(const QString &target);
void RemoveStaleTemporaries(const QString &path);
