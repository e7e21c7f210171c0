#include "app/WaylandPresenter.h"

#include "app/BackingStoreOutput.h"

#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

constexpr int MostBuffers = 4; // room in the pool; two are made at first

void OnGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
  auto *globals = static_cast<TWaylandPresenter::TGlobals *>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= 4 && !globals->Compositor)
    globals->Compositor = static_cast<wl_compositor *>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 && !globals->Subcompositor)
    globals->Subcompositor =
        static_cast<wl_subcompositor *>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
  else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !globals->Shm)
    globals->Shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}

void OnGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

void OnRelease(void *data, wl_buffer *) { static_cast<TWaylandPresenter::TBuffer *>(data)->Busy = false; }

const wl_buffer_listener BufferListener = {OnRelease};

void DestroyGlobals(const TWaylandPresenter::TGlobals &globals) {
  if (globals.Compositor) wl_compositor_destroy(globals.Compositor);
  if (globals.Subcompositor) wl_subcompositor_destroy(globals.Subcompositor);
  if (globals.Shm) wl_shm_destroy(globals.Shm);
}

} // namespace

std::unique_ptr<TWaylandPresenter> TWaylandPresenter::Make(QWindow *window, wl_display *display,
                                                           TSurfaceOf surfaceOf) {
  if (!display || !surfaceOf || !surfaceOf()) return nullptr;
  std::unique_ptr<TWaylandPresenter> presenter(new TWaylandPresenter(window, display, std::move(surfaceOf)));
  if (!presenter->Surface) return nullptr;
  return presenter;
}

// Attached only where the compositor named every global it needs.
TWaylandPresenter::TWaylandPresenter(QWindow *window, wl_display *display, TSurfaceOf surfaceOf)
    : Window(window), Queue(display), SurfaceOf(std::move(surfaceOf)), Black(TWaylandBlackSurface::Make(display)) {
  if (Queue.ReadGlobals(&RegistryListener, &Globals) && Globals.Compositor && Globals.Subcompositor && Globals.Shm)
    AttachTo(SurfaceOf());
}

TWaylandPresenter::~TWaylandPresenter() {
  Detach();
  DestroyGlobals(Globals);
}

void TWaylandPresenter::AttachTo(wl_surface *parent) {
  Detach();
  Parent = parent;
  Surface = wl_compositor_create_surface(Globals.Compositor);
  Subsurface = wl_subcompositor_get_subsurface(Globals.Subcompositor, Surface, parent);
  wl_subsurface_set_position(Subsurface, 0, 0);
  // Our commits show at once, not with the next of Qt's surface.
  wl_subsurface_set_desync(Subsurface);
  wl_region *none = wl_compositor_create_region(Globals.Compositor);
  wl_surface_set_input_region(Surface, none);
  wl_region_destroy(none);
  UnderneathShown = false;
}

// The buffers go with the surface: a surface's end releases nothing.
void TWaylandPresenter::Detach() {
  DropBuffers();
  if (Subsurface) wl_subsurface_destroy(Subsurface);
  if (Surface) wl_surface_destroy(Surface);
  Subsurface = nullptr;
  Surface = nullptr;
  Parent = nullptr;
  Underneath.reset();
}

