#pragma once
// X11: frames by reference from shared memory (MIT-SHM), windows placed over
// the screen exactly (also where no window manager runs), black painted by
// the server itself, displays off through DPMS and, on a panel with a
// backlight, the backlight's own power, its brightness through the backlight.

#include "app/Backlight.h"
#include "app/PlatformQt.h"

class TX11Platform : public TQtPlatform {
public:
  void ShowFullScreenOn(QWindow *window, QScreen *screen) override;
  QSize FramePixels(const QScreen *screen) const override;
  bool DisplayPowerOff() override;
  void DisplayPowerOn() override;
  bool DisplayLevel(int percent) override { return Backlight.SetLevel(percent) || percent == 100; }
  std::unique_ptr<TFrameOutput> NewFrameOutput(QWindow *window) override;
  std::unique_ptr<TBlackFill> NewBlackFill(QWindow *window) override;

private:
  bool DpmsOff();
  void DpmsOn();
  TBacklight Backlight; // a panel's own, where there is one
  bool PoweredOff = false;
  bool DpmsFoundEnabled = false;
};
