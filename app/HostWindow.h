#pragma once
// A window of another program that the preview draws into (the window id comes
// on the command line). Talks to the X server over its own connection, so it
// works whatever platform plugin Qt uses. Watches the window: when it is
// destroyed, Gone is emitted; a failing geometry query counts as gone too.
// When it is resized or uncovered, NeedsRedraw is emitted.

#include <QImage>
#include <QObject>
#include <QSize>

class QSocketNotifier;
struct xcb_connection_t;

class THostWindow : public QObject {
  Q_OBJECT
public:
  explicit THostWindow(quint32 windowId);
  ~THostWindow() override;

  bool IsValid() const { return Valid; }
  QSize ClientSize() const { return Size; }

  // Scales the frame into the whole client area. Returns false when the window
  // no longer exists.
  bool Draw(const QImage &frame);

signals:
  void Gone();
  // The window was resized or uncovered: what it shows must be drawn again.
  void NeedsRedraw();

private:
  void ReadEvents();
  void TakeEvents(bool queuedOnly);
  bool QueryGeometry();
  void PutImage(const QImage &image);

  xcb_connection_t *Connection = nullptr;
  QSocketNotifier *Notifier = nullptr;
  quint32 Window = 0;
  quint32 Gc = 0;
  quint8 Depth = 0;
  QSize Size;
  bool Valid = false;
};
