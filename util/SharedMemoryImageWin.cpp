#include "util/SharedMemoryImage.h"

#include "util/Images.h"

// Frames reach a Windows window through Qt's backing store or GDI, which take
// a copy either way: nothing would read a frame from memory shared with
// another process, so a frame is an ordinary layer image.
QImage NewSharedMemoryImage(QSize size) { return NewLayerImage(size); }

TSharedMemory SharedMemoryOf(const QImage &) { return {}; }