// One pool for every buffer of this size; pages no buffer has touched cost
// no memory.
bool TWaylandPresenter::MakeBuffers(QSize size) {
  const size_t bytes = size_t(size.width()) * 4 * size_t(size.height());
  Fd = memfd_create("orvotron-frames", MFD_CLOEXEC);
  if (Fd < 0 || ftruncate(Fd, off_t(bytes * MostBuffers)) != 0) return false;
  void *map = mmap(nullptr, bytes * MostBuffers, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
  if (map == MAP_FAILED) return false;
  Map = static_cast<uchar *>(map);
  MapBytes = bytes * MostBuffers;
  Pool = wl_shm_create_pool(Globals.Shm, Fd, int32_t(MapBytes));
  Size = size;
  Undamaged = QRect(QPoint(0, 0), size); // a new size is new everywhere
  for (int i = 0; i < 2; ++i) AddBuffer();
  // The frame is opaque: the compositor need not blend what lies below.
  const int scale = BufferScale();
  wl_region *all = wl_compositor_create_region(Globals.Compositor);
  wl_region_add(all, 0, 0, size.width() / scale, size.height() / scale);
  wl_surface_set_opaque_region(Surface, all);
  wl_region_destroy(all);
  wl_surface_set_buffer_scale(Surface, scale);
  return true;
}

void TWaylandPresenter::AddBuffer() {
  const size_t bytes = size_t(Size.width()) * 4 * size_t(Size.height());
  auto buffer = std::make_shared<TBuffer>();
  const size_t offset = bytes * size_t(Buffers.size());
  buffer->Buffer = wl_shm_pool_create_buffer(Pool, int32_t(offset), Size.width(), Size.height(), Size.width() * 4,
                                             WL_SHM_FORMAT_XRGB8888);
  buffer->Pixels = Map + offset;
  buffer->Stale = QRect(QPoint(0, 0), Size);
  wl_buffer_add_listener(buffer->Buffer, &BufferListener, buffer.get());
  Buffers << buffer;
}

void TWaylandPresenter::DropBuffers() {
  for (const auto &buffer : Buffers) wl_buffer_destroy(buffer->Buffer);
  Buffers.clear();
  if (Pool) wl_shm_pool_destroy(Pool);
  Pool = nullptr;
  if (Map) munmap(Map, MapBytes);
  Map = nullptr;
  if (Fd >= 0) close(Fd);
  Fd = -1;
  Size = QSize();
  Undamaged = QRegion();
}

// Frames at the output's pixels on a scaled output: the buffer is the
// window's size times a whole scale.
int TWaylandPresenter::BufferScale() const {
  const int width = std::max(1, Window->width());
  return std::max(1, int(std::lround(double(Size.width()) / width)));
}

// A buffer the compositor has let go of. Releases are read by Qt's thread
// and handed over here; where none has come yet, one roundtrip asks for
// them, and past that a buffer more is made.
TWaylandPresenter::TBuffer *TWaylandPresenter::FreeBuffer() {
  for (int round = 0; round < 2; ++round) {
    Queue.DispatchPending();
    for (const auto &buffer : Buffers)
      if (!buffer->Busy) return buffer.get();
    if (round == 0) Queue.Roundtrip();
  }
  if (Buffers.size() >= MostBuffers) return nullptr;
  AddBuffer();
  return Buffers.last().get();
}

void TWaylandPresenter::ShowUnderneath() {
  if (Black)
    Black->Show(Parent, Window->size());
  else
    FillBlack(Window, Underneath);
}

void TWaylandPresenter::Put(const QImage &frame, const QRegion &region) {
  if (frame.isNull() || frame.depth() != 32) return;
  wl_surface *parent = SurfaceOf();
  if (!parent) return;
  if (parent != Parent) AttachTo(parent);
  if (frame.size() != Size) {
    DropBuffers();
    if (!MakeBuffers(frame.size())) {
      DropBuffers();
      return;
    }
  }
  const QRegion changed = region & QRect(QPoint(0, 0), Size);
  if (changed.isEmpty()) return;
  for (const auto &buffer : Buffers) buffer->Stale += changed;
  Undamaged += changed;
  TBuffer *buffer = FreeBuffer();
  if (!buffer) return; // stays stale everywhere: the next frame brings it
  // The buffer gets all it missed; the compositor is told what differs from
  // the frame it shows now.
  const QRegion damage = Undamaged;
  Undamaged = QRegion();
  const qsizetype stride = qsizetype(Size.width()) * 4;
  for (const QRect &r : buffer->Stale)
    for (int y = r.top(); y <= r.bottom(); ++y)
      std::memcpy(buffer->Pixels + y * stride + r.left() * 4, frame.constScanLine(y) + r.left() * 4,
                  size_t(r.width()) * 4);
  buffer->Stale = QRegion();
  buffer->Busy = true;
  wl_surface_attach(Surface, buffer->Buffer, 0, 0);
  for (const QRect &r : damage) wl_surface_damage_buffer(Surface, r.x(), r.y(), r.width(), r.height());
  wl_surface_commit(Surface);
  // Qt's surface commits, black, after the subsurface has its first buffer
  // (that commit maps the subsurface with it) and whenever the whole window
  // is put again (an exposure): only a commit of Qt's own surface puts the
  // compositor's latest configuration, full screen at last, into effect.
  if (!UnderneathShown || changed == QRegion(QRect(QPoint(0, 0), Size))) {
    UnderneathShown = true;
    ShowUnderneath();
  }
  Queue.Flush();
}
