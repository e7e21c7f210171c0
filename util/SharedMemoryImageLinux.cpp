#include "util/SharedMemoryImage.h"

#include "util/Images.h"

#include <QHash>
#include <QMutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct TMapping {
  void *Address = nullptr;
  size_t Bytes = 0;
  int File = -1;
};

// The memory files by the address of their pixels. Images may be made and
// dropped on any thread.
QMutex RegistryLock;
QHash<const void *, TSharedMemory> Registry;
quint64 LastSerial = 0;

void Release(void *info) {
  auto *mapping = static_cast<TMapping *>(info);
  {
    QMutexLocker lock(&RegistryLock);
    Registry.remove(mapping->Address);
  }
  munmap(mapping->Address, mapping->Bytes);
  close(mapping->File);
  delete mapping;
}

// The file is sealed at its size, so a reader mapping it can never see it
// shrink under its feet.
int NewMemoryFile(size_t bytes) {
  const int fd = memfd_create("orvotron-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (ftruncate(fd, off_t(bytes)) != 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

} // namespace

QImage NewSharedMemoryImage(QSize size) {
  if (size.isEmpty() || !FitsSurface(size.width(), size.height())) return NewLayerImage(size);
  const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
  const size_t bytes = size_t(bytesPerLine) * size_t(size.height());
  const int fd = NewMemoryFile(bytes);
  if (fd < 0) return NewLayerImage(size);
  void *address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) {
    close(fd);
    return NewLayerImage(size);
  }
  auto *mapping = new TMapping{address, bytes, fd};
  {
    QMutexLocker lock(&RegistryLock);
    Registry.insert(address, {fd, ++LastSerial});
  }
  return QImage(static_cast<uchar *>(address), size.width(), size.height(), bytesPerLine,
                QImage::Format_ARGB32_Premultiplied, Release, mapping);
}

TSharedMemory SharedMemoryOf(const QImage &image) {
  if (image.isNull()) return {};
  QMutexLocker lock(&RegistryLock);
  return Registry.value(image.constBits());
}
