#include "app/WaylandOutputPower.h"

#include "output-power-client.h"

#include <cstring>
#include <wayland-client.h>

namespace {

void OnGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
  auto **manager = static_cast<zwlr_output_power_manager_v1 **>(data);
  if (*manager || std::strcmp(interface, zwlr_output_power_manager_v1_interface.name) != 0) return;
  *manager = static_cast<zwlr_output_power_manager_v1 *>(
      wl_registry_bind(registry, name, &zwlr_output_power_manager_v1_interface, 1));
}

void OnGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

} // namespace

TWaylandOutputPower::TWaylandOutputPower(wl_display *display) : Queue(display) {
  Queue.ReadGlobals(&RegistryListener, &Manager);
}

TWaylandOutputPower::~TWaylandOutputPower() {
  On();
  if (Manager) zwlr_output_power_manager_v1_destroy(Manager);
}

// Each control reports the mode at once and after each change; "failed"
// means it cannot work (another client holds the output, or it is gone).
// Off only where the compositor says so: a backend that cannot turn its
// outputs off (sway's headless and nested ones) takes the request and keeps
// them on, and the frame must then stay black instead.
bool TWaylandOutputPower::Off(const QList<wl_output *> &outputs) {
  if (!Manager || !Controls.isEmpty()) return AllOff;
  static const zwlr_output_power_v1_listener listener = {
      [](void *data, zwlr_output_power_v1 *, uint32_t mode) {
        static_cast<TControl *>(data)->IsOff = mode == ZWLR_OUTPUT_POWER_V1_MODE_OFF;
      },
      [](void *data, zwlr_output_power_v1 *) { static_cast<TControl *>(data)->Failed = true; },
  };
  for (wl_output *output : outputs) {
    if (!output) continue;
    auto control = std::make_shared<TControl>();
    control->Power = zwlr_output_power_manager_v1_get_output_power(Manager, output);
    zwlr_output_power_v1_add_listener(control->Power, &listener, control.get());
    zwlr_output_power_v1_set_mode(control->Power, ZWLR_OUTPUT_POWER_V1_MODE_OFF);
    Controls << control;
  }
  AllOff = Queue.Roundtrip() && !Controls.isEmpty();
  for (const auto &control : Controls) AllOff = AllOff && !control->Failed && control->IsOff;
  return AllOff;
}

void TWaylandOutputPower::On() {
  if (Controls.isEmpty()) return;
  for (const auto &control : Controls)
    if (!control->Failed) zwlr_output_power_v1_set_mode(control->Power, ZWLR_OUTPUT_POWER_V1_MODE_ON);
  Queue.Roundtrip();
  for (const auto &control : Controls) zwlr_output_power_v1_destroy(control->Power);
  Controls.clear();
  AllOff = false;
  Queue.Flush();
}
