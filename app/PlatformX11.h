#pragma once
// X11: frames by reference from shared memory (MIT-SHM), windows placed over
// the screen exactly (also where no window manager runs), black painted by
// the server itself, displays off through DPMS.

#include "app/PlatformQt.h"

class TX11Platform : public TQtPlatform {
public:
  void ShowFullScreenOn(QWindow *window, QScreen *screen) override;
  QSize FramePixels(const QScreen *screen) const override;
  bool DisplayPowerOff() override;
  void DisplayPowerOn() override;
  std::unique_ptr<TFrameOutput> NewFrameOutput(QWindow *window) override;
  std::unique_ptr<TBlackFill> NewBlackFill(QWindow *window) override;

private:
  bool PoweredOff = false;
  bool DpmsFoundEnabled = false;
};
