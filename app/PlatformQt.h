#pragma once
// The platform done through Qt alone: windows placed where we say, frames
// through Qt's backing store, black filled through one, no display power.
// Qt's platforms other than the display servers we know (offscreen among
// them) get it as it is; Wayland and Windows build on it.

#include "app/Platform.h"

class TQtPlatform : public TPlatform {
public:
  void ShowFullScreenOn(QWindow *window, QScreen *screen) override;
  QSize FramePixels(const QScreen *screen) const override;
  bool ForeignWindowsExist() const override { return true; }
  std::shared_ptr<void> OwnByForeignWindow(QWindow *dialog, quint32 ownerId) override;
  bool CanGrabInput() const override { return true; }
  bool DialogsShowOverFullScreen() const override { return true; }
  bool PointerPlaceKnown() const override { return true; }
  bool DisplayPowerOff() override { return false; }
  void DisplayPowerOn() override {}
  std::unique_ptr<TFrameOutput> NewFrameOutput(QWindow *window) override;
  std::unique_ptr<TBlackFill> NewBlackFill(QWindow *window) override;
};
