#include "store/FileStamp.h"

#include <QDir>
#include <io.h>
#include <windows.h>

#include <fcntl.h>

namespace {

qint64 Nanoseconds(const LARGE_INTEGER &t) { return qint64(t.QuadPart) * 100; }

std::wstring NativePath(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

// The handle's file as Windows knows it: its volume and index stand for the
// device and inode of POSIX, so a file replaced by a rename tells itself apart
// even with the same size and time.
TFileStamp StampOf(HANDLE handle) {
  TFileStamp stamp;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(handle, &info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    stamp.Error = int(GetLastError());
    return stamp;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    stamp.Kind = TFileStamp::Directory;
  else
    stamp.Kind = GetFileType(handle) == FILE_TYPE_DISK ? TFileStamp::Regular : TFileStamp::Other;
  stamp.Device = info.dwVolumeSerialNumber;
  stamp.Inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.Size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.Mode = info.dwFileAttributes;
  stamp.Modified = Nanoseconds(basic.LastWriteTime);
  stamp.StatusChanged = Nanoseconds(basic.ChangeTime);
  return stamp;
}

TFileStamp FailedStamp(DWORD error) {
  TFileStamp stamp;
  stamp.Error = int(error);
  stamp.Kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TFileStamp::Missing
                                                                              : TFileStamp::Unreadable;
  return stamp;
}

// Shared for writing and deleting too: an editor or our own save may replace
// the file while it is read. Folders open only with backup semantics.
HANDLE OpenShared(const QString &path, DWORD access) {
  return CreateFileW(NativePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

TFileStamp StatPath(const QString &path) {
  const HANDLE handle = OpenShared(path, FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return FailedStamp(GetLastError());
  const TFileStamp stamp = StampOf(handle);
  CloseHandle(handle);
  return stamp;
}

// A pipe or device in the file's place is told apart by its stamp before a
// byte is read, so nothing here blocks.
QString OpenForReading(const QString &path, QFile &file, TFileStamp &stamp) {
  const HANDLE handle = OpenShared(path, GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) return SystemErrorText(int(GetLastError()));
  stamp = StampOf(handle);
  if (stamp.Kind != TFileStamp::Regular) {
    CloseHandle(handle);
    return {};
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return SystemErrorText(ERROR_TOO_MANY_OPEN_FILES);
  }
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    _close(fd);
    return file.errorString();
  }
  return {};
}

QString SystemErrorText(int error) { return qt_error_string(error); }
