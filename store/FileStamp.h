#pragma once
// Looking at a settings file and opening it for reading, the two places where
// the INI layer meets the system's own file calls (POSIX or Win32).

#include <QFile>
#include <QString>

// What identifies one version of the file on disk. Times are in nanoseconds
// since the system's epoch, as fine as the file system keeps them.
struct TFileStamp {
  enum TKind { Missing, Unreadable, Regular, Directory, Other };
  TKind Kind = Unreadable;
  int Error = 0; // the system's error code when Unreadable
  quint64 Device = 0;
  quint64 Inode = 0;
  qint64 Size = 0;
  quint32 Mode = 0;
  qint64 Modified = 0;
  qint64 StatusChanged = 0;
  bool operator==(const TFileStamp &other) const = default;
};

// The file at path, following links; Missing where nothing is there (nor is
// its folder).
TFileStamp StatPath(const QString &path);

// Opens path for reading and sets stamp to what was actually opened, so a file
// swapped between a look and the open is judged by what is read. Opened
// without blocking: a FIFO put in the file's place cannot hang the reader.
// Returns why it could not be opened; a folder opens (and is told by its
// stamp) but gives file nothing to read.
QString OpenForReading(const QString &path, QFile &file, TFileStamp &stamp);

// The system's text for one of its error codes (errno, or GetLastError()).
QString SystemErrorText(int error);
