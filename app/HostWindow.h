#pragma once
// A native X window the program draws into by its id: the preview's host, a
// window of another program whose id comes on the command line, or the
// screen window itself. Talks to the X server over its own connection, so it
// works whatever platform plugin Qt uses. Watches the window: when it is
// destroyed, Gone is emitted; a failing geometry query counts as gone too.
// When it is resized or uncovered, NeedsRedraw is emitted. A frame in shared
// memory (NewSharedMemoryImage) reaches the server by reference where it
// offers MIT-SHM.

#include <QImage>
#include <QObject>
#include <QRegion>
#include <QSize>

class QSocketNotifier;
struct xcb_connection_t;

class THostWindow : public QObject {
  Q_OBJECT
public:
  explicit THostWindow(quint32 windowId);
  ~THostWindow() override;

  // False when the window did not exist when this was made, or is gone since.
  bool Exists() const { return Valid; }

  // Scales the frame into the whole client area. Returns false when the window
  // no longer exists.
  bool Draw(const QImage &frame);
  // Copies the parts of an opaque frame inside the region, unscaled.
  void PutRegion(const QImage &frame, const QRegion &region);

signals:
  void Gone();
  // The window was resized or uncovered: what it shows must be drawn again.
  void NeedsRedraw();

private:
  void ReadEvents();
  void TakeEvents(bool queuedOnly);
  bool QueryGeometry();
  void PutImage(const QImage &image, QPoint at);
  void PutRows(const QImage &image, int top, int rows, QPoint at);
  bool SharedMemoryOffered();
  bool AttachShared(const QImage &frame);
  void PutShared(const QImage &frame, const QRegion &region);

  xcb_connection_t *Connection = nullptr;
  QSocketNotifier *Notifier = nullptr;
  quint32 Window = 0;
  quint32 Gc = 0;
  quint8 Depth = 0;
  QSize Size;
  bool Valid = false;
  bool ShmOffered = false;
  quint32 Segment = 0;         // the server's name for the attached memory
  quint64 SegmentSerial = 0;   // which memory that is
};
