#pragma once
// The outputs' power on a wlroots compositor, through its output power
// protocol (zwlr_output_power_manager_v1), spoken on a queue of our own on
// Qt's own connection (TWaylandQueue).

#include "app/WaylandQueue.h"

#include <QList>
#include <memory>

struct wl_output;
struct zwlr_output_power_manager_v1;
struct zwlr_output_power_v1;

class TWaylandOutputPower {
public:
  // Nothing works where `display` is null or the compositor offers no such
  // control; Offered() tells.
  explicit TWaylandOutputPower(wl_display *display);
  ~TWaylandOutputPower();
  TWaylandOutputPower(const TWaylandOutputPower &) = delete;
  TWaylandOutputPower &operator=(const TWaylandOutputPower &) = delete;

  bool Offered() const { return Manager != nullptr; }
  // Turns these outputs off; true when the compositor reports each off.
  bool Off(const QList<wl_output *> &outputs);
  // Turns on again what Off turned off.
  void On();

private:
  struct TControl {
    zwlr_output_power_v1 *Power = nullptr;
    bool Failed = false;
    bool IsOff = false; // as the compositor last reported
  };
  TWaylandQueue Queue;
  zwlr_output_power_manager_v1 *Manager = nullptr;
  QList<std::shared_ptr<TControl>> Controls;
  bool AllOff = false;
};
