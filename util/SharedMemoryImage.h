#pragma once
// Images whose pixels lie in memory another process can map: the X server can
// then read a frame straight from it (MIT-SHM) instead of receiving a copy
// through its socket, and the pages count once for both processes.

#include <QImage>
#include <QSize>

// A fresh premultiplied ARGB image, its pixels undefined, in a memory file of
// its own; in ordinary memory where the system offers no such files.
QImage NewSharedMemoryImage(QSize size);

struct TSharedMemory {
  int File = -1;      // owned by the image: dup it to keep it
  quint64 Serial = 0; // tells this memory from any made before or after it
};

// The memory file holding the image's pixels; File is -1 for an image in
// ordinary memory. A copy of the image that was written to has pixels of its
// own, in ordinary memory.
TSharedMemory SharedMemoryOf(const QImage &image);
