#pragma once
// Frames on Wayland the way MIT-SHM brings them to an X server: a surface of
// our own, a subsurface over the window's, whose buffers live in shared
// memory the compositor reads. Of two buffers, the one the compositor has
// released gets only what changed since it was last shown (never the whole
// frame), and the commit names that region as damaged. Nothing is committed
// while nothing changes, and no frame callbacks are asked for. The
// subsurface takes no input: keys and the pointer stay with Qt's window,
// whose own surface shows black underneath (a few bytes stretched over it
// where the compositor can stretch a buffer, else Qt's backing store).
//
// Spoken on a queue of our own on Qt's connection, like the output power.

#include "app/Platform.h"
#include "app/WaylandBlackSurface.h"
#include "app/WaylandQueue.h"

#include <QBackingStore>
#include <QList>
#include <functional>
#include <memory>

struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_shm;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;

class TWaylandPresenter : public TFrameOutput {
public:
  // Null where Qt's connection or the globals it needs are not there.
  // `surfaceOf` gives the window's surface as it is now: Qt makes a new one
  // each time the window is shown again (after the dialog, say), and the
  // subsurface then moves to it.
  using TSurfaceOf = std::function<wl_surface *()>;
  static std::unique_ptr<TWaylandPresenter> Make(QWindow *window, wl_display *display, TSurfaceOf surfaceOf);
  ~TWaylandPresenter() override;

  void Put(const QImage &frame, const QRegion &region) override;

  struct TGlobals {
    wl_compositor *Compositor = nullptr;
    wl_subcompositor *Subcompositor = nullptr;
    wl_shm *Shm = nullptr;
  };
  struct TBuffer {
    wl_buffer *Buffer = nullptr;
    uchar *Pixels = nullptr;
    bool Busy = false;  // the compositor still reads it
    QRegion Stale;      // what changed since it was last written
  };

private:
  TWaylandPresenter(QWindow *window, wl_display *display, TSurfaceOf surfaceOf);
  void AttachTo(wl_surface *parent);
  void Detach();
  bool MakeBuffers(QSize size);
  void AddBuffer();
  void DropBuffers();
  TBuffer *FreeBuffer();
  int BufferScale() const;

  QWindow *Window;
  TWaylandQueue Queue;
  TGlobals Globals;
  TSurfaceOf SurfaceOf;
  wl_surface *Parent = nullptr;
  wl_surface *Surface = nullptr;
  wl_subsurface *Subsurface = nullptr;
  QSize Size;
  int Fd = -1;
  struct wl_shm_pool *Pool = nullptr;
  uchar *Map = nullptr;
  size_t MapBytes = 0;
  QList<std::shared_ptr<TBuffer>> Buffers;
  QRegion Undamaged; // changed since the last commit
  // Qt's own surface must show something for its window to be on the screen.
  std::unique_ptr<TWaylandBlackSurface> Black;
  std::unique_ptr<QBackingStore> Underneath; // where there is no Black
  void ShowUnderneath();
  bool UnderneathShown = false;
};
