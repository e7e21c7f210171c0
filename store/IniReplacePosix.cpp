#include "store/FileStamp.h"
#include "store/IniReplace.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A new file beside target; 0666 less the umask, as any new file.
int CreateTemporary(const QString &target, QByteArray &name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = QFile::encodeName(TemporaryNameFor(target));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

QString WriteAll(int fd, const QByteArray &data) {
  const char *p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, p, size_t(left));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return SystemErrorText(written < 0 ? errno : ENOSPC);
    p += written;
    left -= written;
  }
  return {};
}

// The replacement keeps the mode and, where allowed, the owner of the old file.
void CopyOwnership(const QByteArray &target, int fd) {
  struct stat old {};
  if (::stat(target.constData(), &old) != 0) return;
  ::fchmod(fd, old.st_mode & 07777);
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Not allowed for other users' files; the file then belongs to us.
  }
}

// The rename is durable only once the folder is synced.
void SyncFolder(const QByteArray &target) {
  const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target)).absolutePath());
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

} // namespace

QString ReplaceWholeFile(const QString &path, const QByteArray &data) {
  RemoveStaleTemporaries(path);
  const QByteArray target = QFile::encodeName(path);
  QByteArray temporary;
  const int fd = CreateTemporary(path, temporary);
  if (fd < 0) return SystemErrorText(errno);
  QString error = WriteAll(fd, data);
  if (error.isEmpty() && ::fsync(fd) != 0) error = SystemErrorText(errno);
  if (error.isEmpty()) CopyOwnership(target, fd);
  if (::close(fd) != 0 && error.isEmpty()) error = SystemErrorText(errno);
  if (error.isEmpty() && ::rename(temporary.constData(), target.constData()) != 0)
    error = SystemErrorText(errno);
  if (!error.isEmpty()) {
    ::unlink(temporary.constData());
    return error;
  }
  SyncFolder(target);
  return {};
}
