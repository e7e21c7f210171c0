/*
 * Turns the results of stat and fstat into stamps through one shared helper, so a look by path and
 * an opened descriptor yield comparable values.
 */
#include "store/FileStamp.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Widened before multiplying, so a 32-bit time_t cannot overflow; 2 s and 5 ns give 2000000005.
qint64 Nanoseconds(const timespec &t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// Reads errno on failure, so no other call may come between the stat call and this one.
TFileStamp MakeStamp(int result, const struct stat &st) {
  TFileStamp stamp;
  if (result != 0) {
    stamp.Error = errno;
    stamp.Kind =
        stamp.Error == ENOENT || stamp.Error == ENOTDIR ? TFileStamp::Missing : TFileStamp::Unreadable;
    return stamp;
  }
  stamp.Kind = S_ISREG(st.st_mode)   ? TFileStamp::Regular
               : S_ISDIR(st.st_mode) ? TFileStamp::Directory
                                     : TFileStamp::Other;
  stamp.Device = st.st_dev;
  stamp.Inode = st.st_ino;
  stamp.Size = st.st_size;
  stamp.Mode = st.st_mode;
  stamp.Modified = Nanoseconds(st.st_mtim);
  stamp.StatusChanged = Nanoseconds(st.st_ctim);
  return stamp;
}

} // namespace

TFileStamp StatPath(const QString &path) {
  struct stat st {};
  const int result = ::stat(QFile::encodeName(path).constData(), &st);
  return MakeStamp(result, st);
}

QString OpenForReading(const QString &path, QFile &file, TFileStamp &stamp) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return SystemErrorText(errno);
  struct stat st {};
  // st is passed by reference, so the body sees what fstat filled in.
  stamp = MakeStamp(::fstat(fd, &st), st);
  // Once this succeeds, file owns fd and closes it.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return file.errorString();
  }
  return {};
}

QString SystemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
