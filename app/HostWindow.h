#pragma once
// A native window the program draws into by its id: the preview's host, a
// window of another program whose id comes on the command line, or (on X11)
// the screen window itself. Watches the window: when it is destroyed, Gone is
// emitted; a failing query counts as gone too. When it is resized or
// uncovered, NeedsRedraw is emitted.
//
// X11 (HostWindowX11.cpp): an X connection of its own, so it works whatever
// platform plugin Qt uses; a frame in shared memory (NewSharedMemoryImage)
// reaches the server by reference where it offers MIT-SHM.
// Windows (HostWindowWin.cpp): the window's device context and GDI; the id is
// an HWND, and IsWindow tells whether it still exists.

#include <QImage>
#include <QObject>
#include <QRegion>
#include <memory>

class THostWindow : public QObject {
  Q_OBJECT
public:
  explicit THostWindow(quint32 windowId);
  ~THostWindow() override;

  // False when the window did not exist when this was made, or is gone since.
  bool Exists() const;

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
  struct TNative;
  std::unique_ptr<TNative> Native;
};
