#pragma once
// Black over the whole of a window's own surface for a few bytes: a tiny
// black buffer that the compositor stretches over the window
// (wp_viewporter). A window is on the screen only once its surface has a
// buffer, and so is the frames' subsurface over it; through a backing store
// that buffer would have the window's size, twice over.
//
// Spoken on a queue of our own on Qt's connection.

#include "app/WaylandQueue.h"

#include <QSize>
#include <memory>

struct wl_buffer;
struct wl_display;
struct wl_shm;
struct wl_surface;
struct wp_viewport;
struct wp_viewporter;

class TWaylandBlackSurface {
public:
  // Null where the compositor offers no viewporter or shared memory.
  static std::unique_ptr<TWaylandBlackSurface> Make(wl_display *display);
  ~TWaylandBlackSurface();
  TWaylandBlackSurface(const TWaylandBlackSurface &) = delete;
  TWaylandBlackSurface &operator=(const TWaylandBlackSurface &) = delete;

  // Shows black over all of `surface`, `size` in its logical pixels, and
  // commits the surface.
  void Show(wl_surface *surface, QSize size);

  struct TGlobals {
    wl_shm *Shm = nullptr;
    wp_viewporter *Viewporter = nullptr;
  };

private:
  explicit TWaylandBlackSurface(wl_display *display);
  bool MakeBuffer();

  TWaylandQueue Queue;
  TGlobals Globals;
  wl_buffer *Buffer = nullptr;
  wl_surface *Surface = nullptr; // the one Viewport belongs to
  wp_viewport *Viewport = nullptr;
};
