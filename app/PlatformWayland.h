#pragma once
// Wayland: a client cannot place a window, grab input or name another
// program's window. A window asks to be full screen on an output and the
// compositor puts it there, above every other window of that output; frames
// go to the compositor in shared memory, only what changed. Where the compositor offers the output
// power protocol of the wlroots compositors (sway, labwc, wayfire, river),
// the outputs go off for the night; elsewhere (GNOME, KDE) the frame is black.
// A panel's own backlight goes off with them and takes the brightness.

#include "app/Backlight.h"
#include "app/PlatformQt.h"

#include <QScreen>

class TWaylandOutputPower;

class TWaylandPlatform : public TQtPlatform {
public:
  void ShowFullScreenOn(QWindow *window, QScreen *screen) override;
  // An output of scale 2 gets frames of twice its logical size each way,
  // shown by the compositor at buffer scale 2: text as sharp as the output.
  QSize FramePixels(const QScreen *screen) const override;
  QSize LayoutPixels(const QScreen *screen) const override { return screen->geometry().size(); }
  bool ForeignWindowsExist() const override { return false; }
  std::shared_ptr<void> OwnByForeignWindow(QWindow *, quint32) override { return {}; }
  bool CanGrabInput() const override { return false; }
  // A compositor (sway among them) keeps the focus on a full-screen window
  // and shows other windows of the output behind it or unfocused.
  bool DialogsShowOverFullScreen() const override { return false; }
  bool PointerPlaceKnown() const override { return false; }
  // Qt 6.4 hides the pointer for Qt::BlankCursor only where it showed a
  // cursor of its own before: a pointer that comes to a window already
  // blank keeps whatever look the compositor gave it. A cursor of one clear
  // pixel is one Qt always sends.
  QCursor NoCursor() const override;
  bool DisplayPowerOff() override;
  void DisplayPowerOn() override;
  bool DisplayLevel(int percent) override { return Backlight.SetLevel(percent) || percent == 100; }
  // Frames through a subsurface of our own (TWaylandPresenter); through Qt's
  // backing store where that cannot be made.
  std::unique_ptr<TFrameOutput> NewFrameOutput(QWindow *window) override;
  // Black windows cost a few bytes each, not a window's size in buffers.
  std::unique_ptr<TBlackFill> NewBlackFill(QWindow *window) override;

  TWaylandPlatform();
  ~TWaylandPlatform() override;

private:
  TBacklight Backlight; // a panel's own, where there is one
  std::unique_ptr<TWaylandOutputPower> Power; // made at the first night
};
