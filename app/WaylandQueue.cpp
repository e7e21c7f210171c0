/*
 * Requests go out through a wrapped display, so the objects they create inherit the private queue,
 * while waiting and dispatching name the real display together with that queue.
 */
#include "app/WaylandQueue.h"

#include <wayland-client.h>

TWaylandQueue::TWaylandQueue(wl_display *display) : Display(display) {
  if (!Display) return;
  Queue = wl_display_create_queue(Display);
  Wrapped = static_cast<wl_display *>(wl_proxy_create_wrapper(Display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(Wrapped), Queue);
}

TWaylandQueue::~TWaylandQueue() {
  if (!Queue) return;
  wl_display_flush(Display);
  // The wrapper is still assigned to the queue, so it goes first; owners must have destroyed their
  // objects on the queue by now.
  wl_proxy_wrapper_destroy(Wrapped);
  wl_event_queue_destroy(Queue);
}

bool TWaylandQueue::ReadGlobals(const wl_registry_listener *listener, void *data) {
  if (!Queue) return false;
  // Asked through the wrapper, the registry starts out on our queue, so no other thread can
  // dispatch its events before the listener is added.
  wl_registry *registry = wl_display_get_registry(Wrapped);
  wl_registry_add_listener(registry, listener, data);
  const bool answered = Roundtrip();
  wl_registry_destroy(registry);
  return answered;
}

bool TWaylandQueue::Roundtrip() { return Queue && wl_display_roundtrip_queue(Display, Queue) >= 0; }

void TWaylandQueue::DispatchPending() {
  if (Queue) wl_display_dispatch_queue_pending(Display, Queue);
}

void TWaylandQueue::Flush() {
  if (Display) wl_display_flush(Display);
}
