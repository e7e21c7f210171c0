#include "store/FileStamp.h"
#include "store/IniReplace.h"

#include <QDir>
#include <windows.h>

namespace {

std::wstring NativePath(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

// A new file beside target, opened by us alone until it is closed.
HANDLE CreateTemporary(const QString &target, std::wstring &name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = NativePath(TemporaryNameFor(target));
    const HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

QString WriteAll(HANDLE handle, const QByteArray &data) {
  const char *p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = DWORD(qMin<qsizetype>(left, 1 << 30));
    if (!WriteFile(handle, p, chunk, &written, nullptr)) return SystemErrorText(int(GetLastError()));
    if (written == 0) return SystemErrorText(ERROR_DISK_FULL);
    p += written;
    left -= written;
  }
  return {};
}

// Hidden and the like stay with the file; read-only would only make the
// replacement refuse, as Windows refuses to move a file over a read-only one.
void CopyAttributes(const std::wstring &target, const std::wstring &temporary) {
  const DWORD old = GetFileAttributesW(target.c_str());
  if (old == INVALID_FILE_ATTRIBUTES) return;
  const DWORD kept = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (kept) SetFileAttributesW(temporary.c_str(), kept);
}

} // namespace

// (Not named ReplaceFile: windows.h makes that name ReplaceFileW.)
// MoveFileExW with MOVEFILE_REPLACE_EXISTING replaces the file in one step (on
// NTFS a rename within the folder), and MOVEFILE_WRITE_THROUGH returns only
// once the move is on the disk: what rename and the folder's fsync give on
// POSIX.
QString ReplaceWholeFile(const QString &path, const QByteArray &data) {
  RemoveStaleTemporaries(path);
  const std::wstring target = NativePath(path);
  std::wstring temporary;
  const HANDLE handle = CreateTemporary(path, temporary);
  if (handle == INVALID_HANDLE_VALUE) return SystemErrorText(int(GetLastError()));
  QString error = WriteAll(handle, data);
  if (error.isEmpty() && !FlushFileBuffers(handle)) error = SystemErrorText(int(GetLastError()));
  if (!CloseHandle(handle) && error.isEmpty()) error = SystemErrorText(int(GetLastError()));
  if (error.isEmpty()) CopyAttributes(target, temporary);
  if (error.isEmpty() &&
      !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = SystemErrorText(int(GetLastError()));
  if (!error.isEmpty()) {
    DeleteFileW(temporary.c_str());
    return error;
  }
  return {};
}
