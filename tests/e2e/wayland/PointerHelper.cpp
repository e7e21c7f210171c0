// orvo-wl-pointer: a pointer for tests on a Wayland compositor without input
// devices (a headless sway). It makes one virtual pointer through wlroots'
// virtual pointer protocol and keeps it while it reads commands, one a line,
// from standard input:
//   move DX DY     relative motion in the compositor's pixels
//   click          left button pressed and released
//   press/release  the left button alone
// and answers each with "ok" once the compositor has handled it (a round
// trip). Kept for the whole test, so the seat does not lose and regain its
// pointer between commands, which would send every client a fresh enter.

#include "virtual-pointer-client.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <wayland-client.h>

namespace {

constexpr uint32_t LeftButton = 0x110; // BTN_LEFT of linux/input-event-codes.h

struct TGlobals {
  wl_seat *Seat = nullptr;
  zwlr_virtual_pointer_manager_v1 *Manager = nullptr;
};

void Announced(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
  auto *globals = static_cast<TGlobals *>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->Seat)
    globals->Seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    globals->Manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void Removed(void *, wl_registry *, uint32_t) {}

const wl_registry_listener RegistryListener = {Announced, Removed};

uint32_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

bool Run(zwlr_virtual_pointer_v1 *pointer, const char *line) {
  double dx = 0, dy = 0;
  char word[16] = {};
  if (std::sscanf(line, "%15s", word) != 1) return false;
  const std::string command = word;
  if (command == "move" && std::sscanf(line, "%*s %lf %lf", &dx, &dy) == 2) {
    zwlr_virtual_pointer_v1_motion(pointer, Now(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
  } else if (command == "click" || command == "press" || command == "release") {
    if (command != "release")
      zwlr_virtual_pointer_v1_button(pointer, Now(), LeftButton, WL_POINTER_BUTTON_STATE_PRESSED);
    if (command == "click") {
      zwlr_virtual_pointer_v1_frame(pointer);
    }
    if (command != "press")
      zwlr_virtual_pointer_v1_button(pointer, Now(), LeftButton, WL_POINTER_BUTTON_STATE_RELEASED);
  } else {
    return false;
  }
  zwlr_virtual_pointer_v1_frame(pointer);
  return true;
}

} // namespace

int main() {
  wl_display *display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "orvo-wl-pointer: no Wayland display\n");
    return 2;
  }
  TGlobals globals;
  wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &RegistryListener, &globals);
  wl_display_roundtrip(display);
  if (!globals.Manager) {
    std::fprintf(stderr, "orvo-wl-pointer: the compositor offers no virtual pointers\n");
    return 2;
  }
  zwlr_virtual_pointer_v1 *pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.Manager, globals.Seat);
  wl_display_roundtrip(display);
  std::printf("ready\n");
  std::fflush(stdout);
  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    const bool known = Run(pointer, line);
    if (wl_display_roundtrip(display) < 0) return 1;
    std::printf(known ? "ok\n" : "unknown command\n");
    std::fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
