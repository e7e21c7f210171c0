#pragma once
// An event queue of our own on Qt's Wayland connection: objects made through
// it are dispatched only by its own roundtrips and dispatches, so Qt's
// dispatching never sees them and ours dispatches nothing of Qt's. Qt's
// event thread still reads the connection and sorts events into the queue.

struct wl_display;
struct wl_event_queue;
struct wl_registry_listener;

class TWaylandQueue {
public:
  // Nothing is made where `display` is null.
  explicit TWaylandQueue(wl_display *display);
  ~TWaylandQueue();
  TWaylandQueue(const TWaylandQueue &) = delete;
  TWaylandQueue &operator=(const TWaylandQueue &) = delete;

  bool Valid() const { return Queue != nullptr; }
  // The compositor's globals, each offered to `listener` with `data`, until
  // the compositor has named them all.
  bool ReadGlobals(const wl_registry_listener *listener, void *data);
  // Waits until the compositor has handled every request sent so far, and
  // dispatches what it answered.
  bool Roundtrip();
  // Dispatches what has arrived, without waiting.
  void DispatchPending();
  void Flush();

private:
  wl_display *Display = nullptr;
  wl_event_queue *Queue = nullptr;
  wl_display *Wrapped = nullptr; // the display as a proxy on our queue
};
