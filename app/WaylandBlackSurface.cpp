#include "app/WaylandBlackSurface.h"

#include "viewporter-client.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// A buffer's sides must be whole multiples of the scale the surface's owner
// (Qt) sets on it: 12 is one of 1, 2, 3, 4 and 6.
constexpr int Side = 12;

void OnGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
  auto *globals = static_cast<TWaylandBlackSurface::TGlobals *>(data);
  if (std::strcmp(interface, wl_shm_interface.name) == 0 && !globals->Shm)
    globals->Shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  else if (std::strcmp(interface, wp_viewporter_interface.name) == 0 && !globals->Viewporter)
    globals->Viewporter = static_cast<wp_viewporter *>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
}

void OnGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

} // namespace

std::unique_ptr<TWaylandBlackSurface> TWaylandBlackSurface::Make(wl_display *display) {
  if (!display) return nullptr;
  std::unique_ptr<TWaylandBlackSurface> black(new TWaylandBlackSurface(display));
  if (!black->Buffer) return nullptr;
  return black;
}

TWaylandBlackSurface::TWaylandBlackSurface(wl_display *display) : Queue(display) {
  if (Queue.ReadGlobals(&RegistryListener, &Globals) && Globals.Shm && Globals.Viewporter) MakeBuffer();
}

TWaylandBlackSurface::~TWaylandBlackSurface() {
  if (Viewport) wp_viewport_destroy(Viewport);
  if (Buffer) wl_buffer_destroy(Buffer);
  if (Globals.Viewporter) wp_viewporter_destroy(Globals.Viewporter);
  if (Globals.Shm) wl_shm_destroy(Globals.Shm);
}

// A fresh memory file reads as zeros: black in XRGB.
bool TWaylandBlackSurface::MakeBuffer() {
  const int bytes = Side * Side * 4;
  const int fd = memfd_create("orvotron-black", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, bytes) == 0) {
    wl_shm_pool *pool = wl_shm_create_pool(Globals.Shm, fd, bytes);
    Buffer = wl_shm_pool_create_buffer(pool, 0, Side, Side, Side * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool); // the buffer keeps the memory
  }
  close(fd);
  return Buffer != nullptr;
}

void TWaylandBlackSurface::Show(wl_surface *surface, QSize size) {
  if (!surface || size.isEmpty()) return;
  if (surface != Surface) {
    // A surface Qt made anew: the old one's viewport goes (destroying it is
    // allowed after its surface is gone).
    if (Viewport) wp_viewport_destroy(Viewport);
    Viewport = wp_viewporter_get_viewport(Globals.Viewporter, surface);
    Surface = surface;
  }
  wp_viewport_set_destination(Viewport, size.width(), size.height());
  wl_surface_attach(surface, Buffer, 0, 0);
  wl_surface_damage_buffer(surface, 0, 0, Side, Side);
  wl_surface_commit(surface);
  Queue.Flush();
}
